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

namespace {

// How long a connected peer may take to send its text.
constexpr int READ_TIMEOUT_MS = 100;
// Connections taken per poll, so that a flood cannot hold the frame.
constexpr int MAX_CONNECTIONS_PER_POLL = 4;

// The folder exists as a directory of ours that nobody else may enter.
bool ensurePrivateFolder(const char* folder) {
  if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(folder, 0700) == 0;
}

}  // namespace

LaunchSocket::~LaunchSocket() { close(); }

bool LaunchSocket::open() {
  close();
  char folder[256];
  if (!app::launch::folderPath(folder, sizeof(folder)) || !ensurePrivateFolder(folder)) return false;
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
  for (int i = 0; fd_ >= 0 && i < MAX_CONNECTIONS_PER_POLL; ++i) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    takeConnection(connection, handler);
    ::close(connection);
  }
}

void LaunchSocket::takeConnection(int connection, const TextHandler& handler) {
  if (!peerIsUser(connection, ::getuid())) return;
  char text[app::launch::LAUNCH_TEXT_MAX + 1];
  uint32_t length = 0;
  bool ended = false;
  while (!ended && length < app::launch::LAUNCH_TEXT_MAX) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, READ_TIMEOUT_MS) <= 0) break;
    const ssize_t n = ::recv(connection, text + length, app::launch::LAUNCH_TEXT_MAX - length, 0);
    if (n <= 0) break;
    const void* nul = std::memchr(text + length, '\0', static_cast<size_t>(n));
    if (nul) {
      length = static_cast<uint32_t>(static_cast<const char*>(nul) - text);
      ended = true;
    } else {
      length += static_cast<uint32_t>(n);
    }
  }
  text[length] = '\0';
  if (length > 0 && handler) handler(text, length);
}
