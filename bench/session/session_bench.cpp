/*
 * Runs one set of simulated live cameras through two receiving paths and reports the pictures per
 * second each gets through. A simulator made on first use feeds both. In the first path the
 * benchmark's thread plays the main loop, running queued tasks, updating the sessions and looking
 * at the frame each one shows. In the second, client callbacks hand packets to stream objects that
 * join them into access units and queue these for a decoding thread per stream. Both wait a
 * bounded time for first pictures, then report how far a running count grew during the timed
 * iterations.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/frames_ratio_main.h"
#include "devicesim/simulator.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/decoder.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/rtp/rtp_video_client.h"
#include "video/session/mirt_video_session.h"
#include "xcmplus/xcm_input_stream.h"

// Sixteen live 1080p30 H.264 streams of the simulated installation, shown the way the video
// manager drives them, against the same packets decoded by bare libavcodec. Both sides take the
// streams live, so frames/s is what each keeps up with of the 480 pictures a second on offer.
namespace {

constexpr uint32_t STREAMS = 16;
constexpr uint32_t WIDTH = 1920, HEIGHT = 1080, FPS = 30;
constexpr int RUN_MS = 2000;   // one iteration: two seconds of streaming

// The simulated cameras, made once for the process (encoding the loop takes a while).
devicesim::Simulator& simulator() {
  // Made by the first caller and never deleted, so both benchmarks share it. A failed start is
  // printed and the object is returned all the same.
  static devicesim::Simulator* sim = [] {
    devicesim::SimulatorOptions o;
    o.cameras = STREAMS;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 60;
    o.profiles = {{devicesim::Codec::H264, WIDTH, HEIGHT, FPS}};
    o.encodeAtStart = true;
    auto* s = new devicesim::Simulator(o);
    std::string error;
    if (!s->start(&error)) std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return s;
  }();
  return *sim;
}

uint32_t ipv4Of(const std::string& dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// Takes the samples by value because it sorts them. The rank is p times the count, rounded down:
// of 4 samples p = 0.5 picks index 2, the upper of the middle pair. The cap keeps p = 1 inside the
// vector, and no samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Sessions over the device layer, the main loop played by the benchmark's thread.
void BM_SessionStreams_Ours(benchmark::State& state) {
  devicesim::Simulator& sim = simulator();
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                             sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  sys::setMainTaskQueue(queue);
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* pool = gfx::createTexturePool(utils::defaultHeap(), device, 0);
  // Textures for the 16 streams together: the frames a scheduler holds plus four more for each
  // stream.
  const uint32_t frames = STREAMS * (video::VideoFrameScheduler::NUM_FRAMES + 4);
  // The heights are for 1080 lines rounded up to H.264's 16-line macroblocks, 68 x 16 = 1088, and
  // half of that for the two-channel plane of half width.
  const gfx::TextureBinDesc bins[] = {{WIDTH, 1088, rhi::FORMAT_R8_UNORM, rhi::BIND_SHADER_RESOURCE, 0, frames, 0},
                                      {WIDTH / 2, 544, rhi::FORMAT_R8G8_SNORM, rhi::BIND_SHADER_RESOURCE, 0, frames, 0}};
  pool->configureBins(bins, 2);
  video::DeviceManager* devices = video::createDeviceManager(utils::defaultHeap(), queue, nullptr, 200);
  video::DecoderManager* decoders = video::createDecoderManager(utils::defaultHeap(), device, true, nullptr);
  std::vector<video::Device*> cameras;
  for (uint32_t i = 0; i < STREAMS; ++i) {
    const devicesim::DeviceInfo info = sim.device(i);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "live");
    std::snprintf(access.password, sizeof access.password, "live");
    video::DeviceDesc desc;
    // Ids run from 1 to 16 in this byte, so the cameras stay distinct.
    desc.deviceId.bytes[7] = static_cast<uint8_t>(i + 1);
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    video::Device* camera = devices->createDevice(desc);
    camera->setPermissions(~0u, ~0u);
    devices->addDevice(camera);
    cameras.push_back(camera);
  }
  // This thread is the main loop, so it has to run the queued tasks itself while it waits. After
  // 4000 rounds of 5 ms, at least 20 seconds, it goes on even if a camera is not ready.
  for (int i = 0; i < 4000 && std::any_of(cameras.begin(), cameras.end(), [](video::Device* c) {
                                return c->getState() != video::DS_Ready;
                              }); ++i) {
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    sys::sleepMs(5);
  }
  video::VideoManagerServices services;
  services.heap = utils::defaultHeap();
  services.device = device;
  services.texturePool = pool;
  services.decoderManager = decoders;
  services.deviceManager = devices;
  // Sized once and never grown, so the element addresses given to the sessions stay valid.
  std::vector<video::StreamSetting> settings(STREAMS);
  std::vector<video::MirtVideoSession*> sessions;
  const video::StreamMode mode{video::StreamMode::Mode_2, 1.0f, 0};
  for (uint32_t i = 0; i < STREAMS; ++i) {
    settings[i].camera = cameras[i];
    settings[i].streamNumber = 1;
    video::MirtVideoSession* s = video::MirtVideoSession::create(services, settings[i], mode);
    s->setStreamSetting(&settings[i]);
    s->changeStreamSetting(0, mode);
    sessions.push_back(s);
  }
  // ~0 stands for a stream that has shown nothing yet; the warm-up loop counts these.
  std::vector<uint64_t> lastId(STREAMS, ~0ull);
  std::vector<double> latencyMs;
  // Pictures through the schedulers: their own count of forward steps.
  auto scheduled = [&] {
    uint64_t n = 0;
    for (video::MirtVideoSession* s : sessions) {
      video::FrameStatistics stats{};
      s->scheduler().getFrameStatistics(&stats);
      n += stats.framesCounted;
    }
    return n;
  };
  // One main-loop pass: tasks, every session's update, then what each now shows.
  auto pass = [&](bool count) {
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    const uint64_t now = sys::performanceCounter();
    for (uint32_t i = 0; i < STREAMS; ++i) {
      sessions[i]->update(nullptr, now);
      const video::DecodedVideoFrame* f = sessions[i]->getCurrentFrame();
      // Passes come about every millisecond and pictures about every 33, so most passes find the
      // same picture again and must not count it twice.
      if (!f || f->id == lastId[i]) continue;
      lastId[i] = f->id;
      if (!count) continue;
      // Comparing before subtracting keeps a picture due at or before its arrival from giving a
      // negative or wrapped difference; it counts as 0 ms.
      if (f->displayTime > f->arrivalTime) {
        latencyMs.push_back(static_cast<double>(f->displayTime - f->arrivalTime) * 1000.0 /
                            static_cast<double>(sys::performanceFrequency()));
      } else {
        latencyMs.push_back(0);
      }
    }
  };
  // Warm up: codecs open, every stream showing.
  for (int i = 0; i < 3000 && std::count(lastId.begin(), lastId.end(), ~0ull) > 0; ++i) {
    pass(false);
    sys::sleepMs(1);
  }
  // The schedulers have been counting since the warm-up, so the rate is taken from the difference.
  const uint64_t before = scheduled();
  for (auto _ : state) {
    const uint64_t end = sys::performanceCounter() + sys::msToCounter(RUN_MS);
    while (sys::performanceCounter() < end) {
      pass(true);
      sys::sleepMs(1);
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(scheduled() - before), benchmark::Counter::kIsRate);
  state.counters["latency_median_ms"] = percentile(latencyMs, 0.5);
  state.counters["latency_p99_ms"] = percentile(latencyMs, 0.99);
  // Torn down in the reverse order of creation, so what the sessions were given outlives them; the
  // main queue pointer is cleared before the queue is destroyed.
  for (video::MirtVideoSession* s : sessions) {
    s->stop();
    video::MirtVideoSession::destroy(s);
  }
  video::destroyDecoderManager(decoders);
  video::destroyDeviceManager(devices);
  gfx::destroyTexturePool(pool);
  rhi::destroyDevice(device);
  sys::setMainTaskQueue(nullptr);
  sys::destroyTaskQueueManaged(queue);
}

// One stream's RTP packets to Annex-B access units (single NAL units, STAP-A, FU-A) and a
// libavcodec decoder on a thread of its own.
class BareStream {
 public:
  BareStream() : thread_([this] { run(); }) {}
  ~BareStream() {
    {
      // Setting the flag under the lock keeps it from falling between the thread's check and its
      // sleep, where the wake-up would be lost. Units still queued are dropped, since run tests
      // stop_ first.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // The context must be the BareStream given at registration, and it must outlive that
  // registration.
  static void onPacket(void* context, const uint8_t* p, uint32_t n) { static_cast<BareStream*>(context)->packet(p, n); }
  std::atomic<uint64_t> decoded{0};

 private:
  void packet(const uint8_t* p, uint32_t n) {
    // Needs the 12-byte RTP header and at least one payload byte; the mask removes the marker bit
    // from the payload type. The payload is taken to start at byte 12, so packets must carry no
    // CSRC list or header extension.
    if (n < 13 || (p[1] & 0x7f) != 35) return;
    const uint8_t* payload = p + 12;
    const uint32_t size = n - 12;
    const uint8_t type = payload[0] & 0x1f;
    static const uint8_t start[4] = {0, 0, 0, 1};
    if (type >= 1 && type <= 23) {
      unit_.insert(unit_.end(), start, start + 4);
      unit_.insert(unit_.end(), payload, payload + size);
    } else if (type == 24) {
      // Skips the aggregate's own header byte, then reads pairs of a 16-bit big-endian length and
      // a NAL unit. A length reaching past the payload ends the loop and keeps the units already
      // copied.
      for (uint32_t at = 1; at + 2 <= size;) {
        const uint32_t length = uint32_t{payload[at]} << 8 | payload[at + 1];
        at += 2;
        if (at + length > size) break;
        unit_.insert(unit_.end(), start, start + 4);
        unit_.insert(unit_.end(), payload + at, payload + at + length);
        at += length;
      }
    } else if (type == 28 && size > 2) {
      // The first fragment rebuilds the NAL header from the top three bits of one byte and the
      // type in the next: 0x7C, 0x85 gives 0x65. Later fragments are appended without a start
      // code, continuing the same unit.
      if (payload[1] & 0x80) {
        unit_.insert(unit_.end(), start, start + 4);
        unit_.push_back(static_cast<uint8_t>((payload[0] & 0xe0) | (payload[1] & 0x1f)));
      }
      unit_.insert(unit_.end(), payload + 2, payload + size);
    }
    // The marker bit is set on the last packet of a picture, so the bytes gathered so far form one
    // access unit.
    if (p[1] & 0x80) {
      {
        std::lock_guard lock(mutex_);
        units_.push_back(std::move(unit_));
      }
      // A moved-from vector has no specified contents, so it is emptied before the next packet
      // appends to it.
      unit_.clear();
      wake_.notify_one();
    }
  }
  void run() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (;;) {
      std::vector<uint8_t> unit;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !units_.empty(); });
        if (stop_) break;
        // Moved out under the lock so that decoding runs without it and the receiving thread is
        // not held up.
        unit = std::move(units_.front());
        units_.pop_front();
      }
      // libavcodec may read beyond the data, so zeroed padding is added and left out of the
      // packet's size. Resizing can move the buffer, so the pointer is taken afterwards.
      unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE);
      pkt->data = unit.data();
      pkt->size = static_cast<int>(unit.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) decoded.fetch_add(1);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }

  std::vector<uint8_t> unit_;   // receive thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<uint8_t>> units_;   // guarded by mutex_
  bool stop_ = false;                        // guarded by mutex_
  // Declared last because the thread starts in the constructor and uses the members above at once.
  std::thread thread_;
};

// Ignores the reply to a connect, so a stream that fails to connect shows up here only as one
// whose decoded count stays 0.
struct Completion {
  static void callback(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}
};

// The same live packets, each stream decoded by a bare libavcodec loop with one thread.
void BM_SessionStreams_Baseline(benchmark::State& state) {
  devicesim::Simulator& sim = simulator();
  // Declared before the clients, so the clients are destroyed first and the callback targets
  // outlive them. The pointers also keep each stream's address fixed while the vector grows.
  std::vector<std::unique_ptr<BareStream>> streams;
  std::vector<std::unique_ptr<xcmplus::RtpVideoClient>> clients;
  for (uint32_t i = 0; i < STREAMS; ++i) {
    streams.push_back(std::make_unique<BareStream>());
    clients.push_back(std::make_unique<xcmplus::RtpVideoClient>(sim.url(i, "live", "live", false).c_str(), 1));
    clients.back()->registerReceiverCallback(&BareStream::onPacket, streams.back().get());
    clients.back()->connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &Completion::callback, nullptr);
  }
  auto total = [&] {
    uint64_t n = 0;
    for (auto& s : streams) n += s->decoded.load();
    return n;
  };
  for (int i = 0; i < 3000 && std::any_of(streams.begin(), streams.end(), [](auto& s) { return s->decoded == 0; }); ++i) {
    sys::sleepMs(1);
  }
  const uint64_t before = total();
  // The timed thread only sleeps; receiving and decoding go on in other threads, and the
  // difference in their count gives the rate.
  for (auto _ : state) sys::sleepMs(RUN_MS);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(total() - before), benchmark::Counter::kIsRate);
  for (auto& c : clients) {
    c->registerReceiverCallback(nullptr, nullptr);
    c->disconnect();
  }
}

// Wall time is the right base because the benchmark's own thread mostly sleeps, so its CPU time
// would inflate the rate. Three iterations make about six seconds of streaming.
BENCHMARK(BM_SessionStreams_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionStreams_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The string repeats the two function names, so renaming a benchmark means changing it here too.
  return bench::runWithFramesRatio(argc, argv, "BM_SessionStreams_Ours / BM_SessionStreams_Baseline");
}
