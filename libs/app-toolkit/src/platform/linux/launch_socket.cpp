#include "platform/linux/launch_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/platform/launch_channel.h"
#include "foundation/platform/counter.h"

namespace {

// How long one poll may wait for its peers' bytes, all connections together: one frame.
constexpr uint64_t POLL_BUDGET_MS = 16;
// Connections taken per poll, so that a flood cannot hold the frame.
constexpr int MAX_CONNECTIONS_PER_POLL = 4;

}  // namespace

LaunchSocket::~LaunchSocket() { close(); }

bool LaunchSocket::open() {
  close();
  if (!app::launch::preparePrivateFolder()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!app::launch::filePath(app::launch::SOCKET_NAME, address.sun_path, sizeof(address.sun_path))) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket file left by an instance that died is replaced; one that another instance still
  // listens on stays its own.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool taken = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (probe >= 0) ::close(probe);
  if (taken) {
    ::close(fd);
    return false;
  }
  ::unlink(address.sun_path);
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(previous);
  if (!bound || ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  std::memcpy(path_, address.sun_path, sizeof(path_) < sizeof(address.sun_path) ? sizeof(path_) : sizeof(address.sun_path));
  return true;
}

void LaunchSocket::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_);
  fd_ = -1;
  path_[0] = '\0';
}

bool LaunchSocket::peerIsUser(int fd, uid_t uid) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof(credentials) &&
         credentials.uid == uid;
}

void LaunchSocket::poll(const TextHandler& handler) {
  const uint64_t deadline = sys::deadlineFromNow(POLL_BUDGET_MS);
  for (int i = 0; fd_ >= 0 && i < MAX_CONNECTIONS_PER_POLL; ++i) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    char text[app::launch::MESSAGE_MAX];
    uint32_t length = 0;
    const bool taken = readMessage(connection, deadline, text, &length);
    ::close(connection);
    if (taken && handler) handler(text, length);
  }
}

bool LaunchSocket::readMessage(int connection, uint64_t deadline, char (&text)[256], uint32_t* length) {
  static_assert(sizeof(text) == app::launch::MESSAGE_MAX);
  if (!peerIsUser(connection, ::getuid())) return false;
  // One byte more than a message may have, to tell a longer one from a whole one.
  char bytes[app::launch::MESSAGE_MAX + 1];
  size_t size = 0;
  while (size < sizeof(bytes) && !std::memchr(bytes, '\0', size)) {
    const uint64_t now = sys::performanceCounter();
    // Bytes already waiting are taken even at the deadline; only the waiting ends there.
    const int waitMs = now < deadline ? static_cast<int>(sys::counterToMs(deadline - now)) : 0;
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    const ssize_t n = ::recv(connection, bytes + size, sizeof(bytes) - size, 0);
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  if (!app::launch::parseMessage(bytes, size, length)) return false;
  std::memcpy(text, bytes, size);
  return true;
}
