#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/platform/counter.h"
#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"

// N live 1080p30 H.264 cameras at 4 Mbit/s, paced as they send: every picture's packets leave
// together at its time, the N streams spread over the frame interval. Ours: decodeFromRTP, the
// decoder, the frame transfer and the scheduler, with a display thread in the main thread's
// place at 60 Hz. Baseline: a bare libavcodec loop with one decode thread per stream, fed the
// same access units at the same times. Both count the pictures that come out within the window,
// those later than one frame interval after their last packet, the time from last packet to
// picture (median, p99) and the resident memory grown since before the streams opened.
namespace {

constexpr int STREAM_FRAMES = 90;           // looped
constexpr uint32_t TICKS_PER_FRAME = 3000;  // 30 frames/s at 90 kHz
constexpr auto FRAME_INTERVAL = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr auto WINDOW = std::chrono::seconds(8);
constexpr auto GRACE = std::chrono::milliseconds(300);  // for the last pictures to come out
constexpr auto DISPLAY_INTERVAL = std::chrono::microseconds(16667);

using Clock = std::chrono::steady_clock;

const streamgen::EncodedStream& camera() {
  static const streamgen::EncodedStream s = [] {
    streamgen::EncodeOptions o;
    o.width = 1920;
    o.height = 1080;
    o.frames = STREAM_FRAMES;
    o.gop = 30;
    o.noise = 24;
    o.encoderParams = "bitrate=4000:vbv-maxrate=4000:vbv-bufsize=4000";
    return streamgen::encode(o);
  }();
  return s;
}

// Packets of one pass over the stream, grouped by access unit.
const std::vector<std::vector<streamgen::Bytes>>& cameraPackets() {
  static const std::vector<std::vector<streamgen::Bytes>> units = [] {
    streamgen::PacketOptions po;
    po.ticksPerFrame = TICKS_PER_FRAME;
    po.firstSequence = 0;
    po.firstTimestamp = 0;
    std::vector<std::vector<streamgen::Bytes>> out(camera().accessUnits.size());
    for (streamgen::Packet& p : streamgen::packetise(camera().accessUnits, po)) out[p.accessUnit].push_back(std::move(p.bytes));
    return out;
  }();
  return units;
}

const std::vector<std::vector<uint8_t>>& cameraAnnexB() {
  static const std::vector<std::vector<uint8_t>> units = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const streamgen::AccessUnit& au : camera().accessUnits)
      out.push_back(streamgen::joinAnnexB(au, AV_INPUT_BUFFER_PADDING_SIZE));
    return out;
  }();
  return units;
}

double residentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What one stream's pictures did; written by its consumer, read after the run.
struct StreamRecord {
  explicit StreamRecord(size_t units) : lastPacket(units), latency(units) {
    for (auto& t : lastPacket) t.store(0);
    for (auto& l : latency) l.store(-1);
  }
  std::vector<std::atomic<uint64_t>> lastPacket;  // counter time of each unit's last packet
  std::vector<std::atomic<int64_t>> latency;      // counter ticks to its picture, -1: none
  std::atomic<uint64_t> sent{0};
};

struct Results {
  double framesPerStream = 0;  // per second
  uint64_t late = 0, missing = 0, starving = 0, keyRequests = 0;
  // Pictures decoded and dropped, by where: no free frame from the scheduler, refused by the
  // transfer otherwise, or scheduled and taken off the display queue unshown.
  uint64_t noFrame = 0, refused = 0, evicted = 0;
  double medianMs = 0, p99Ms = 0, rssMB = 0, cores = 0;
};

Results summarise(std::vector<std::unique_ptr<StreamRecord>>& records, double windowSeconds) {
  Results r;
  std::vector<int64_t> all;
  uint64_t frames = 0;
  const int64_t interval = static_cast<int64_t>(sys::msToCounter(1000)) / 30;
  for (auto& rec : records) {
    const uint64_t sent = rec->sent.load();
    for (uint64_t i = 0; i < sent; ++i) {
      const int64_t l = rec->latency[i].load();
      if (l < 0) {
        ++r.missing;
        continue;
      }
      ++frames;
      all.push_back(l);
      if (l > interval) ++r.late;
    }
  }
  r.framesPerStream = static_cast<double>(frames) / static_cast<double>(records.size()) / windowSeconds;
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    const double tick = 1000.0 / static_cast<double>(sys::PERFORMANCE_FREQUENCY);
    r.medianMs = static_cast<double>(all[all.size() / 2]) * tick;
    r.p99Ms = static_cast<double>(all[std::min(all.size() - 1, all.size() * 99 / 100)]) * tick;
  }
  return r;
}

