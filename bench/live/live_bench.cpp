#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
// decoder, the frame transfer and the scheduler, set up as the session screen's panes set them up
// (one device and one texture pool with the application's bins for the wall), with a display
// thread in the main thread's place that updates each session and advances its scheduler once
// per 60 Hz tick. Baseline: a bare libavcodec loop with one decode thread per stream and
// AV_CODEC_FLAG_LOW_DELAY, fed the same access units at the same times. Both count the pictures
// that come out within the window, those more than a frame interval past the median latency
// (late), the time from last packet to picture (median, p99), the processor time used, the
// threads' wakes per picture, the resident memory grown since before the streams opened, the
// processor time per picture of the thread feeding the streams (ours: the receive path), and
// the cores the rest of the machine used meanwhile, and the load at the end. Each stream count runs
// ours and then the baseline, each in a process of its own; --rounds=N runs N such pairs, the
// baseline first in every other one. Both sides have their decoders set up before the
// streams start: the streams begin a camera's connection set-up after that (the session's requests
// and replies before the first packet), in which our sources' decode threads open their decoders
// as they do for a camera, and the bare loop has opened its own in its constructor.
namespace {

constexpr int STREAM_FRAMES = 90;           // looped
constexpr uint32_t TICKS_PER_FRAME = 3000;  // 30 frames/s at 90 kHz
constexpr auto FRAME_INTERVAL = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr auto WINDOW = std::chrono::seconds(8);
constexpr auto GRACE = std::chrono::milliseconds(300);  // for the last pictures to come out
constexpr auto DISPLAY_INTERVAL = std::chrono::microseconds(16667);
constexpr auto CONNECTION_SETUP = std::chrono::milliseconds(250);  // from the decoders to the first packet
constexpr uint32_t LARGEST_TEXTURE_SIDE = 16384;  // the application's render system reports this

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

// Access units a stream sends in a window (and one more), looped over the camera's.
size_t windowUnits() {
  return static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(WINDOW).count() / 33 + 2);
}

// The packets of every unit of a window, grouped by access unit, their sequence numbers and
// timestamps continuing from one pass over the stream to the next: made before the streams
// start, so that the thread feeding ours hands over each packet as it lies in a receive buffer,
// as the baseline is handed its access units, rather than copying and patching it.
const std::vector<std::vector<streamgen::Bytes>>& cameraPackets() {
  static const std::vector<std::vector<streamgen::Bytes>> units = [] {
    streamgen::PacketOptions po;
    po.ticksPerFrame = TICKS_PER_FRAME;
    po.firstSequence = 0;
    po.firstTimestamp = 0;
    std::vector<std::vector<streamgen::Bytes>> pass(camera().accessUnits.size());
    for (streamgen::Packet& p : streamgen::packetise(camera().accessUnits, po)) pass[p.accessUnit].push_back(std::move(p.bytes));
    std::vector<std::vector<streamgen::Bytes>> out;
    uint16_t sequence = 0;
    for (size_t unit = 0; unit < windowUnits(); ++unit) {
      out.push_back(pass[unit % STREAM_FRAMES]);
      const uint32_t ts = static_cast<uint32_t>(unit * TICKS_PER_FRAME);
      for (streamgen::Bytes& packet : out.back()) {
        packet[2] = static_cast<uint8_t>(sequence >> 8);
        packet[3] = static_cast<uint8_t>(sequence);
        ++sequence;
        for (int b = 0; b < 4; ++b) packet[4 + b] = static_cast<uint8_t>(ts >> (24 - 8 * b));
      }
    }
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
  uint64_t pictures = 0, late = 0, missing = 0, starving = 0, keyRequests = 0;
  // Pictures decoded and dropped, by where: no free frame from the scheduler, refused by the
  // transfer otherwise, or scheduled and taken off the display queue unshown.
  uint64_t noFrame = 0, refused = 0, evicted = 0;
  double medianMs = 0, p99Ms = 0, rssMB = 0, cores = 0;
  double wakesPerPicture = 0;  // the process's voluntary context switches
  double feedUs = 0;           // processor time of the thread feeding the streams, per picture
  double otherCores = 0;       // the machine's busy cores not counting this process
};

// Busy and total processor time of the machine, in clock ticks.
struct MachineTime {
  uint64_t busy = 0, total = 0;
};

MachineTime machineTime() {
  MachineTime t;
  if (FILE* f = std::fopen("/proc/stat", "r")) {
    unsigned long long v[8] = {};
    if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7]) == 8) {
      for (int i = 0; i < 8; ++i) t.total += v[i];
      t.busy = t.total - v[3] - v[4];  // less idle and waiting for input/output
    }
    std::fclose(f);
  }
  return t;
}

long voluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

// What the process and the machine used from the start of a measurement to its end.
class Usage {
 public:
  Usage() : cpu_(processCpuSeconds()), wall_(Clock::now()), machine_(machineTime()), switches_(voluntarySwitches()) {}
  void finish(Results* r) const {
    const double wall = std::chrono::duration<double>(Clock::now() - wall_).count();
    const double cpu = processCpuSeconds() - cpu_;
    const MachineTime m = machineTime();
    const double machineBusy = static_cast<double>(m.busy - machine_.busy) / static_cast<double>(sysconf(_SC_CLK_TCK));
    r->cores = cpu / wall;
    r->otherCores = std::max(0.0, machineBusy - cpu) / wall;
    r->wakesPerPicture =
        r->pictures ? static_cast<double>(voluntarySwitches() - switches_) / static_cast<double>(r->pictures) : 0;
  }

 private:
  double cpu_;
  Clock::time_point wall_;
  MachineTime machine_;
  long switches_;
};

Results summarise(std::vector<std::unique_ptr<StreamRecord>>& records, double windowSeconds) {
  Results r;
  std::vector<int64_t> all;
  for (auto& rec : records) {
    const uint64_t sent = rec->sent.load();
    for (uint64_t i = 0; i < sent; ++i) {
      const int64_t l = rec->latency[i].load();
      if (l < 0) {
        ++r.missing;
        continue;
      }
      all.push_back(l);
    }
  }
  r.pictures = all.size();
  r.framesPerStream = static_cast<double>(all.size()) / static_cast<double>(records.size()) / windowSeconds;
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    const int64_t median = all[all.size() / 2];
    const int64_t lateAfter = median + static_cast<int64_t>(sys::msToCounter(1000)) / 30;
    r.late = static_cast<uint64_t>(all.end() - std::upper_bound(all.begin(), all.end(), lateAfter));
    const double tick = 1000.0 / static_cast<double>(sys::PERFORMANCE_FREQUENCY);
    r.medianMs = static_cast<double>(median) * tick;
    r.p99Ms = static_cast<double>(all[std::min(all.size() - 1, all.size() * 99 / 100)]) * tick;
  }
  return r;
}

