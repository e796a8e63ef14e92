/*
 * Checks that the program finds the command registered for its URI scheme, compares it with its
 * own path, and warns when they differ. Each test writes association lists and desktop entries
 * below a temporary root, to which the environment points, and then runs the lookup or the whole
 * check. Warnings are seen through the fake view manager's modal requests, and silencing through
 * the settings. The environment belongs to the whole process, so it is saved first and put back at
 * the end.
 */
#include "app/uri_scheme_check.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "app/uri_scheme_registration.h"
#include "app/user_settings.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/commondialogs.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/toggle_button.h"

namespace {

namespace fs = std::filesystem;

// realpath allocates the result, so it is freed here; on failure the path is empty, which the
// callers test for.
std::string exePath() {
  char* exe = realpath("/proc/self/exe", nullptr);
  std::string path = exe ? exe : "";
  free(exe);
  return path;
}

std::string upperCased(std::string text) {
  // toupper takes only values of an unsigned char, so a negative char has to be converted first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void writeFile(const fs::path& path, const std::string& content) {
  // The folders are made anew on each write, because tests delete the root or parts of it in
  // between.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A home of its own with the four XDG folders set, so that nothing of the machine's desktop is read.
class UriSchemeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp puts the real name in place of the X characters.
    char pattern[] = "/tmp/uri_scheme_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* value = getenv(name);
      // Unset and empty are kept apart, so that TearDown can remove a variable that was not there
      // before.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "etc").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The first folder ends in a slash and the second does not, so both spellings of a list entry
    // are used.
    setenv("XDG_DATA_DIRS", (root_ / "share1" / "").string().append(":").append((root_ / "share2").string()).c_str(), 1);
    graphics_.textContext = &text_;
    manager_.graphicsContext = &graphics_;
    manager_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager_.contentLayer->addSubview(manager_.modalLayer);
    check_.bindSettings(&settings_);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
    manager_.modalRequests.clear();
    manager_.modalLayer->removeAllSubviews(true);
    manager_.contentLayer->removeAllSubviews(true);
    fs::remove_all(root_);
  }