void report(benchmark::State& state, const Results& r) {
  state.counters["fps_per_stream"] = r.framesPerStream;
  state.counters["late"] = static_cast<double>(r.late);
  state.counters["missing"] = static_cast<double>(r.missing);
  state.counters["starving"] = static_cast<double>(r.starving);
  state.counters["key_requests"] = static_cast<double>(r.keyRequests);
  state.counters["drop_no_frame"] = static_cast<double>(r.noFrame);
  state.counters["drop_refused"] = static_cast<double>(r.refused);
  state.counters["drop_evicted"] = static_cast<double>(r.evicted);
  state.counters["latency_median_ms"] = r.medianMs;
  state.counters["latency_p99_ms"] = r.p99Ms;
  state.counters["rss_mb"] = r.rssMB;
  state.counters["cores"] = r.cores;
}

// Calls send(stream, unit) for every stream at its time during the window: picture k of stream
// i at k frame intervals plus i/N of one. Returns the window's length in seconds.
template <typename Send>
double pace(size_t streams, Send send) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + WINDOW;
  for (uint64_t unit = 0;; ++unit) {
    for (size_t i = 0; i < streams; ++i) {
      const Clock::time_point at = start + unit * FRAME_INTERVAL + i * FRAME_INTERVAL / streams;
      if (at >= end) return std::chrono::duration<double>(WINDOW).count();
      std::this_thread::sleep_until(at);
      send(i, unit);
    }
  }
}

// Forwards to the scheduler and records when each picture reached it. A picture is matched to its
// unit by its arrival time, taken just after the unit's last packet went: the last unit sent by
// then, give or take 0.1 ms for the decoder's conversions between counter and wall clock (units
// of one stream go further apart even when the pacing catches up). Stream times would not do:
// the stream clock is anchored again when the decoder asks for a key frame, at start too.
class RecordingPool final : public video::VideoFramePool {
 public:
  RecordingPool(video::VideoFrameScheduler* s, StreamRecord* r) : s_(s), r_(r) {}

  void scheduleFrame(video::DecodedVideoFrame* f, uint32_t mode) override {
    const uint64_t now = sys::performanceCounter();
    const int64_t slack = static_cast<int64_t>(sys::PERFORMANCE_FREQUENCY / 10000);
    auto sentBy = [&](uint64_t u) {
      const uint64_t t = u < r_->lastPacket.size() ? r_->lastPacket[u].load() : 0;
      return t && static_cast<int64_t>(f->arrivalTime - t) >= -slack;
    };
    if (sentBy(next_)) {
      uint64_t unit = next_;
      while (sentBy(unit + 1)) ++unit;
      r_->latency[unit].store(static_cast<int64_t>(now - r_->lastPacket[unit].load()));
      next_ = unit + 1;
    }
    ++scheduled;
    s_->scheduleFrame(f, mode);
  }
  std::atomic<uint64_t> noFrame{0}, scheduled{0};

  void resetScheduler(bool keep) override { s_->resetScheduler(keep); }
  uint32_t returnFrames(video::DecodedVideoFrame* const* f, uint32_t n) override { return s_->returnFrames(f, n); }
  uint32_t invalidateExternalFrames(video::DecodedVideoFrame::ReleaseFunction fn, void* ctx) override {
    return s_->invalidateExternalFrames(fn, ctx);
  }
  video::DecodedVideoFrame* requestFrame(uint16_t w, uint16_t h) override {
    video::DecodedVideoFrame* f = s_->requestFrame(w, h);
    if (!f) ++noFrame;
    return f;
  }
  void returnFrame(video::DecodedVideoFrame* f) override { s_->returnFrame(f); }
  void getDisplayedFrameTime(uint64_t* out) override { s_->getDisplayedFrameTime(out); }
  bool isDisplayedFrame(const video::DecodedVideoFrame* f) override { return s_->isDisplayedFrame(f); }

