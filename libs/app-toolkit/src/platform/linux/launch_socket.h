#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/utils/callback.h"

// The running instance's end of the launch hand-off: a listening Unix stream socket in the
// user's runtime folder that takes one message per connection from processes of the same user.
// Main thread only; owned by the window, which polls it once per frame.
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
  // Takes the waiting connections: the text of every well-formed message from a peer of our
  // user goes to the handler, the empty one too. Never blocks for long.
  void poll(const TextHandler& handler);

  // Reads one message from a connected socket into text (NUL-terminated) and its length: false,
  // with nothing read beyond one message's size, when the peer is not of our user, the bytes are
  // no well-formed message (app/platform/launch_channel.h) or the message is not whole by the
  // deadline (performance counter).
  static bool readMessage(int connection, uint64_t deadline, char (&text)[256], uint32_t* length);
  // True when the peer at the other end of the connected socket runs as uid.
  static bool peerIsUser(int fd, uid_t uid);

 private:
  int fd_ = -1;
  char path_[256] = {};
};