  // The added association names another entry, so a lookup that read the wrong group would find
  // other.desktop. Several entries are given in one string, separated by semicolons.
  void associate(const fs::path& listFolder, const std::string& entries) {
    writeFile(listFolder / "mimeapps.list",
              "[Added Associations]\nx-scheme-handler/tavikvireska=other.desktop;\n"
              "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/tavikvireska=" + entries + "\n");
  }
  // The action group has an Exec line too; only the one in the main group is the registered
  // command.
  void install(const fs::path& folder, const std::string& name, const std::string& exec) {
    writeFile(folder / name, "[Desktop Entry]\nType=Application\nName=Vireska\nExec=" + exec +
                                 "\n[Desktop Action New]\nExec=/bin/false\n");
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager manager_;
  // There is no such file, so each test starts with no stored choice.
  UserSettings settings_{"/nonexistent/user.settings"};
  UriSchemeCheck check_;
};

TEST_F(UriSchemeCheckTest, RegistrationTable) {
  const std::string exe = exePath();
  ASSERT_FALSE(exe.empty());
  const std::string good = "\"" + exe + "\" %u";
  // A row matches only if a command is found and names this program. The row that starts with a
  // single quote still matches, so the first character is not examined, whereas letter case and
  // the %u are.
  struct Case {
    const char* name;
    const char* listFolder;   // below the root; null: no mimeapps.list
    const char* entries;
    const char* entryFolder;  // where the desktop entry is; null: not installed
    std::string exec;
    bool matches;
  } cases[] = {
      {"match", "config", "vireska.desktop", "data/applications", good, true},
      {"match from the system folders", "etc", "vireska.desktop", "share2/applications", good, true},
      {"list beside the entries", "share1/applications", "vireska.desktop", "share1/applications", good, true},
      {"first named entry missing, second installed", "config", "gone.desktop;vireska.desktop;", "data/applications",
       good, true},
      {"other letter case", "config", "vireska.desktop", "data/applications", "\"" + upperCased(exe) + "\" %u", false},
      {"first character not a quote", "config", "vireska.desktop", "data/applications", "'" + exe + "\" %u", true},
      {"no association", nullptr, "", "data/applications", good, false},
      {"association to a missing entry", "config", "vireska.desktop", nullptr, good, false},
      {"another program", "config", "vireska.desktop", "data/applications", "\"/usr/bin/other\" %u", false},
      {"upper-case %U", "config", "vireska.desktop", "data/applications", "\"" + exe + "\" %U", false},
      {"a path as entry name", "config", "../applications/vireska.desktop", "data/applications", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the files of the row before; the variables still point to the same folders, which are
    // made again as needed.
    fs::remove_all(root_);
    if (c.listFolder) associate(root_ / c.listFolder, c.entries);
    if (c.entryFolder) install(root_ / c.entryFolder, "vireska.desktop", c.exec);
    std::string exec;
    const bool read = urischeme::readRegisteredCommand(&exec);
    // A failed lookup counts as no match without the command being compared.
    EXPECT_EQ(read && urischeme::commandMatches(exec, exe), c.matches) << exec;
    if (read) {
      // The command comes back as written in the entry, quotes and %u included, even when it names
      // another program.
      EXPECT_EQ(exec, c.exec);
    }
  }
}

// Both entries are installed and the system's one would match this program. The user's must still
// be returned: the lookup stops at the first list that gives an entry and does not search for a
// better one.
TEST_F(UriSchemeCheckTest, TheUsersListComesBeforeTheSystems) {
  const std::string exe = exePath();
  associate(root_ / "config", "mine.desktop");
  associate(root_ / "etc", "vireska.desktop");
  install(root_ / "data/applications", "mine.desktop", "\"/opt/old/vireska\" %u");
  install(root_ / "share1/applications", "vireska.desktop", "\"" + exe + "\" %u");
  std::string exec;
  ASSERT_TRUE(urischeme::readRegisteredCommand(&exec));
  EXPECT_EQ(exec, "\"/opt/old/vireska\" %u");
}

TEST_F(UriSchemeCheckTest, MismatchWarnsAndTheToggleSilencesUntilAMatch) {
  // No registration: the warning, and with "Do not show again" on, OK stores its number.
  std::shared_ptr<UIAlertDialog> alert = check_.warn();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getTitle(), std::u16string(sys::localizedText(sys::currentLanguage(), 76)));
  std::shared_ptr<UIView> root;
  // The view is requested before the toggle is used or a button pressed.
  alert->getView(&root);
  ASSERT_NE(alert->getOptionToggle(), nullptr);
  alert->getOptionToggle()->setChecked(true, false);
  EXPECT_TRUE(alert->onButtonPressed(DDB_OK, nullptr, false));
  uint32_t value = 0;
  ASSERT_TRUE(settings_.appSettings().get(check_.key(), &value));
  EXPECT_EQ(value, uint32_t(DDB_OK));

  // The warning above may already have added requests, so the count is compared with this value
  // and not with zero.
  const size_t shown = manager_.modalRequests.size();
  check_.check();  // still no registration, but silenced
  EXPECT_EQ(manager_.modalRequests.size(), shown);
  EXPECT_EQ(check_.warn(), nullptr);

  // A match forgets the silencing; the next mismatch warns again.
  associate(root_ / "config", "vireska.desktop");
  install(root_ / "data/applications", "vireska.desktop", "\"" + exePath() + "\" %u");
  check_.check();
  EXPECT_FALSE(settings_.appSettings().get(check_.key(), &value));
  EXPECT_EQ(manager_.modalRequests.size(), shown);
  // Only the association goes; the desktop entry stays installed, and that alone is not a
  // registration.
  fs::remove_all(root_ / "config");
  check_.check();
  EXPECT_GT(manager_.modalRequests.size(), shown);
}

// A program whose file is replaced while it runs (an update, a new build) is still the one the
// registration names: this binary runs again under a second name of its own, which it removes
// before it checks the registration that names it there (the parent's, from the environment).
TEST_F(UriSchemeCheckTest, AProgramReplacedWhileItRunsStillMatches) {
  // The variable is set only for the child. Its branch returns before the part below, so the child
  // does not start another one.
  if (const char* parentRoot = getenv("URI_SCHEME_REPLACED_ROOT")) {
    std::string own;
    // The name is read while the file still exists. After the unlink, Linux marks the target of
    // /proc/self/exe as deleted, yet programPath must give the same name as before.
    ASSERT_TRUE(urischeme::programPath(&own));
    ASSERT_EQ(::unlink(own.c_str()), 0) << own;
    // The child's own SetUp has already pointed these to a fresh, empty root, so they are turned
    // to the parent's here.
    setenv("XDG_CONFIG_HOME", (fs::path(parentRoot) / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (fs::path(parentRoot) / "data").c_str(), 1);
    std::string path;
    ASSERT_TRUE(urischeme::programPath(&path));
    EXPECT_EQ(path, own);
    EXPECT_TRUE(check_.matches());
    return;
  }
  const std::string exe = exePath();
  ASSERT_FALSE(exe.empty());
  // The process id keeps test runs at the same time apart. A hard link needs the same file system,
  // hence a name beside the program.
  std::string second = exe + ".replaced-" + std::to_string(::getpid());
  ASSERT_EQ(::link(exe.c_str(), second.c_str()), 0) << second;
  associate(root_ / "config", "vireska.desktop");
  install(root_ / "data/applications", "vireska.desktop", "\"" + second + "\" %u");
  // The child runs the one test whatever shard this run is.
  std::vector<std::string> variables{"URI_SCHEME_REPLACED_ROOT=" + root_.string()};
  for (char** entry = environ; *entry; ++entry) {
    // Variables of the test framework could bring in sharding or another filter, so they are not
    // passed on.
    if (std::string_view(*entry).rfind("GTEST_", 0) != 0) variables.emplace_back(*entry);
  }
  std::vector<char*> environment;
  // The pointers lead into the strings, so they are taken only once the list is complete; adding
  // to it later could move them.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string filter = "--gtest_filter=UriSchemeCheckTest.AProgramReplacedWhileItRunsStillMatches";
  char* argv[] = {second.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, second.c_str(), nullptr, nullptr, argv, environment.data()), 0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // An exit status of 0 alone would not show that the child reached its branch; the missing file
  // does, since only that branch removes it.
  EXPECT_FALSE(fs::exists(second));
  ::unlink(second.c_str());
}

TEST_F(UriSchemeCheckTest, OkWithoutTheToggleStoresNothing) {
  std::shared_ptr<UIAlertDialog> alert = check_.warn();
  ASSERT_NE(alert, nullptr);
  std::shared_ptr<UIView> root;
  alert->getView(&root);
  EXPECT_TRUE(alert->onButtonPressed(DDB_OK, nullptr, false));
  EXPECT_TRUE(settings_.appSettings().isEmpty());
  // With nothing stored, the next mismatch warns again.
  EXPECT_NE(check_.warn(), nullptr);
}

}  // namespace
