// Request round trips of the protocol library against the simulated device, beside a bare
// blocking TCP ping-pong of the same frame sizes; and RTP packets received per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devicesim/simulator.h"
#include "xcmplus/frame_decoder.h"
#include "xcmplus/login_proof.h"
#include "xcmplus/rtp_streamer.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace {

constexpr uint32_t MAC_READ = 0x00bc0c30;
constexpr size_t REQUEST_SIZE = 4 + xcmplus::FRAME_HEADER_SIZE;
constexpr size_t REPLY_SIZE = 4 + xcmplus::FRAME_HEADER_SIZE + 6;

devicesim::Simulator& simulator() {
  static devicesim::Simulator* sim = [] {
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    auto* s = new devicesim::Simulator(o);
    s->start(nullptr);
    return s;
  }();
  return *sim;
}

struct RoundTrips {
  std::atomic<uint64_t> done{0};
  static void onReply(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
    auto* self = static_cast<RoundTrips*>(context);
    self->done.fetch_add(1, std::memory_order_release);
    self->done.notify_one();
  }
};

// Each reply sends the next request from its callback, keeping `depth` requests in flight.
struct Pipeline {
  xcmplus::XcmClient* client;
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::atomic<int> inFlight{0};
  static void onReply(void* context, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
    auto* self = static_cast<Pipeline*>(context);
    self->done.fetch_add(1, std::memory_order_release);
    if (!self->stop.load(std::memory_order_relaxed)) {
      self->client->sendRequest(0, MAC_READ, xcmplus::noPayload, &Pipeline::onReply, self);
    } else {
      self->inFlight.fetch_sub(1);
    }
  }
};

void BM_RequestRoundTrip_Ours(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  xcmplus::XcmClient client(simulator().url(0, "live", "live", false).c_str(), 0, 0);
  RoundTrips opened;
  client.sendRequest(0, MAC_READ, xcmplus::noPayload, &RoundTrips::onReply, &opened);
  opened.done.wait(0);
  Pipeline pipeline;
  pipeline.client = &client;
  pipeline.inFlight = depth;
  for (int i = 0; i < depth; ++i) {
    client.sendRequest(0, MAC_READ, xcmplus::noPayload, &Pipeline::onReply, &pipeline);
  }
  uint64_t start = pipeline.done.load();
  for (auto _ : state) {
    uint64_t target = pipeline.done.load() + 100;
    while (pipeline.done.load(std::memory_order_acquire) < target) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  uint64_t trips = pipeline.done.load() - start;
  pipeline.stop = true;
  while (pipeline.inFlight.load() > 0) {
    std::this_thread::yield();
  }
  state.SetItemsProcessed(static_cast<int64_t>(trips));
}
BENCHMARK(BM_RequestRoundTrip_Ours)->Arg(1)->Arg(8)->UseRealTime();

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A bare blocking echo of the same sizes: 28-byte request, 34-byte reply, on 127.0.0.1.
void BM_RequestRoundTrip_Baseline(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  socklen_t length = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  std::thread server([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t request[REQUEST_SIZE];
    uint8_t reply[REPLY_SIZE] = {};
    while (readAll(fd, request, sizeof request)) {
      ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
    }
    ::close(fd);
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint8_t request[REQUEST_SIZE] = {};
  uint8_t reply[REPLY_SIZE];
  for (int i = 0; i < depth; ++i) {
    ::send(fd, request, sizeof request, MSG_NOSIGNAL);
  }
  for (auto _ : state) {
    readAll(fd, reply, sizeof reply);
    ::send(fd, request, sizeof request, MSG_NOSIGNAL);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, reply, sizeof reply, 0) > 0) {
  }
  ::close(fd);
  server.join();
  ::close(listener);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RequestRoundTrip_Baseline)->Arg(1)->Arg(8)->UseRealTime();

// A device that accepts one video connection and then sends RTP datagrams as fast as it can.
class FloodingDevice {
 public:
  FloodingDevice() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t length = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FloodingDevice() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void send(int fd, const xcmplus::Frame& f, const void* payload, size_t size) {
    std::vector<uint8_t> bytes;
    xcmplus::encodeFrame(bytes, f, payload, static_cast<uint32_t>(size));
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  bool nextFrame(int fd, xcmplus::FrameDecoder& decoder, xcmplus::Frame& frame) {
    while (!decoder.next(frame)) {
      uint8_t buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      decoder.feed(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  void serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    uint8_t preface[4];
    readAll(fd, preface, 4);
    xcmplus::Frame hello;
    hello.kind = xcmplus::protocol::FRAME_MESSAGE;
    hello.command = xcmplus::protocol::CMD_HELLO;
    uint8_t nonce[17] = {1};
    send(fd, hello, nonce, sizeof nonce);
    xcmplus::FrameDecoder decoder;
    xcmplus::Frame frame;
    uint16_t udpPort = 0;
    while (nextFrame(fd, decoder, frame)) {
      xcmplus::Frame reply;
      reply.kind = xcmplus::protocol::FRAME_REPLY;
      reply.command = frame.command;
      reply.requestId = frame.requestId;
      if (frame.command == xcmplus::protocol::CMD_LOGIN) {
        uint8_t level = 3;
        send(fd, reply, &level, 1);
      } else if (frame.command == xcmplus::protocol::CMD_VIDEO_CONNECT) {
        xcmplus::XcmInputStream in(frame.payload, frame.payloadSize);
        in.skip(26);
        udpPort = in.readU16();
        reply.status = 1;
        reply.value = 1;
        uint8_t port[2] = {0, 9};
        send(fd, reply, port, 2);
        break;
      }
    }
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(udpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t packet[1200] = {0x80, 35};
    uint16_t seq = 0;
    while (!stop_) {
      packet[2] = static_cast<uint8_t>(seq >> 8);
      packet[3] = static_cast<uint8_t>(seq++);
      ::sendto(udp, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(udp);
    ::close(fd);
  }

  int listener_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct PacketCount {
  std::atomic<uint64_t> packets{0};
  static void onPacket(void* context, const uint8_t*, uint32_t) {
    static_cast<PacketCount*>(context)->packets.fetch_add(1, std::memory_order_relaxed);
  }
};

void BM_RtpReceive_Ours(benchmark::State& state) {
  FloodingDevice device;
  std::string url = "xcm://live:live@127.0.0.1:" + std::to_string(device.port());
  xcmplus::RtpStreamer streamer(url.c_str(), 1);
  PacketCount count;
  streamer.registerReceiverCallback(&PacketCount::onPacket, &count);
  RoundTrips connected;
  streamer.connectVideo(0, 0x01000402, 704, 0, 0, &RoundTrips::onReply, &connected);
  connected.done.wait(0);
  while (count.packets.load() == 0) {
    std::this_thread::yield();
  }
  uint64_t start = count.packets.load();
  for (auto _ : state) {
    uint64_t target = count.packets.load() + 1000;
    while (count.packets.load(std::memory_order_relaxed) < target) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  uint64_t received = count.packets.load() - start;
  streamer.registerReceiverCallback(nullptr, nullptr);
  state.SetItemsProcessed(static_cast<int64_t>(received));
  state.counters["packets_per_second"] =
      benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RtpReceive_Ours)->UseRealTime()->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
