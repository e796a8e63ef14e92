// Sends outside bytes over a connected socket to the running instance's message reader, and what
// it accepts into the hand-off of a stand-in root view controller that parses it as a program URI
// the way the root does. The reader takes exactly one message: at most 255 bytes and their NUL,
// nothing after it; anything else is refused whole.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/platform/launch_channel.h"
#include "foundation/platform/counter.h"
#include "platform/linux/launch_socket.h"
#include "video/lobby/launch_uri.h"

namespace {

// What the root does with a handed-over text before it looks at screens and sessions.
class HandOffRoot {
 public:
  void onHandOffUri(const char* uri) {
    const int result = lby::parseLaunchUri(&uriState_, uri, &launchSite_);
    if (result < lby::LUR_Connect || result > lby::LUR_Invalid) __builtin_trap();
    if (std::strlen(uriState_.lastUri()) > app::launch::LAUNCH_TEXT_MAX) __builtin_trap();
  }

 private:
  lby::LaunchUriState uriState_{1};
  lby::LaunchRequest launchSite_;
};

bool isWholeMessage(const uint8_t* data, size_t size) {
  return size >= 1 && size <= app::launch::MESSAGE_MAX && std::memchr(data, 0, size) == data + size - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than a socket buffer holds would block the writer; the reader never wants that much.
  if (size > 4096) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const bool written = size == 0 || ::write(pair[1], data, size) == static_cast<ssize_t>(size);
  ::shutdown(pair[1], SHUT_WR);
  char text[app::launch::MESSAGE_MAX];
  uint32_t length = 0;
  const bool taken = written && LaunchSocket::readMessage(pair[0], sys::deadlineFromNow(16), text, &length);
  ::close(pair[0]);
  ::close(pair[1]);
  if (!written) return 0;
  if (taken != isWholeMessage(data, size)) __builtin_trap();
  if (!taken) return 0;
  if (length != size - 1 || text[length] != '\0' || std::memcmp(text, data, size) != 0) __builtin_trap();
  HandOffRoot root;
  root.onHandOffUri(text);
  return 0;
}