void report(benchmark::State& state, const Results& r) {
  state.counters["fps_per_stream"] = r.framesPerStream;
  state.counters["pictures"] = static_cast<double>(r.pictures);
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
  state.counters["wakes_per_picture"] = r.wakesPerPicture;
  state.counters["other_cores"] = r.otherCores;
  state.counters["feed_us_per_picture"] = r.feedUs;
}

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Calls send(stream, unit) for every stream at its time during the window: picture k of stream
// i at k frame intervals plus i/N of one. Returns the window's length in seconds; feedSeconds:
// the processor time the calling thread spent meanwhile (for ours, the receive path's).
template <typename Send>
double pace(size_t streams, Send send, double* feedSeconds) {
  const double cpuStart = threadCpuSeconds();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + WINDOW;
  for (uint64_t unit = 0;; ++unit) {
    for (size_t i = 0; i < streams; ++i) {
      const Clock::time_point at = start + unit * FRAME_INTERVAL + i * FRAME_INTERVAL / streams;
      if (at >= end) {
        *feedSeconds = threadCpuSeconds() - cpuStart;
        return std::chrono::duration<double>(WINDOW).count();
      }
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
};

Results runOurs(size_t streams) {
  const size_t units = windowUnits();
  // As the application's services set them up for every pane: the processor device, one texture
  // pool with the application's bins (the render system's largest side, no NV12 render targets),
  // and the decoder manager without the software-only option.
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* textures = gfx::createTexturePool(utils::defaultHeap(), device, 1);
  gfx::TextureBinDesc bins[gfx::TexturePool::MAX_NUM_BINS];
  textures->configureBins(bins, gfx::applicationTextureBins(bins, LARGEST_TEXTURE_SIDE, false));
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), device, false, nullptr);
  const auto& packets = cameraPackets();
  const double rssBefore = residentMB();
  const Usage usage;

  std::vector<std::unique_ptr<StreamRecord>> records;
  std::vector<std::unique_ptr<Session>> sessions;
  for (size_t i = 0; i < streams; ++i) {
    records.push_back(std::make_unique<StreamRecord>(units));
    sessions.push_back(std::make_unique<Session>(manager, device, textures, records.back().get()));
  }
  std::atomic<bool> done{false};
  // A session's update per tick: the feed's decoder and transfer, then one scheduler advance.
  std::thread display([&] {
    while (!done.load()) {
      const Clock::time_point next = Clock::now() + DISPLAY_INTERVAL;
      for (auto& s : sessions) {
        s->decoder->update();
        s->transfer.update();
        if (s->scheduler.advanceScheduler(sys::performanceCounter())) ++s->shown;
      }
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(CONNECTION_SETUP);
  double feed = 0;
  const double window = pace(streams, [&](size_t i, uint64_t unit) {
    StreamRecord& r = *records[i];
    if (unit >= r.lastPacket.size()) return;
    const auto& group = packets[unit];
    for (size_t p = 0; p < group.size(); ++p) {
      if (p + 1 == group.size()) r.lastPacket[unit].store(sys::performanceCounter());
      sessions[i]->decoder->decodeFromRTP(group[p].data(), static_cast<uint32_t>(group[p].size()), 0);
    }
    r.sent.store(unit + 1);
  }, &feed);
  std::this_thread::sleep_for(GRACE);
  Results res = summarise(records, window);
  res.feedUs = res.pictures ? feed * 1e6 / static_cast<double>(res.pictures) : 0;
  res.rssMB = residentMB() - rssBefore;
  usage.finish(&res);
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
  const size_t units = windowUnits();
  cameraAnnexB();
  const double rssBefore = residentMB();
  const Usage usage;
  std::vector<std::unique_ptr<StreamRecord>> records;
  std::vector<std::unique_ptr<BareDecoder>> decoders;
  for (size_t i = 0; i < streams; ++i) {
    records.push_back(std::make_unique<StreamRecord>(units));
    decoders.push_back(std::make_unique<BareDecoder>(records.back().get()));
  }
  std::this_thread::sleep_for(CONNECTION_SETUP);
  double feed = 0;
  const double window = pace(streams, [&](size_t i, uint64_t unit) {
    StreamRecord& r = *records[i];
    if (unit >= r.lastPacket.size()) return;
    r.lastPacket[unit].store(sys::performanceCounter());
    decoders[i]->push(unit);
    r.sent.store(unit + 1);
  }, &feed);
  std::this_thread::sleep_for(GRACE);
  Results res = summarise(records, window);
  res.feedUs = res.pictures ? feed * 1e6 / static_cast<double>(res.pictures) : 0;
  res.rssMB = residentMB() - rssBefore;
  usage.finish(&res);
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

// The machine's load over the last minute, as /proc/loadavg gives it.
double loadAverage() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

void BM_LiveStreams_Ours(benchmark::State& state) {
  cameraPackets();
  Results r;
  for (auto _ : state) r = isolated([&] { return runOurs(static_cast<size_t>(state.range(0))); });
  report(state, r);
  state.counters["load"] = loadAverage();
}

void BM_LiveStreams_Baseline(benchmark::State& state) {
  cameraAnnexB();
  Results r;
  for (auto _ : state) r = isolated([&] { return runBaseline(static_cast<size_t>(state.range(0))); });
  report(state, r);
  state.counters["load"] = loadAverage();
}

// Ours and the baseline one after the other at each count, so that both meet the same load;
// with several rounds the baseline goes first in every other one, so that a load that rises or
// falls over the rounds meets both sides alike.
void registerStreamCounts(int rounds) {
  for (int n : {1, 8, 16, 25, 32}) {
    for (int round = 0; round < rounds; ++round) {
      std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
          {"BM_LiveStreams_Ours", &BM_LiveStreams_Ours}, {"BM_LiveStreams_Baseline", &BM_LiveStreams_Baseline}};
      if (round % 2) std::swap(sides[0], sides[1]);
      for (auto [name, fn] : sides)
        benchmark::RegisterBenchmark(name, fn)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
}

// Takes --rounds=N out of the arguments: N pairs of runs at each count (1 without it).
int takeRounds(int* argc, char** argv) {
  int rounds = 1;
  for (int i = 1; i < *argc;) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
      std::copy(argv + i + 1, argv + *argc, argv + i);
      --*argc;
    } else {
      ++i;
    }
  }
  return rounds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// Runs the benchmarks, then prints both sides' figures at each stream count and ours against the
// goals: late pictures at most the baseline's plus 1 % of the pictures, p99 latency at most 1.2
// times, cores at most 1.1 times, resident memory at most 1.5 times and median latency at most
// 1 ms more than the baseline's. With --rounds=N (N pairs at each count) each pair is set against
// the goals, and then the median of the pairs' figures.
int main(int argc, char** argv) {
  const int rounds = takeRounds(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerStreamCounts(rounds);
  struct SummaryReporter : benchmark::ConsoleReporter {
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}
    struct Figures {
      double pictures, fps, late, medianMs, p99Ms, cores, rss, wakes, others, noFrame, refused, evicted, load, feedUs;
    };
    std::map<int64_t, std::vector<Figures>> ours, baseline;  // by stream count, in run order
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        if (r.run_type != Run::RT_Iteration) continue;
        const std::string name = r.run_name.function_name;
        auto counter = [&](const char* key) {
          const auto it = r.counters.find(key);
          return it == r.counters.end() ? 0.0 : it->second.value;
        };
        const Figures f{counter("pictures"),          counter("fps_per_stream"), counter("late"),
                        counter("latency_median_ms"), counter("latency_p99_ms"), counter("cores"),
                        counter("rss_mb"),            counter("wakes_per_picture"), counter("other_cores"),
                        counter("drop_no_frame"),     counter("drop_refused"),   counter("drop_evicted"),
                        counter("load"),              counter("feed_us_per_picture")};
        const int64_t n = std::stoll(r.run_name.args);
        if (name == "BM_LiveStreams_Ours") ours[n].push_back(f);
        if (name == "BM_LiveStreams_Baseline") baseline[n].push_back(f);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%7s %-8s %8s %6s %15s %9s %9s %6s %8s %7s %7s %6s %7s\n", "streams", "side", "frames", "fps", "late",
              "median", "p99", "cores", "rss", "wakes", "others", "load", "feed");
  auto row = [](int64_t n, const char* side, const SummaryReporter::Figures& f) {
    std::printf("%7lld %-8s %8.0f %6.2f %6.0f (%5.2f%%) %6.2f ms %6.1f ms %6.2f %5.0f MB %7.2f %7.2f %6.2f %4.1f us\n",
                static_cast<long long>(n), side, f.pictures, f.fps, f.late,
                f.pictures > 0 ? 100.0 * f.late / f.pictures : 0.0, f.medianMs, f.p99Ms, f.cores, f.rss, f.wakes,
                f.others, f.load, f.feedUs);
  };
  // Ours against the baseline in the figures each goal sets: late pictures beyond the baseline's
  // in % of the pictures, p99, cores and resident memory as ratios, median latency beyond.
  struct Goals {
    double lateExcess, p99, cores, rss, median;
  };
  auto printGoals = [](int64_t n, const char* what, const Goals& g) {
    auto mark = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf(
        "%7lld %-8s late %+.2f%% of pictures (<= 1: %s), p99 %.2fx (<= 1.2: %s), cores %.2fx (<= 1.1: %s), "
        "rss %.2fx (<= 1.5: %s), median %+.2f ms (<= 1: %s)",
        static_cast<long long>(n), what, g.lateExcess, mark(g.lateExcess <= 1.0), g.p99, mark(g.p99 <= 1.2), g.cores,
        mark(g.cores <= 1.1), g.rss, mark(g.rss <= 1.5), g.median, mark(g.median <= 1.0));
  };
  for (const auto& [n, oursRuns] : reporter.ours) {
    const auto it = reporter.baseline.find(n);
    if (it == reporter.baseline.end()) continue;
    std::vector<Goals> pairs;
    for (size_t i = 0; i < oursRuns.size() && i < it->second.size(); ++i) {
      const SummaryReporter::Figures& o = oursRuns[i];
      const SummaryReporter::Figures& b = it->second[i];
      row(n, "ours", o);
      row(n, "baseline", b);
      if (o.pictures <= 0 || b.pictures <= 0) continue;
      const Goals g{100.0 * (o.late / o.pictures - b.late / b.pictures), b.p99Ms > 0 ? o.p99Ms / b.p99Ms : 0,
                    b.cores > 0 ? o.cores / b.cores : 0, b.rss > 0 ? o.rss / b.rss : 0, o.medianMs - b.medianMs};
      pairs.push_back(g);
      printGoals(n, "goals", g);
      std::printf("; frames %.3fx; ours dropped %.0f for want of a frame, %.0f refused by the transfer, %.0f evicted "
                  "unshown\n",
                  b.fps > 0 ? o.fps / b.fps : 0.0, o.noFrame, o.refused, o.evicted);
    }
    if (pairs.size() < 2) continue;
    auto of = [&](double Goals::*figure) {
      std::vector<double> v;
      for (const Goals& g : pairs) v.push_back(g.*figure);
      return median(v);
    };
    const Goals m{of(&Goals::lateExcess), of(&Goals::p99), of(&Goals::cores), of(&Goals::rss), of(&Goals::median)};
    printGoals(n, "median", m);
    std::printf(" of %zu pairs\n", pairs.size());
  }
  benchmark::Shutdown();
  return 0;
}
