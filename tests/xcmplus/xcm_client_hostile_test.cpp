#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "recorder.h"
#include "xcmplus/frame_decoder.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmplus;
namespace p = xcmplus::protocol;

namespace {

// A device on 127.0.0.1 that logs the client on and then plays a script on the connection: it
// reads one request and answers it with whatever bytes the script writes.
class ScriptedDevice {
 public:
  using Script = std::function<void(int fd, const Frame& request)>;

  explicit ScriptedDevice(Script script) : script_(std::move(script)) {
    listener_ = raw_peer::listenOnLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedDevice() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "xcm://live:live@127.0.0.1:" + std::to_string(port_); }

  static void send(int fd, const std::vector<uint8_t>& bytes) { raw_peer::sendAll(fd, bytes); }
  static std::vector<uint8_t> frame(uint8_t kind, uint16_t id, uint32_t command, const std::vector<uint8_t>& payload) {
    return raw_peer::frame(kind, id, command, 0, payload);
  }

 private:
  void serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char preface[4];
    if (::recv(fd, preface, sizeof preface, MSG_WAITALL) == 4) {
      std::vector<uint8_t> hello(1 + p::NONCE_SIZE, 0);
      hello[0] = p::VERSION;
      send(fd, frame(p::FRAME_MESSAGE, 0, p::CMD_HELLO, hello));
      FrameDecoder decoder;
      Frame login, request;
      if (raw_peer::readFrame(fd, decoder, login)) {
        send(fd, frame(p::FRAME_REPLY, 0, p::CMD_LOGIN, {1}));
        if (raw_peer::readFrame(fd, decoder, request)) script_(fd, request);
      }
    }
    // The script decides whether the connection stays; it ends with the test.
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
  }

  Script script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

constexpr uint32_t COMMAND = 0x00bc0c30;

struct HostileCase {
  const char* name;
  ScriptedDevice::Script script;
  uint32_t error;           // of the request's one callback
  bool connectionLost;
};

// One request per case; its single answer tells what the library made of the device's bytes.
TEST(XcmClientHostileTest, OddAnswersEndTheRequestOnceAndBrokenStreamsTheConnection) {
  XcmClient::setConnectTimeout(2000);
  auto closeAfter = [](std::vector<uint8_t> bytes) {
    return [bytes](int fd, const Frame&) {
      ScriptedDevice::send(fd, bytes);
      ::shutdown(fd, SHUT_RDWR);
    };
  };
  auto reply = [](const Frame& request, const std::vector<uint8_t>& payload) {
    return ScriptedDevice::frame(p::FRAME_REPLY, request.requestId, request.command, payload);
  };
  const HostileCase cases[] = {
      {"a length past the end, then closed",
       [&](int fd, const Frame& request) {
         std::vector<uint8_t> bytes = reply(request, {1, 2, 3, 4, 5, 6});
         bytes[3] += 100;
         closeAfter(bytes)(fd, request);
       },
       p::ERROR_CONNECTION, true},
      {"a length below the header",
       [&](int fd, const Frame&) { ScriptedDevice::send(fd, {0, 0, 0, 3, 2, 0, 0, 1}); },
       p::ERROR_CONNECTION, true},
      {"a length past the limit",
       [&](int fd, const Frame&) { ScriptedDevice::send(fd, {0x7f, 0xff, 0xff, 0xff, 2, 0}); },
       p::ERROR_CONNECTION, true},
      {"closed inside the header",
       [&](int fd, const Frame& request) {
         std::vector<uint8_t> bytes = reply(request, {1, 2, 3, 4, 5, 6});
         bytes.resize(10);
         closeAfter(bytes)(fd, request);
       },
       p::ERROR_CONNECTION, true},
      {"an unknown kind and a reply of no request before the answer",
       [&](int fd, const Frame& request) {
         std::vector<uint8_t> bytes = ScriptedDevice::frame(9, request.requestId, request.command, {7});
         std::vector<uint8_t> stray = ScriptedDevice::frame(p::FRAME_REPLY, request.requestId + 1, request.command, {8});
         std::vector<uint8_t> answer = reply(request, {1, 2, 3, 4, 5, 6});
         bytes.insert(bytes.end(), stray.begin(), stray.end());
         bytes.insert(bytes.end(), answer.begin(), answer.end());
         // The same answer twice: the second finds no request.
         bytes.insert(bytes.end(), answer.begin(), answer.end());
         ScriptedDevice::send(fd, bytes);
       },
       0, false},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice device(c.script);
    Recorder messages, answers;
    {
      XcmClient client(device.url().c_str(), 0, 0);
      client.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
      client.sendRequest(3000, COMMAND, noPayload, &Recorder::callback, &answers);
      ASSERT_TRUE(answers.waitFor(1));
      if (c.connectionLost) {
        EXPECT_TRUE(messages.waitForCommand(p::MSG_CONNECTION_LOST));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(client.isConnected(), !c.connectionLost);
      client.unsubscribeMessageCallback(&Recorder::callback, &messages);
      client.disconnect();
    }
    std::vector<Recorded> calls = answers.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header.errorCode, c.error);
    if (c.error == 0) {
      EXPECT_EQ(calls[0].payload, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }
  }
}

}  // namespace
