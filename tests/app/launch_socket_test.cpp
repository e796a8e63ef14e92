/*
 * Checks the Unix socket through which a second instance hands its launch text to the running one.
 * A message is one connection that carries at most 255 bytes and a closing NUL; anything else is
 * dropped without reaching the handler. The fixture points the runtime folder to a temporary one,
 * which must happen before the socket is opened. Clients connect and write first, and a later poll
 * picks up what is waiting.
 */
#include "platform/linux/launch_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/launch_channel.h"

namespace fs = std::filesystem;

namespace {

class LaunchSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time apart.
    root_ = fs::temp_directory_path() / ("vireska-launch-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    if (const char* saved = std::getenv("XDG_RUNTIME_DIR")) saved_ = saved;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    // Closed while its folder still exists and the variable still points there.
    socket_.close();
    if (saved_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    fs::remove_all(root_);
  }

  // What a second instance does: connect, send the bytes, close.
  static void send(const std::string& bytes) {
    // The client is finished before the poll begins: the kernel keeps the connection and its bytes
    // until the listener accepts it, so no second thread is needed.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_TRUE(app::launch::filePath(app::launch::SOCKET_NAME, address.sun_path, sizeof(address.sun_path)));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  std::vector<std::string> received() {
    std::vector<std::string> texts;
    // The length does not count the NUL, and a message of the NUL alone arrives as an empty text.
    socket_.poll([&texts](const char* text, uint32_t length) { texts.emplace_back(text, length); });
    return texts;
  }

  fs::path root_;
  std::string saved_;
  LaunchSocket socket_;
};

TEST_F(LaunchSocketTest, TextsOfOurOwnUserReachTheHandler) {
  ASSERT_TRUE(socket_.open());
  struct stat st;
  ASSERT_EQ(::stat((root_ / "vireska").c_str(), &st), 0);
  // The folder and the socket are open to their owner alone; group and others get no rights.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root_ / "vireska" / "launch.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Strings with a NUL inside are given with their length, as the constructor would otherwise stop
  // at the first NUL: "ab\0cd" with 5 is a, b, NUL, c, d.
  const struct {
    const char* name;
    std::string sent;
    std::vector<std::string> expected;
  } cases[] = {
      {"a text and its NUL", std::string("tavikvireska://site?id=3") + '\0', {"tavikvireska://site?id=3"}},
      {"255 bytes and the NUL", std::string(255, 'x') + '\0', {std::string(255, 'x')}},
      {"the empty text", std::string(1, '\0'), {""}},
      {"a text without NUL is dropped", "abc", {}},
      {"bytes after the NUL drop the message", std::string("ab\0cd", 5), {}},
      {"two messages in one connection are dropped", std::string("ab\0cd\0", 6), {}},
      {"256 bytes before the NUL are dropped", std::string(256, 'x') + '\0', {}},
      {"300 bytes without NUL are dropped", std::string(300, 'x'), {}},
      {"nothing sent", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send(c.sent);
    EXPECT_EQ(received(), c.expected);
  }
}

TEST_F(LaunchSocketTest, PeersTricklingBytesHoldAPollForAtMostAFrame) {
  ASSERT_TRUE(socket_.open());
  // Five peers of our user, each sending a byte every 20 ms and never the NUL.
  std::atomic<bool> stop{false};
  std::vector<std::thread> peers;
  std::vector<int> fds;
  for (int i = 0; i < 5; ++i) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_TRUE(app::launch::filePath(app::launch::SOCKET_NAME, address.sun_path, sizeof(address.sun_path)));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    fds.push_back(fd);
  }
  // The threads start once all five connections stand, so the poll finds every peer waiting.
  // MSG_NOSIGNAL turns a write to a connection closed by the poll into an error that ends the
  // loop, where SIGPIPE would end the process.
  for (int fd : fds) {
    peers.emplace_back([fd, &stop] {
      while (!stop && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> texts = received();
  // Taken before the threads are joined, so that their last sleep is not counted.
  const auto held = std::chrono::steady_clock::now() - start;
  stop = true;
  for (std::thread& peer : peers) peer.join();
  for (int fd : fds) ::close(fd);
  EXPECT_TRUE(texts.empty());
  // One frame is 16 ms; the rest is room for a loaded machine, far below a trickle's seconds.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(held).count(), 150);

  // A whole message still gets through on the next poll.
  send(std::string("tavikvireska://site?id=4") + '\0');
  EXPECT_EQ(received(), std::vector<std::string>{"tavikvireska://site?id=4"});
}

TEST_F(LaunchSocketTest, NoChannelWithoutARuntimeFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without the variable there is no folder for the socket, so opening fails; a poll afterwards
  // must simply deliver nothing.
  EXPECT_FALSE(socket_.open());
  std::vector<std::string> none = received();
  EXPECT_TRUE(none.empty());
}

TEST(LaunchSocketCredentialTest, OnlyPeersOfTheGivenUserPass) {
  // Both ends belong to this process, so the peer's user is our own and the next higher user id
  // must be refused.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(LaunchSocket::peerIsUser(pair[0], ::getuid()));
  EXPECT_FALSE(LaunchSocket::peerIsUser(pair[0], ::getuid() + 1));
  ::close(pair[0]);
  ::close(pair[1]);
  // A descriptor that is no socket has no peer.
  EXPECT_FALSE(LaunchSocket::peerIsUser(-1, ::getuid()));
}

}  // namespace