 private:
  video::VideoFrameScheduler* s_;
  StreamRecord* r_;
  uint64_t next_ = 0;  // the first unit a picture may still match; decode thread only
};

// The decoder's transfer, counting the pictures it gives no frame for.
class CountingTransfer final : public video::DecoderFrameTransfer {
 public:
  explicit CountingTransfer(video::DecoderFrameTransfer* t) : t_(t) {}
  ~CountingTransfer() override { video::destroyDecoderFrameTransfer(t_); }
  video::DecodedVideoFrame* transferFrameData(const video::YUV420PPlanes& planes) override {
    video::DecodedVideoFrame* f = t_->transferFrameData(planes);
    if (!f) ++refused;
    return f;
  }
  void transferFrame(const video::YUV420PPlanes& planes, const video::TransferFrameDescription& d,
                     uint32_t mode) override {
    t_->transferFrame(planes, d, mode);
  }
  void update() override { t_->update(); }
  std::atomic<uint64_t> refused{0};  // with those the pool had no frame for

 private:
  video::DecoderFrameTransfer* t_;
};

// One camera session of ours: scheduler, transfer and decoder.
struct Session {
  Session(video::DecoderManager* manager, rhi::Device* device, gfx::TexturePool* textures, StreamRecord* record)
      : scheduler(textures),
        pool(&scheduler, record),
        transfer(video::createDecoderFrameTransfer(utils::defaultHeap(), device, &pool)) {
    decoder = video::DecoderPLXMMX::init(
        manager, &transfer, &pool,
        [](uint32_t code, void* ctx) {
          if (code == video::Decoder::Status_Starving) ++static_cast<Session*>(ctx)->starving;
          if (code == video::Decoder::Status_KeyFrameRequested) ++static_cast<Session*>(ctx)->keyRequests;
        },
        this);
  }
  ~Session() { video::destroyDecoder(decoder); }
  video::VideoFrameScheduler scheduler;
  RecordingPool pool;
  CountingTransfer transfer;
  video::Decoder* decoder;
  std::atomic<uint64_t> starving{0};
  std::atomic<uint64_t> keyRequests{0};  // beyond the one at start: pictures were lost
  uint64_t shown = 0;                    // display thread only
  std::vector<uint8_t> scratch;
};

