#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "xcmplus/frame_decoder.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmplus;
namespace p = xcmplus::protocol;

namespace {

constexpr uint32_t COMMAND = 0x00bc0c30;
constexpr uint32_t SENTINEL = 0xffffffff;

using raw_peer::frame;
using raw_peer::readFrame;
using raw_peer::sendAll;

// A device on 127.0.0.1 that closes its first connection while the login waits for its answer,
// then logs the second one on, answers each request and records the values of those it read.
class SecondLoginDevice {
 public:
  SecondLoginDevice() {
    listener_ = raw_peer::listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~SecondLoginDevice() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "xcm://live:live@127.0.0.1:" + std::to_string(port_); }
  std::set<uint32_t> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t receivedCount() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  void serve() {
    for (int connection = 0; connection < 2; ++connection) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      FrameDecoder decoder;
      Frame login;
      char preface[4];
      if (::recv(fd, preface, sizeof preface, MSG_WAITALL) == 4) {
        std::vector<uint8_t> hello(1 + p::NONCE_SIZE, 0);
        hello[0] = p::VERSION;
        sendAll(fd, frame(p::FRAME_MESSAGE, 0, p::CMD_HELLO, 0, hello));
        if (readFrame(fd, decoder, login) && connection == 1) {
          sendAll(fd, frame(p::FRAME_REPLY, 0, p::CMD_LOGIN, 0, {1}));
          Frame request;
          while (readFrame(fd, decoder, request)) {
            {
              std::lock_guard lock(mutex_);
              received_.insert(request.value);
            }
            sendAll(fd, frame(p::FRAME_REPLY, request.requestId, request.command, request.value, {}));
          }
        }
      }
      if (connection == 0) {
        // Requests pile up behind the unanswered login before the connection goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::set<uint32_t> received_;   // guarded by mutex_
};

// The values of the requests that ended, and of those that failed with the connection.
class Outcomes {
 public:
  static void callback(void* context, const XcmHeader& header, XcmInputStream&) {
    auto* self = static_cast<Outcomes*>(context);
    std::lock_guard lock(self->mutex_);
    ++self->ended_;
    if (header.errorCode == p::ERROR_CONNECTION) self->failed_.insert(header.sessionId);
    if (header.errorCode == 0 && header.sessionId == SENTINEL) self->sentinel_ = true;
    self->changed_.notify_all();
  }
  bool waitSentinel() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sentinel_; });
  }
  bool waitEnded(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_ >= count; });
  }
  std::set<uint32_t> failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t ended_ = 0;
  bool sentinel_ = false;
  std::set<uint32_t> failed_;
};

// Requests go out from one thread as fast as it can while the first connection fails in its
// login: each request either fails with that connection and never reaches the device, or goes
// out on the next connection and is answered; none is reported failed and still sent.
TEST(XcmClientReconnectTest, ARequestFailedWithItsConnectionIsNeverSentOnTheNext) {
  XcmClient::setConnectTimeout(3000);
  size_t failedTotal = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    SecondLoginDevice device;
    Outcomes outcomes;
    uint32_t sent = 0;
    {
      XcmClient client(device.url().c_str(), 0, 0);
      std::atomic<bool> stop{false};
      std::thread sender([&] {
        while (!stop.load() && sent < 200000) {
          client.sendRequest(5000, COMMAND, ++sent, 0, noPayload, &Outcomes::callback, &outcomes);
        }
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (device.receivedCount() < 8 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      stop = true;
      sender.join();
      // Answered after everything sent before it on the same connection was read.
      client.sendRequest(5000, COMMAND, SENTINEL, 0, noPayload, &Outcomes::callback, &outcomes);
      ASSERT_TRUE(outcomes.waitSentinel());
      ASSERT_TRUE(outcomes.waitEnded(sent + 1));
      client.disconnect();
    }
    const std::set<uint32_t> failed = outcomes.failed();
    const std::set<uint32_t> received = device.received();
    failedTotal += failed.size();
    size_t failedYetSent = 0;
    for (uint32_t value : failed) failedYetSent += received.count(value);
    EXPECT_EQ(failedYetSent, 0u) << "of " << failed.size() << " failed requests";
  }
  EXPECT_GT(failedTotal, 0u);   // the first connections did fail requests
}

}  // namespace
