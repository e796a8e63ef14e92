// The built program as a user starts it: under X, in the test's network namespace.
#include "build_paths.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "app/user_settings.h"
#include "app_window_fixture.h"
#include "foundation/utils/uuid.h"
#include "ui/core/style/ui_style.h"
#include "x_server_image.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

uint32_t paletteRgb(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Whether most of the 300 pixels around the middle of the image's middle row have that colour: a
// white dialog with dark text passes, white text on the dark start screen does not.
bool middleMostly(const std::vector<uint32_t>& image, int width, int height, uint32_t rgb) {
  const size_t row = static_cast<size_t>(height / 2) * width;
  int matching = 0;
  for (int x = width / 2 - 150; x < width / 2 + 150; ++x) matching += (image[row + x] & 0xFFFFFF) == rgb;
  return matching > 150;
}

// The built program started for a user of its own (data and runtime folders under root) on the
// test's display; SIGKILLed when a failed expectation leaves it running.
class ProgramRun {
 public:
  explicit ProgramRun(const fs::path& root) {
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("GTEST_", 0)) {
        env.push_back(entry);
      }
    }
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("SDL_RENDER_DRIVER=software");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VIRESKA_BINARY_DIR "/bin/vireska";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = 0;
  }
  ~ProgramRun() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

  // The window once the middle of its middle row is mostly that colour, or once it shows anything
  // without one (or after a generous wait).
  unsigned long waitForWindow(std::optional<uint32_t> middleRgb, std::vector<uint32_t>* image, int* width,
                              int* height) {
    unsigned long window = 0;
    for (int i = 0; i < 600; ++i) {
      if (!window) window = apptest::findTopLevelWindow("Vireska");
      if (window) {
        *image = apptest::xWindowImage(window, width, height);
        if (!image->empty() &&
            (!middleRgb || (*width >= 300 && middleMostly(*image, *width, *height, *middleRgb)))) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window;
  }

  // The signal, then the exit code once the program ended within a generous wait; -1 otherwise.
  int terminate(int signal) {
    ::kill(pid_, signal);
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
};

TEST(ProgramTest, AFirstStartShowsTheLegalAcceptanceOverTheStartScreen) {
  if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
  const fs::path root = fs::temp_directory_path() / ("vireska-program-" + std::to_string(::getpid()));
  ProgramRun run(root);
  ASSERT_TRUE(run.started());

  std::vector<uint32_t> image;
  int width = 0;
  int height = 0;
  const unsigned long window = run.waitForWindow(paletteRgb(6), &image, &width, &height);
  ASSERT_NE(window, 0u) << "no window titled Vireska";
  ASSERT_EQ(width, 1024);
  ASSERT_EQ(height, 600);
  // The acceptance dialog is white in the middle; the start screen beside it is dark.
  const size_t middleRow = static_cast<size_t>(height / 2) * width;
  EXPECT_TRUE(middleMostly(image, width, height, paletteRgb(6)));
  EXPECT_NE(image[middleRow + 20], paletteRgb(6)) << "the start screen beside the dialog";
  EXPECT_NE(image[middleRow], image[middleRow + 20]) << "the border";
  unsigned long iconWidth = 0;
  unsigned long iconHeight = 0;
  // Named as X clients that convert WM_NAME through the locale, or read _NET_WM_NAME, expect.
  const apptest::WindowNames names = apptest::xWindowNames(window);
  EXPECT_EQ(names.fetched, "Vireska");
  EXPECT_EQ(names.wmNameType, "STRING");
  EXPECT_EQ(names.netWmName, "Vireska");
  EXPECT_EQ(names.netWmNameType, "UTF8_STRING");
  EXPECT_TRUE(apptest::xWindowIconSize(window, &iconWidth, &iconHeight)) << "the window has the program's icon";
  EXPECT_EQ(iconWidth, 128u);
  EXPECT_EQ(iconHeight, 128u);
  std::vector<uint8_t> rgba;
  for (uint32_t p : image) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
  // Kept for a look: the temporary folder, not the build tree.
  lodepng_encode32_file((fs::temp_directory_path() / "vireska-program-first-frame.png").c_str(), rgba.data(),
                        static_cast<unsigned>(width), static_cast<unsigned>(height));
  fs::remove_all(root);
}

TEST(ProgramTest, TerminationSignalsEndWithExitCodeZeroWithoutAskingAndSaveTheSettings) {
  if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* name;
    int signal;
    bool rememberedClose;  // the user chose to close without the question
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"Ctrl+C", SIGINT, false},
      {"SIGTERM with a remembered close", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::temp_directory_path() / ("vireska-program-close-" + std::to_string(::getpid()));
    // A user who accepted the documents.
    const fs::path settingsPath = root / "data/Tavik/Vireska/user.settings";
    fs::create_directories(settingsPath.parent_path());
    {
      UserSettings settings(settingsPath.c_str());
      settings.generalSettings().legalRevision = 1000000;
      if (c.rememberedClose) {
        sys::UUID closeKey;
        sys::uuidFromString(&closeKey, "7E60D4F0-D7BD-4B3E-B8E7-886C74E8F3B8");
        app::AppSettingsKey key;
        std::memcpy(key.bytes, closeKey.bytes, sizeof(key.bytes));
        settings.appSettings().set(key, 1);
      }
      ASSERT_TRUE(settings.save());
    }
    const auto written = fs::last_write_time(settingsPath);
    ProgramRun run(root);
    ASSERT_TRUE(run.started());
    std::vector<uint32_t> image;
    int width = 0;
    int height = 0;
    ASSERT_NE(run.waitForWindow(std::nullopt, &image, &width, &height), 0u) << "no window titled Vireska";

    EXPECT_EQ(run.terminate(c.signal), 0) << "the teardown ran without the close question";
    UserSettings saved(settingsPath.c_str());
    EXPECT_TRUE(saved.load());
    EXPECT_GT(fs::last_write_time(settingsPath), written) << "the settings are written at the end";
    fs::remove_all(root);
  }
}

}  // namespace