Results runOurs(size_t streams) {
  const size_t units = static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(WINDOW).count() / 33 + 2);
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* textures = gfx::createTexturePool(utils::defaultHeap(), device, 0);
  // Textures are made as the streams need them, up to a few per stream.
  const uint32_t most = static_cast<uint32_t>(6 * streams + 8);
  const gfx::TextureBinDesc bins[] = {{1920, 1088, rhi::FORMAT_R8_UNORM, 1, 0, most, -1},
                                      {960, 544, rhi::FORMAT_R8G8_SNORM, 1, 0, most, -1}};
  textures->configureBins(bins, 2);
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), device, true, nullptr);
  const auto& packets = cameraPackets();
  const double rssBefore = residentMB();
  const double cpuBefore = processCpuSeconds();
  const Clock::time_point wallBefore = Clock::now();

  std::vector<std::unique_ptr<StreamRecord>> records;
  std::vector<std::unique_ptr<Session>> sessions;
  for (size_t i = 0; i < streams; ++i) {
    records.push_back(std::make_unique<StreamRecord>(units));
    sessions.push_back(std::make_unique<Session>(manager, device, textures, records.back().get()));
  }
  std::atomic<bool> done{false};
  std::thread display([&] {
    while (!done.load()) {
      const Clock::time_point next = Clock::now() + DISPLAY_INTERVAL;
      for (auto& s : sessions) {
        s->decoder->update();
        s->transfer.update();
        while (s->scheduler.advanceScheduler(sys::performanceCounter())) ++s->shown;
      }
      std::this_thread::sleep_until(next);
    }
  });
  const double window = pace(streams, [&](size_t i, uint64_t unit) {
    Session& s = *sessions[i];
    StreamRecord& r = *records[i];
    if (unit >= r.lastPacket.size()) return;
    const auto& group = packets[unit % STREAM_FRAMES];
    const uint64_t pass = unit / STREAM_FRAMES;
    uint16_t sequenceBase = 0;
    for (uint64_t u = 0; u < unit % STREAM_FRAMES; ++u) sequenceBase = static_cast<uint16_t>(sequenceBase + packets[u].size());
    size_t perPass = 0;
    for (const auto& g : packets) perPass += g.size();
    for (size_t p = 0; p < group.size(); ++p) {
      // Sequence numbers and timestamps continue from one pass to the next.
      s.scratch.assign(group[p].begin(), group[p].end());
      const uint16_t seq = static_cast<uint16_t>(sequenceBase + p + pass * perPass);
      const uint32_t ts = static_cast<uint32_t>(unit * TICKS_PER_FRAME);
      s.scratch[2] = static_cast<uint8_t>(seq >> 8);
      s.scratch[3] = static_cast<uint8_t>(seq);
      for (int b = 0; b < 4; ++b) s.scratch[4 + b] = static_cast<uint8_t>(ts >> (24 - 8 * b));
      if (p + 1 == group.size()) r.lastPacket[unit].store(sys::performanceCounter());
      s.decoder->decodeFromRTP(s.scratch.data(), static_cast<uint32_t>(s.scratch.size()), 0);
    }
    r.sent.store(unit + 1);
  });
  std::this_thread::sleep_for(GRACE);
  Results res = summarise(records, window);
  res.rssMB = residentMB() - rssBefore;
  res.cores = (processCpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - wallBefore).count();
  for (auto& s : sessions) {
    res.starving += s->starving.load();
    res.keyRequests += s->keyRequests.load() > 0 ? s->keyRequests.load() - 1 : 0;
  }
  done = true;
  display.join();
  for (auto& s : sessions) {
    res.noFrame += s->pool.noFrame.load();
    res.refused += s->transfer.refused.load() - s->pool.noFrame.load();
    // Scheduled, neither shown nor still queued (the one on display was counted when shown).
    const uint64_t kept = s->shown + s->scheduler.queuedFrameCount();
    res.evicted += s->pool.scheduled.load() > kept ? s->pool.scheduled.load() - kept : 0;
  }
  sessions.clear();
  video::destroyDecoderManager(manager);
  gfx::destroyTexturePool(textures);
  rhi::destroyDevice(device);
  return res;
}

// A bare libavcodec decoder on a thread of its own, fed access-unit numbers.
class BareDecoder {
 public:
  explicit BareDecoder(StreamRecord* record) : record_(record) {
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(c);
    ctx_->thread_count = 1;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx_, c, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~BareDecoder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
    avcodec_free_context(&ctx_);
  }
  void push(uint64_t unit) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(unit);
    }
    cv_.notify_one();
  }

 private:
  void run() {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    const auto& units = cameraAnnexB();
    for (;;) {
      uint64_t unit;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        unit = queue_.front();
        queue_.pop_front();
      }
      const auto& u = units[unit % STREAM_FRAMES];
      pkt->data = const_cast<uint8_t*>(u.data());
      pkt->size = static_cast<int>(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      pkt->pts = static_cast<int64_t>(unit);
      avcodec_send_packet(ctx_, pkt);
      while (avcodec_receive_frame(ctx_, f) == 0) {
        const uint64_t now = sys::performanceCounter();
        const uint64_t id = static_cast<uint64_t>(f->pts);
        if (id < record_->lastPacket.size())
          record_->latency[id].store(static_cast<int64_t>(now - record_->lastPacket[id].load()));
        av_frame_unref(f);
      }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
  }

  StreamRecord* record_;
  AVCodecContext* ctx_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<uint64_t> queue_;
  bool stop_ = false;
  std::thread thread_;
};

