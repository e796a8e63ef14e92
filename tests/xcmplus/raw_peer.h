#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "xcmplus/frame_decoder.h"

// The byte-level side of a hand-written device on 127.0.0.1, for tests that script what the
// library's peer sends.
namespace raw_peer {

// A listening socket on 127.0.0.1 at a port the system picks, written to *port.
inline int listenOnLoopback(uint16_t* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return listener;
}

// Sends every byte unless the peer went.
inline void sendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

inline std::vector<uint8_t> frame(uint8_t kind, uint16_t id, uint32_t command, uint32_t value,
                                  const std::vector<uint8_t>& payload) {
  xcmplus::Frame f;
  f.kind = kind;
  f.requestId = id;
  f.command = command;
  f.value = value;
  std::vector<uint8_t> bytes;
  xcmplus::encodeFrame(bytes, f, payload.data(), static_cast<uint32_t>(payload.size()));
  return bytes;
}

// Reads until a whole frame is in; false when the peer closed first.
inline bool readFrame(int fd, xcmplus::FrameDecoder& decoder, xcmplus::Frame& out) {
  while (!decoder.next(out)) {
    uint8_t buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    decoder.feed(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace raw_peer
