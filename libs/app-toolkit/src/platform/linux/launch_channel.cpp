/*
 * Sends a launch text to a listening instance over a Unix stream socket in a private folder under
 * XDG_RUNTIME_DIR. Each message is the text with its NUL on a connection of its own. LaunchSocket,
 * the receiving end, uses the same folder, path and message checks, so both ends must change
 * together.
 */
#include "app/platform/launch_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app::launch {

bool folderPath(char* out, size_t capacity) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  const int n = std::snprintf(out, capacity, "%s/%s", runtime, FOLDER_NAME);
  // snprintf returns the length it wanted to write, so a result equal to capacity already means a
  // cut path.
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool filePath(const char* name, char* out, size_t capacity) {
  char folder[256];
  if (!folderPath(folder, sizeof(folder))) return false;
  const int n = std::snprintf(out, capacity, "%s/%s", folder, name);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool preparePrivateFolder() {
  char folder[256];
  if (!folderPath(folder, sizeof(folder))) return false;
  if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // The name may have existed before. lstat does not follow a symbolic link, so a link is refused
  // even if it leads to a folder of ours.
  if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(folder, 0700) == 0;
}

bool parseMessage(const char* bytes, size_t size, uint32_t* textLength) {
  if (size == 0 || size > MESSAGE_MAX) return false;
  const void* nul = std::memchr(bytes, '\0', size);
  // The first NUL must be the last byte: "ab" plus NUL has size 3 and length 2, a lone NUL is an
  // empty text, and bytes after a NUL are refused.
  if (nul != bytes + size - 1) return false;
  *textLength = static_cast<uint32_t>(size - 1);
  return true;
}

bool sendText(const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length > LAUNCH_TEXT_MAX || !preparePrivateFolder()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!filePath(SOCKET_NAME, address.sun_path, sizeof(address.sun_path))) return false;
  // Non-blocking, so that an instance that no longer takes connections cannot hold this one.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  // The message fits the socket's buffer whole: one send or nothing.
  sent = sent && ::send(fd, text, length + 1, MSG_NOSIGNAL) == static_cast<ssize_t>(length + 1);
  ::close(fd);
  return sent;
}

}  // namespace app::launch
