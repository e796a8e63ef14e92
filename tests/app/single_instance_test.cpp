#include "build_paths.h"

#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/launch_channel.h"
#include "platform/linux/launch_socket.h"

namespace fs = std::filesystem;

namespace {

const std::string PROGRAM = VIRESKA_BINARY_DIR "/bin/vireska";
// Far beyond what a hand-off takes; only a start that hangs reaches it.
constexpr auto PROCESS_TIMEOUT = std::chrono::seconds(20);

// A user of its own for each test: HOME and a private runtime folder under a temporary folder,
// for this process (the running instance) and for the programs it starts (later instances).
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vireska-instance-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) saved_ = saved;
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(root_);
  }

  struct Run {
    int status = -1;  // the exit code; -1 when it did not end by itself in time
    std::string output;
  };

  // Starts the program with these arguments, without a display, and waits for its end.
  Run runProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + (root_ / "home").string();
    std::string runtime = "XDG_RUNTIME_DIR=" + (root_ / "run").string();
    std::string sanitizer = "ASAN_OPTIONS=detect_leaks=0";
    char* envp[] = {home.data(), runtime.data(), sanitizer.data(), nullptr};
    const std::string outputPath = (root_ / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, PROGRAM.c_str(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << PROGRAM;
      return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + PROCESS_TIMEOUT;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputPath);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
  }

  // What the running instance's window got: the texts of every message waiting.
  std::vector<std::string> received(LaunchSocket& socket) {
    std::vector<std::string> texts;
    socket.poll([&texts](const char* text, uint32_t length) { texts.emplace_back(text, length); });
    return texts;
  }

  fs::path root_;
  std::optional<std::string> saved_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsTextToTheRunningInstanceAndEnds) {
  SingleInstance first;
  ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
  LaunchSocket window;
  ASSERT_TRUE(window.open());
  struct stat st;
  ASSERT_EQ(::stat((root_ / "run" / "vireska").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root_ / "run" / "vireska" / "launch.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string uri = "tavikvireska://10.0.0.7/connect?type=mirt&mac=00-11-22-33-44-55";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"a URI", {"-bigdump", uri, "tavikvireska://second"}, uri},
      {"no URI: the empty text, which only raises the window", {}, ""},
      {"a URI of 256 bytes is none", {"tavikvireska:" + std::string(243, 'x')}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Run run = runProgram(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(received(window), std::vector<std::string>{c.expected});
  }

  // The usage asked for while an instance runs is printed and nothing is handed over.
  const Run help = runProgram({"-help", uri});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("-xcmp-log-dir"), std::string::npos) << help.output;
  EXPECT_TRUE(received(window).empty());
}

TEST_F(SingleInstanceTest, AHeldLockThatNobodyAnswersEndsTheLaterStart) {
  SingleInstance first;
  ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
  // No socket yet, as while the first instance is starting: no usage, no window, just the end.
  const Run run = runProgram({"tavikvireska://a"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(SingleInstance::handOff("tavikvireska://a"));
}

TEST_F(SingleInstanceTest, TheLockIsOnePerUserAndGoesWithItsHolder) {
  std::optional<SingleInstance> first(std::in_place);
  ASSERT_EQ(first->acquire(), SingleInstance::Role::First);
  SingleInstance second;
  EXPECT_EQ(second.acquire(), SingleInstance::Role::Second);
  first.reset();
  EXPECT_EQ(second.acquire(), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderEveryStartRuns) {
  ::unsetenv("XDG_RUNTIME_DIR");
  SingleInstance noFolder;
  EXPECT_EQ(noFolder.acquire(), SingleInstance::Role::Unguarded);
  EXPECT_FALSE(SingleInstance::handOff("tavikvireska://a"));

  // A folder that is a link, even to a folder of ours, is not taken.
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "run" / "vireska");
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  SingleInstance linked;
  EXPECT_EQ(linked.acquire(), SingleInstance::Role::Unguarded);
  fs::remove(root_ / "run" / "vireska");

  // A folder others may enter is closed first.
  fs::create_directory(root_ / "run" / "vireska");
  fs::permissions(root_ / "run" / "vireska", fs::perms::all);
  SingleInstance widened;
  EXPECT_EQ(widened.acquire(), SingleInstance::Role::First);
  struct stat st;
  ASSERT_EQ(::stat((root_ / "run" / "vireska").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, WithNoOtherInstanceTheProgramRunsAndHelpPrintsTheUsage) {
  const Run run = runProgram({"tavikvireska://a", "-help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("[2.2.0.36]"), std::string::npos) << run.output;
  // Every option the program reads, the video ones too.
  for (const char* option : {"-bigdump", "-xcmp-log-dir", "-xcmp-log-filter", "-no-hwdec", "-rtp-log"}) {
    EXPECT_NE(run.output.find(std::string("\t") + option + " "), std::string::npos) << option << "\n" << run.output;
  }
  EXPECT_NE(run.output.find("\t-xcmp-log-filter \tLog filter for xcm+\n"), std::string::npos) << run.output;
}

// A peer of another user that still reaches the socket (root without its uid, keeping the right
// to pass file permissions) is refused by its credentials.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  SingleInstance first;
  ASSERT_EQ(first.acquire(), SingleInstance::Role::First);
  LaunchSocket window;
  ASSERT_TRUE(window.open());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    caps[CAP_DAC_OVERRIDE / 32].permitted = caps[CAP_DAC_OVERRIDE / 32].effective = 1u << (CAP_DAC_OVERRIDE % 32);
    const bool changed = ::prctl(PR_SET_KEEPCAPS, 1) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                         ::setresuid(65534, 65534, 65534) == 0 && ::syscall(SYS_capset, &header, caps) == 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool named = app::launch::filePath(app::launch::SOCKET_NAME, address.sun_path, sizeof(address.sun_path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const char message[] = "tavikvireska://10.0.0.9/connect";
    const bool sent = changed && named && fd >= 0 &&
                      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      ::send(fd, message, sizeof(message), 0) == static_cast<ssize_t>(sizeof(message));
    _exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not send";
  EXPECT_TRUE(received(window).empty());
  // The same text from our own user passes.
  ASSERT_TRUE(app::launch::sendText("tavikvireska://10.0.0.9/connect"));
  EXPECT_EQ(received(window), std::vector<std::string>{"tavikvireska://10.0.0.9/connect"});
}

}  // namespace
