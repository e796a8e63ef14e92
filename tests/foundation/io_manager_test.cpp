/*
 * Runs the IO manager, the free file functions and the shell openers against the real file system,
 * inside a scratch directory made for each test. The fixture points HOME at that directory, clears
 * the other variables it saved and puts them all back afterwards. The manager takes its folders
 * from the environment, so a test that changes HOME or an XDG variable does it before calling
 * make(). Files are written and read with writeText and readText, which bypass the manager, so its
 * results are checked independently.
 */
#include "foundation/io/io_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/io/file_functions.h"
#include "foundation/platform/open_url.h"
#include "foundation/utils/heap.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns an empty string for a file that cannot be opened, which lets the polling loops below
// call it before the file exists. It reads to the end of the stream instead of asking for a size,
// so it also works for entries under /proc.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder standing in for the user's home, with the variables the manager reads.
class IOManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/io_manager_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : VARIABLES) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, as the pointer from getenv may not outlive it. An
      // empty optional records that the variable was not set, which differs from being set to an
      // empty string.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
    ::setenv("HOME", root_.c_str(), 1);
  }
  // The manager goes first, while its folders and environment are still in place. Variables that
  // were unset before the test are unset again, not left as empty strings.
  void TearDown() override {
    destroy();
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code error;
    fs::remove_all(root_, error);
  }
  // Replaces the current manager, so a pointer from an earlier call is dead after the next one.
  // The fixture owns the result and destroys it in TearDown.
  io::IOManager* make() {
    destroy();
    manager_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    return manager_;
  }
  void destroy() {
    io::destroyIOManager(manager_);
    manager_ = nullptr;
  }

  // PATH is cleared with the rest, so a test that starts xdg-open has to set it itself. A variable
  // that a test sets must be listed here to be restored.
  static constexpr const char* VARIABLES[] = {"HOME",           "XDG_DATA_HOME",    "XDG_CONFIG_HOME",
                                              "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR",
                                              "PATH"};
  fs::path root_;
  io::IOManager* manager_ = nullptr;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(IOManagerTest, FoldersFollowHomeAndXdgVariables) {
  const std::string r = root_.string();
  struct Case {
    const char* dataHome;  // null: unset
    const char* userDirs;  // content of $XDG_CONFIG_HOME/user-dirs.dirs, null: no file
    std::string expected[4];
  };
  // Without variables the defaults under HOME apply. A relative XDG_DATA_HOME gives the same
  // result as none. In the last case $HOME in user-dirs.dirs expands to the scratch folder, while
  // /ABS marks the place of that folder's path, which is known only at run time.
  const Case cases[] = {
      {nullptr, nullptr,
       {r + "/.local/share/Tavik/Vireska", r + "/Documents/Tavik/Vireska", r + "/Pictures/Vireska",
        r + "/Videos/Vireska"}},
      {"relative/ignored", nullptr,
       {r + "/.local/share/Tavik/Vireska", r + "/Documents/Tavik/Vireska", r + "/Pictures/Vireska",
        r + "/Videos/Vireska"}},
      {"/ABS/data",
       "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"/ABS/pics\"\n"
       "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
       {r + "/data/Tavik/Vireska", r + "/Dokumente/Tavik/Vireska", r + "/pics/Vireska",
        r + "/Filme/Vireska"}},
  };
  // Swaps a leading /ABS for the scratch folder, so /ABS/data becomes root_ followed by /data.
  // Other text, such as the relative path, passes through unchanged.
  auto absolute = [&](const char* text) {
    std::string s = text;
    return s.rfind("/ABS", 0) == 0 ? r + s.substr(4) : s;
  };
  for (const Case& c : cases) {
    if (c.dataHome) ::setenv("XDG_DATA_HOME", absolute(c.dataHome).c_str(), 1);
    if (c.userDirs) {
      std::string text = c.userDirs;
      for (size_t at; (at = text.find("/ABS")) != std::string::npos;) text.replace(at, 4, r);
      writeText(root_ / "config/user-dirs.dirs", text);
      ::setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
    }
    // The pictures base exists, the videos base does not: one level is created, not two.
    fs::create_directories(fs::path(c.expected[2]).parent_path());
    io::IOManager* manager = make();
    for (uint32_t id = 0; id < 4; ++id) EXPECT_EQ(manager->folderPath(id), c.expected[id]) << id;
    EXPECT_TRUE(fs::is_directory(c.expected[0]));
    // Only the owner may enter the data folder, mode 0700. The mask drops the special bits, such
    // as a set-group-ID bit inherited from a parent.
    EXPECT_EQ(fs::status(c.expected[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_directory(c.expected[1]));
    EXPECT_TRUE(fs::is_directory(c.expected[2]));
    EXPECT_FALSE(fs::exists(c.expected[3]));
    EXPECT_EQ(std::u16string(manager->folderPathW(0)),
              std::u16string(c.expected[0].begin(), c.expected[0].end()));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Program data is expected in a data folder beside the executable's own folder: for /x/bin/test
  // the path /x/bin/../data normalizes to /x/data.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(make()->folderPath(io::FID_ProgramData),
            (exe.parent_path() / ".." / "data").lexically_normal().string());
  // An unknown id gives null, whereas a known folder without a usable path gives an empty string,
  // as the next test shows.
  EXPECT_EQ(make()->folderPath(5), nullptr);
  EXPECT_EQ(make()->folderPathW(5), nullptr);
  EXPECT_FALSE(make()->hasRestrictedFileAccess());
}

TEST_F(IOManagerTest, FolderThatDoesNotFitStaysEmpty) {
  // The scratch path has 27 characters, so this home has 27 + 1 + 240 = 268 even before the folder
  // names are added. The single name of 240 stays within the usual limit of 255 for a file name.
  const std::string deep = root_.string() + "/" + std::string(240, 'h');
  ::setenv("HOME", deep.c_str(), 1);
  io::IOManager* manager = make();
  EXPECT_STREQ(manager->folderPath(io::FID_ApplicationData), "");
  char path[512];
  EXPECT_FALSE(manager->buildPath(io::FID_ApplicationData, "user.settings", path, sizeof(path)));
}

TEST_F(IOManagerTest, BuildPath) {
  io::IOManager* manager = make();
  const std::string folder = manager->folderPath(0);
  char path[256];
  ASSERT_TRUE(manager->buildPath(0, "user.keychain", path, sizeof(path)));
  EXPECT_EQ(std::string(path), folder + "/user.keychain");
  // Exactly fitting, one byte short, unknown folder.
  const std::string name(255 - folder.size() - 1, 'n');
  // With the default data folder of 54 characters the name gets 200: 54 + 1 + 200 = 255, and the
  // terminator fills the last of the 256 bytes. One more character has to be refused, not cut.
  EXPECT_TRUE(manager->buildPath(0, name.c_str(), path, 256));
  EXPECT_FALSE(manager->buildPath(0, (name + "n").c_str(), path, 256));
  EXPECT_FALSE(manager->buildPath(7, "x", path, sizeof(path)));
  // Names stay inside the folder.
  struct NameCase {
    const char* name;
    bool ok;
  };
  // The check goes by whole path components: ..x and a.. are ordinary names, while a component
  // that is exactly .. is refused even in a/.., which would end up at the folder itself. Absolute
  // names are refused too.
  const NameCase names[] = {{"site/user.sitedata", true}, {"..x", true},        {"a..", true},
                            {"../user.settings", false},  {"a/../../b", false}, {"a/..", false},
                            {"/etc/passwd", false},       {"..", false}};
  for (const NameCase& c : names) {
    EXPECT_EQ(manager->buildPath(0, c.name, path, sizeof(path)), c.ok) << c.name;
    const std::string narrow = c.name;
    const std::u16string name(narrow.begin(), narrow.end());
    char16_t widePath[256];
    EXPECT_EQ(manager->buildPathW(0, name.c_str(), widePath, 256), c.ok) << c.name;
  }

  char16_t wide[256];
  ASSERT_TRUE(manager->buildPathW(0, u"user.keychain", wide, 256));
  const std::string expected = folder + "/user.keychain";
  EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
  EXPECT_FALSE(manager->buildPathW(0, u"user.keychain", wide, expected.size()));
}

TEST_F(IOManagerTest, CreateDirectoryResults) {
  io::IOManager* manager = make();
  const std::string nested = (root_ / "a/b/c").string();
  EXPECT_EQ(manager->createDirectory(nested.c_str()), io::CDR_Created);
  EXPECT_TRUE(manager->isDirectory(nested.c_str()));
  EXPECT_EQ(manager->createDirectory(nested.c_str()), io::CDR_Exists);
  writeText(root_ / "file", "x");
  // The parent is a regular file, so this is a failure and must not be reported as Exists.
  EXPECT_EQ(manager->createDirectory((root_ / "file/sub").c_str()), io::CDR_Failed);
  EXPECT_FALSE(manager->isDirectory((root_ / "file").c_str()));
  EXPECT_FALSE(manager->removeDirectory((root_ / "a").c_str()));  // not empty
  EXPECT_TRUE(manager->removeDirectory(nested.c_str()));
}

TEST_F(IOManagerTest, RemoveTreeNeverLeavesThePath) {
  io::IOManager* manager = make();
  const fs::path data = manager->folderPath(io::FID_ApplicationData);
  const fs::path tree = data / "site";
  const fs::path outside = root_ / "outside";
  writeText(tree / "a.bin", "1");
  writeText(tree / "sub/b.bin", "2");
  writeText(tree / "sub/deeper/c.bin", "3");
  fs::create_directories(tree / "empty");
  writeText(outside / "keep.txt", "keep");
  writeText(outside / "sub/keep.txt", "keep");
  fs::create_directory_symlink(outside, tree / "sub/link_to_outside");
  fs::create_symlink(outside / "keep.txt", tree / "file_link");

  EXPECT_TRUE(manager->removeTree((tree.string() + "/").c_str()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(readText(outside / "keep.txt"), "keep");
  EXPECT_EQ(readText(outside / "sub/keep.txt"), "keep");
  EXPECT_FALSE(manager->removeTree(tree.c_str()));  // gone already

  // Refused: a link to a folder, a link on the way down, a ".." component, the folder itself,
  // anything outside the user folders, nothing.
  fs::create_directory_symlink(outside, data / "link");
  writeText(data / "victim/x", "x");
  // d has to exist for d/../victim to resolve to a real folder; the refusal then comes from the ..
  // component and not from a missing path.
  fs::create_directories(data / "d");
  writeText(root_ / "elsewhere/x", "x");
  // Every path here except the empty one leads to an existing folder, so false means refused
  // rather than not found. data/link/sub reaches outside/sub through the link, and elsewhere lies
  // under HOME but in none of the manager's folders.
  const std::string refused[] = {(data / "link").string(),
                                 (data / "link/sub").string(),
                                 (data / "d/../victim").string(),
                                 data.string(),
                                 data.string() + "/",
                                 (root_ / "elsewhere").string(),
                                 "/",
                                 "",
                                 "."};
  for (const std::string& path : refused) EXPECT_FALSE(manager->removeTree(path.c_str())) << path;
  EXPECT_EQ(readText(outside / "sub/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(data / "victim/x"));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere/x"));
  EXPECT_TRUE(fs::is_symlink(data / "link"));
  EXPECT_FALSE(manager->removeTree(nullptr));
  // The same tree in documents is accepted.
  const fs::path documents = manager->folderPath(io::FID_Documents);
  writeText(documents / "export/1/clip.mp4", "x");
  EXPECT_TRUE(manager->removeTree((documents / "export").c_str()));
  EXPECT_FALSE(fs::exists(documents / "export"));
}

TEST_F(IOManagerTest, RemoveTreeSecondPassRemovesWhatItCan) {
  // Root ignores permission bits, so the chmod below would not stop the deletion and the first
  // removeTree would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  io::IOManager* manager = make();
  const fs::path tree = fs::path(manager->folderPath(0)) / "site";
  writeText(tree / "a.bin", "1");
  writeText(tree / "locked/c.bin", "3");
  writeText(tree / "z.bin", "2");
  ::chmod((tree / "locked").c_str(), 0500);  // its entries cannot be unlinked
  // Unlinking needs write permission on the containing folder, and mode 0500 lacks it on locked.
  // The entry that fails must not stop the rest: a.bin and z.bin both go, in whatever order the
  // folder is listed, and false reports that something remains.
  EXPECT_FALSE(manager->removeTree(tree.c_str()));
  EXPECT_TRUE(fs::exists(tree / "locked/c.bin"));
  EXPECT_FALSE(fs::exists(tree / "a.bin"));
  EXPECT_FALSE(fs::exists(tree / "z.bin"));
  ::chmod((tree / "locked").c_str(), 0700);
  EXPECT_TRUE(manager->removeTree(tree.c_str()));
}

TEST_F(IOManagerTest, CopyAndMove) {
  io::IOManager* manager = make();
  writeText(root_ / "src/a.txt", "alpha");
  writeText(root_ / "src/sub/b.txt", "beta");
  writeText(root_ / "dst/a.txt", "old");
  ASSERT_TRUE(manager->copyTree((root_ / "src").c_str(), (root_ / "dst").c_str()));
  EXPECT_EQ(readText(root_ / "dst/a.txt"), "alpha");
  EXPECT_EQ(readText(root_ / "dst/sub/b.txt"), "beta");
  ASSERT_TRUE(manager->moveTree((root_ / "dst").c_str(), (root_ / "moved").c_str()));
  EXPECT_FALSE(fs::exists(root_ / "dst"));
  EXPECT_EQ(readText(root_ / "moved/sub/b.txt"), "beta");
  EXPECT_FALSE(manager->copyTree((root_ / "missing").c_str(), (root_ / "x").c_str()));

  writeText(root_ / "f2", "two");
  ASSERT_TRUE(manager->copyFile((root_ / "src/a.txt").c_str(), (root_ / "f2").c_str()));
  EXPECT_EQ(readText(root_ / "f2"), "alpha");
  ASSERT_TRUE(manager->moveFileW((root_ / "f2").u16string().c_str(),
                                 (root_ / "f3").u16string().c_str()));
  EXPECT_EQ(readText(root_ / "f3"), "alpha");
  EXPECT_TRUE(manager->deleteFile((root_ / "f3").c_str()));
  EXPECT_FALSE(manager->deleteFile((root_ / "f3").c_str()));
}

TEST_F(IOManagerTest, EnumeratorListsEntries) {
  io::IOManager* manager = make();
  // The names probe hasExtension: only the text after the last dot counts, so a.b.jpg matches jpg.
  // The comparison is case-sensitive, which leaves out a.JPG, and a name without a dot has no
  // extension.
  writeText(root_ / "list/a.b.jpg", "12345");
  writeText(root_ / "list/a.JPG", "");
  writeText(root_ / "list/jpg", "");
  fs::create_directories(root_ / "list/folder");
  io::IOPathEnumerator* e = manager->createPathEnumerator((root_ / "list").c_str());
  ASSERT_NE(e, nullptr);
  std::set<std::string> names;
  std::set<std::string> withJpg;
  while (e->next()) {
    names.insert(e->name());
    if (e->hasExtension("jpg")) withJpg.insert(e->name());
    io::PathInfo info;
    ASSERT_TRUE(e->getInfo(&info));
    if (std::string(e->name()) == "a.b.jpg") {
      EXPECT_EQ(info.size, 5u);
    }
    if (std::string(e->name()) == "folder") {
      EXPECT_TRUE(info.isDirectory);
    }
  }
  EXPECT_STREQ(e->name(), "");
  // The entries . and .. are reported as well; a caller that walks into subfolders has to skip
  // them itself.
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.b.jpg", "a.JPG", "jpg", "folder"}));
  EXPECT_EQ(withJpg, (std::set<std::string>{"a.b.jpg"}));
  manager->destroyPathEnumerator(e);

  e = manager->createPathEnumeratorW((root_ / "missing").u16string().c_str());
  // A missing folder still gives an enumerator, one without entries. It shows in next() rather
  // than in the pointer, and the enumerator is destroyed as usual.
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->next());
  manager->destroyPathEnumerator(e);
}

TEST_F(IOManagerTest, OpenFileModes) {
  io::IOManager* manager = make();
  const std::string path = (root_ / "f.bin").string();
  // Reading and writing together needs an existing file, unlike OM_Write alone, which creates it.
  EXPECT_EQ(manager->openFile(path.c_str(), io::OM_Read | io::OM_Write).handle, nullptr);
  EXPECT_EQ(manager->openFile(path.c_str(), 0).handle, nullptr);
  io::OpenFileRecord file = manager->openFile(path.c_str(), io::OM_Write);
  ASSERT_NE(file.handle, nullptr);
  std::fputs("hello", file.handle);
  manager->closeFile(&file);
  EXPECT_EQ(file.handle, nullptr);
  // Four steps up from the data folder is the scratch folder, where f.bin does exist. The null
  // handle therefore comes from the name rule and not from a missing file.
  EXPECT_EQ(manager->openFileInFolder(0, "../../../../f.bin", io::OM_Read).handle, nullptr);
  ASSERT_TRUE(fs::copy_file(path, fs::path(manager->folderPath(0)) / "f.bin"));
  file = manager->openFileInFolder(0, "f.bin", io::OM_Read | io::OM_Write);
  ASSERT_NE(file.handle, nullptr);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(io::tellFile(file.handle), 0);
  manager->closeFile(&file);

  // The file grows from 5 bytes to 3000 and its old text is gone as well: all bytes read back as
  // zero, including the first five.
  io::truncateFile(path.c_str(), 3000);
  EXPECT_EQ(fs::file_size(path), 3000u);
  EXPECT_EQ(readText(path), std::string(3000, '\0'));
  EXPECT_EQ(io::openFile(std::string(300, 'p').c_str(), "rb"), nullptr);  // too long, not cut
}

TEST_F(IOManagerTest, MapFileAtAnOffset) {
  io::IOManager* manager = make();
  const std::string path = (root_ / "map.bin").string();
  std::string bytes(80000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeText(path, bytes);

  // A mapping has to start on a page boundary, and 70000 is not on one. With pages of 4096 bytes
  // the view starts at 69632 and data points 368 bytes into it; viewBase keeps the start of the
  // view, while size is the 100 bytes asked for.
  io::MappedFileRecord mapped = manager->mapFile(path.c_str(), io::OM_Read, 70000, 100);
  ASSERT_NE(mapped.data, nullptr);
  const long page = ::sysconf(_SC_PAGESIZE);
  EXPECT_EQ(static_cast<uint8_t*>(mapped.data) - static_cast<uint8_t*>(mapped.mapping.viewBase),
            70000 % page);
  EXPECT_EQ(mapped.size, 100u);
  EXPECT_EQ(std::memcmp(mapped.data, bytes.data() + 70000, 100), 0);
  manager->unmapFile(&mapped);
  EXPECT_EQ(mapped.data, nullptr);

  // A size of 0 asks for the rest of the file: 80000 - 79990 = 10 bytes.
  mapped = manager->mapFile(path.c_str(), io::OM_Read | io::OM_Write, 79990, 0);  // to the end
  ASSERT_NE(mapped.data, nullptr);
  EXPECT_EQ(mapped.size, 10u);
  static_cast<char*>(mapped.data)[0] = 'Z';
  manager->unmapFile(&mapped);
  EXPECT_EQ(readText(path)[79990], 'Z');

  // Ranges past the end and missing files fail instead of faulting later.
  EXPECT_EQ(manager->mapFile(path.c_str(), io::OM_Read, 79990, 11).data, nullptr);
  EXPECT_EQ(manager->mapFile(path.c_str(), io::OM_Read, 80000, 0).data, nullptr);
  EXPECT_EQ(manager->mapFile((root_ / "none").c_str(), io::OM_Read, 0, 0).data, nullptr);

  ASSERT_TRUE(fs::copy_file(path, fs::path(manager->folderPath(0)) / "tiles.cache"));
  mapped = manager->mapFileInFolder(0, "tiles.cache", io::OM_Read, 0, 0);
  ASSERT_NE(mapped.data, nullptr);
  EXPECT_EQ(mapped.size, 80000u);
  EXPECT_EQ(static_cast<char*>(mapped.data)[79990], 'Z');
  manager->unmapFile(&mapped);
}

TEST_F(IOManagerTest, FreeDiskSpaceIgnoresTheTrailingSlash) {
  io::IOManager* manager = make();
  const std::string path = root_.string();
  const uint64_t plain = manager->freeDiskSpace(path.c_str());
  EXPECT_GT(plain, 0u);
  // The figure moves with other writers on the disk; compare within a megabyte.
  const uint64_t slashed = manager->freeDiskSpace((path + "/").c_str());
  // The values are unsigned, so the smaller is subtracted from the larger; otherwise a small
  // change would wrap to a huge number.
  EXPECT_LT(plain > slashed ? plain - slashed : slashed - plain, 1u << 20);
  EXPECT_EQ(manager->freeDiskSpace((root_ / "missing").c_str()), 0u);
}

// No manager is created here: its folders would appear in the scratch directory and be counted at
// the end.
TEST_F(IOManagerTest, WriteFileAtomically) {
  const fs::path path = root_ / "user.settings";
  ASSERT_TRUE(io::writeFileAtomically(path.c_str(), "first", 5));
  EXPECT_EQ(readText(path), "first");
  ASSERT_TRUE(io::writeFileAtomicallyW(path.u16string().c_str(), "second!", 7));
  EXPECT_EQ(readText(path), "second!");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A target that cannot be replaced (a folder with content): nothing changes.
  writeText(root_ / "occupied/inner", "inner");
  EXPECT_FALSE(io::writeFileAtomically((root_ / "occupied").c_str(), "third", 5));
  EXPECT_EQ(readText(root_ / "occupied/inner"), "inner");
  fs::remove_all(root_ / "occupied");
  // Missing parent folders are not created for the target, and a path that ends in a slash names
  // no file.
  EXPECT_FALSE(io::writeFileAtomically((root_ / "missing/x").c_str(), "x", 1));
  EXPECT_FALSE(io::writeFileAtomically((root_ / "dir/").c_str(), "x", 1));
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(root_)) entries += entry.path() != path;
  EXPECT_EQ(entries, 0u);
}

TEST_F(IOManagerTest, StaleTemporariesOfDeadWritersAreRemoved) {
  // Yields a process id that no longer belongs to a running process. _exit keeps the child from
  // running the parent's exit handlers or writing out its buffered output.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, the ended child stays in the process table and its id would still
  // count as taken.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string deadMark = ".vtmp" + std::to_string(dead) + "-";
  const std::string liveMark = ".vtmp" + std::to_string(::getpid()) + "-";
  const fs::path file = root_ / "user.keychain";
  writeText(file, "whole");
  // A temporary is named after its target, then .vtmp, the writer's process id, a dash and six
  // characters. Rows that break the pattern stay: five characters at the end, no process id, no
  // mark, or no target name before the mark. user.keychain.key is a different target, although its
  // name begins with user.keychain.
  struct {
    std::string name;
    bool goesWithFile;    // removeStaleTemporaries(file)
    bool goesWithFolder;  // removeStaleTemporariesInFolder(root)
  } cases[] = {
      {"user.keychain" + deadMark + "a1B2c3", true, true},
      {"user.keychain" + liveMark + "a1B2c3", false, false},  // its writer still runs
      {"other.lobby" + deadMark + "zzzzzz", false, true},
      {"user.keychain.key" + deadMark + "zzzzzz", false, true},
      {"user.keychain" + deadMark + "short", false, false},
      {"user.keychain.vtmp-a1B2c3", false, false},
      {"user.keychain.XXXXXX", false, false},
      {deadMark + "a1B2c3", false, false},
  };
  for (const auto& c : cases) writeText(root_ / c.name, "stale");
  EXPECT_EQ(io::removeStaleTemporaries(file.c_str()), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root_ / c.name), !c.goesWithFile) << c.name;
  for (const auto& c : cases) writeText(root_ / c.name, "stale");
  EXPECT_EQ(io::removeStaleTemporariesInFolder(root_.c_str()), 3u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root_ / c.name), !c.goesWithFolder) << c.name;
  EXPECT_EQ(readText(file), "whole");
  EXPECT_EQ(io::removeStaleTemporaries((root_ / "missing/x").c_str()), 0u);
}

TEST_F(IOManagerTest, OpenUrlPassesTheAddressAsOneArgument) {
  const fs::path bin = root_ / "bin";
  const fs::path log = root_ / "args.txt";
  // The fake xdg-open prints every argument in its own brackets, so an address split at the space
  // would show up as two pairs.
  writeText(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " +
                                  log.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  // Run through a shell, the text after the semicolon would create a file named pwned in the
  // working directory.
  EXPECT_TRUE(sys::openURLInShell("https://example.invalid/a b;$(touch pwned)"));
  // xdg-open runs on its own: its line is waited for.
  const std::string expected = "[https://example.invalid/a b;$(touch pwned)]";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readText(log).size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(readText(log), expected);
  EXPECT_FALSE(fs::exists("pwned"));

  fs::remove(log);
  const std::string refused[] = {"", "-e", "file:///etc/passwd", "/bin/sh",
                                 "https://" + std::string(250, 'a')};
  for (const std::string& url : refused) EXPECT_FALSE(sys::openURLInShell(url.c_str())) << url;
  EXPECT_FALSE(fs::exists(log));
}

// xdg-open without a desktop it knows runs the handler in the foreground and returns when the
// browser, player or file manager is closed: the caller (the window's thread) does not wait for
// it. The handler still gets its argument, and nothing is left unreaped once it ended.
TEST_F(IOManagerTest, OpeningAnAddressOrPathDoesNotWaitForTheHandler) {
  const fs::path bin = root_ / "bin";
  const fs::path log = root_ / "args.txt";
  writeText(bin / "xdg-open", "#!/bin/sh\nsleep 3\nprintf '[%s]' \"$1\" >> " + log.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  writeText(root_ / "video.mp4", "x");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sys::openURLInShell("https://example.invalid/support"));
  EXPECT_TRUE(sys::openPathInShell((root_ / "video.mp4").c_str()));
  // Waiting for the handlers would take at least 3 seconds each, well over this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  const std::string expected = "[https://example.invalid/support][" + (root_ / "video.mp4").string() + "]";
  const std::string swapped = "[" + (root_ / "video.mp4").string() + "][https://example.invalid/support]";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readText(log).size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string got = readText(log);
  EXPECT_TRUE(got == expected || got == swapped) << got;

  // No child of this process stays behind as a zombie.
  auto zombies = [] {
    int count = 0;
    // The children file of a task lists only what that thread started, so all threads of the
    // process are visited.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::istringstream children(readText(task.path() / "children"));
      for (pid_t pid; children >> pid;) {
        const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows the program name, which stands in parentheses and may itself
        // contain one, hence the search from the end. In 123 (sh) Z the last parenthesis is at 7
        // and the letter at 9. A child that vanished meanwhile reads as empty and is not counted.
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') ++count;
      }
    }
    return count;
  };
  while (zombies() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(zombies(), 0);

  // A missing xdg-open is still told.
  ::setenv("PATH", (root_ / "nothing").c_str(), 1);
  EXPECT_FALSE(sys::openURLInShell("https://example.invalid/support"));
}

}  // namespace