Results runBaseline(size_t streams) {
  const size_t units = static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(WINDOW).count() / 33 + 2);
  cameraAnnexB();
  const double rssBefore = residentMB();
  const double cpuBefore = processCpuSeconds();
  const Clock::time_point wallBefore = Clock::now();
  std::vector<std::unique_ptr<StreamRecord>> records;
  std::vector<std::unique_ptr<BareDecoder>> decoders;
  for (size_t i = 0; i < streams; ++i) {
    records.push_back(std::make_unique<StreamRecord>(units));
    decoders.push_back(std::make_unique<BareDecoder>(records.back().get()));
  }
  const double window = pace(streams, [&](size_t i, uint64_t unit) {
    StreamRecord& r = *records[i];
    if (unit >= r.lastPacket.size()) return;
    r.lastPacket[unit].store(sys::performanceCounter());
    decoders[i]->push(unit);
    r.sent.store(unit + 1);
  });
  std::this_thread::sleep_for(GRACE);
  Results res = summarise(records, window);
  res.rssMB = residentMB() - rssBefore;
  res.cores = (processCpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - wallBefore).count();
  decoders.clear();
  return res;
}

// Runs one measurement in a child process: the heap the runs before freed would otherwise
// serve this one's allocations and hide them from its resident figure.
template <typename Run>
Results isolated(Run run) {
  int fds[2];
  if (pipe(fds) != 0) return run();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return run();
  }
  if (pid == 0) {
    close(fds[0]);
    const Results r = run();
    const ssize_t written = write(fds[1], &r, sizeof(r));
    _exit(written == static_cast<ssize_t>(sizeof(r)) ? 0 : 1);
  }
  close(fds[1]);
  Results r;
  size_t got = 0;
  while (got < sizeof(r)) {
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof(r) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof(r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the measurement's process failed\n");
    std::abort();
  }
  return r;
}

void BM_LiveLatency(benchmark::State& state) {
  cameraPackets();
  Results r;
  for (auto _ : state) r = isolated([&] { return runOurs(static_cast<size_t>(state.range(0))); });
  report(state, r);
}

void BM_LiveStreams_Ours(benchmark::State& state) {
  cameraPackets();
  Results r;
  for (auto _ : state) r = isolated([&] { return runOurs(static_cast<size_t>(state.range(0))); });
  report(state, r);
}

void BM_LiveStreams_Baseline(benchmark::State& state) {
  cameraAnnexB();
  Results r;
  for (auto _ : state) r = isolated([&] { return runBaseline(static_cast<size_t>(state.range(0))); });
  report(state, r);
}

void streamCounts(benchmark::internal::Benchmark* b) {
  for (int n : {1, 8, 16, 25, 32}) b->Arg(n);
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_LiveLatency)->Apply(streamCounts);
BENCHMARK(BM_LiveStreams_Ours)->Apply(streamCounts);
BENCHMARK(BM_LiveStreams_Baseline)->Apply(streamCounts);

}  // namespace

// Runs the benchmarks, then prints Ours / Baseline of the frames and the resident memory at
// each stream count.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct RatioReporter : benchmark::ConsoleReporter {
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    struct Figures {
      double fps, rss, noFrame, refused, evicted;
    };
    std::map<int64_t, Figures> ours, baseline;  // by stream count
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const std::string name = r.run_name.function_name;
        auto counter = [&](const char* key) {
          const auto it = r.counters.find(key);
          return it == r.counters.end() ? 0.0 : it->second.value;
        };
        const Figures f{counter("fps_per_stream"), counter("rss_mb"), counter("drop_no_frame"),
                        counter("drop_refused"), counter("drop_evicted")};
        const int64_t n = std::stoll(r.run_name.args);
        if (name == "BM_LiveStreams_Ours") ours[n] = f;
        if (name == "BM_LiveStreams_Baseline") baseline[n] = f;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [n, o] : reporter.ours) {
    const auto it = reporter.baseline.find(n);
    if (it == reporter.baseline.end() || it->second.fps <= 0) continue;
    std::printf(
        "BM_LiveStreams_Ours / BM_LiveStreams_Baseline at %lld streams: frames %.3f, rss %.2f; ours dropped %.0f "
        "for want of a frame, %.0f refused by the transfer, %.0f evicted unshown\n",
        static_cast<long long>(n), o.fps / it->second.fps, it->second.rss > 0 ? o.rss / it->second.rss : 0.0, o.noFrame,
        o.refused, o.evicted);
  }
  benchmark::Shutdown();
  return 0;
}
