#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/utils/callback.h"

// The running instance's end of the launch hand-off: a listening Unix stream socket in the
// user's runtime folder that takes one start text per connection from processes of the same
// user. Main thread only; owned by the window, which polls it once per frame.
class LaunchSocket {
 public:
  using TextHandler = utils::Callback<void(const char* text, uint32_t length)>;

  LaunchSocket() = default;
  ~LaunchSocket();
  LaunchSocket(const LaunchSocket&) = delete;
  LaunchSocket& operator=(const LaunchSocket&) = delete;

  // Makes the folder (0700, ours) and listens on the socket (0600); false without a runtime
  // folder or when the folder is not ours alone.
  bool open();
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Takes the waiting connections: a peer of our user hands at most 255 bytes up to the first
  // NUL, and a text that is not empty goes to the handler. Never blocks for long.
  void poll(const TextHandler& handler);

  // True when the peer at the other end of the connected socket runs as uid.
  static bool peerIsUser(int fd, uid_t uid);

 private:
  void takeConnection(int connection, const TextHandler& handler);

  int fd_ = -1;
  char path_[256] = {};
};
