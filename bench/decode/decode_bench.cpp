#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/frames_ratio_main.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"

// Steady-state decoding of a 1080p30 H.264 stream: the whole pipeline is set up once, the stream
// is fed again and again with continuing RTP sequence numbers and timestamps, and both sides keep
// their decoder open, so neither pays codec start-up or the final drain in the timed loop.
namespace {

constexpr int FRAMES = 90;
constexpr uint32_t TICKS_PER_FRAME = 3000;  // 30 frames/s at 90 kHz

const streamgen::EncodedStream& stream1080p() {
  static const streamgen::EncodedStream s = [] {
    streamgen::EncodeOptions o;
    o.width = 1920;
    o.height = 1080;
    o.frames = FRAMES;
    o.gop = 30;
    o.noise = 24;
    return streamgen::encode(o);
  }();
  return s;
}

// The decoder sizes its threads the same way for one stream: the processors this process may
// run on (slice threads live, frame and slice threads in replay).
unsigned decodeThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int n = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(static_cast<unsigned>(n), 1u, 16u);
}

// Processor time of the whole process (every thread), in microseconds.
double processCpuMicros() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Counts the pictures that reach the scheduler.
class CountingPool final : public video::VideoFramePool {
 public:
  explicit CountingPool(video::VideoFrameScheduler* s) : s_(s) {}
  std::atomic<uint64_t> scheduled{0};

  void resetScheduler(bool keep) override { s_->resetScheduler(keep); }
  uint32_t returnFrames(video::DecodedVideoFrame* const* f, uint32_t n) override { return s_->returnFrames(f, n); }
  uint32_t invalidateExternalFrames(video::DecodedVideoFrame::ReleaseFunction fn, void* ctx) override {
    return s_->invalidateExternalFrames(fn, ctx);
  }
  video::DecodedVideoFrame* requestFrame(uint16_t w, uint16_t h) override { return s_->requestFrame(w, h); }
  void returnFrame(video::DecodedVideoFrame* f) override { s_->returnFrame(f); }
  void scheduleFrame(video::DecodedVideoFrame* f, uint32_t mode) override {
    s_->scheduleFrame(f, mode);
    scheduled.fetch_add(1);
    scheduled.notify_all();
  }
  void getDisplayedFrameTime(uint64_t* out) override { s_->getDisplayedFrameTime(out); }
  bool isDisplayedFrame(const video::DecodedVideoFrame* f) override { return s_->isDisplayedFrame(f); }

 private:
  video::VideoFrameScheduler* s_;
};

// The pipeline of one session: scheduler, transfer and decoder, with a thread in the main
// thread's place that applies the copies and advances the scheduler every millisecond.
class Pipeline {
 public:
  // Frame threads hold all but one of their pictures back until more units come.
  explicit Pipeline(bool live) : heldBack_(live ? 0 : decodeThreads() - 1) {
    device_ = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
    texPool_ = gfx::createTexturePool(utils::defaultHeap(), device_, 0);
    const gfx::TextureBinDesc bins[] = {{1920, 1088, rhi::FORMAT_R8_UNORM, 1, 0, 24, 24},
                                        {960, 544, rhi::FORMAT_R8G8_SNORM, 1, 0, 24, 24}};
    texPool_->configureBins(bins, 2);
    scheduler_ = new video::VideoFrameScheduler(texPool_);
    pool_ = new CountingPool(scheduler_);
    manager_ = video::createDecoderManager(utils::defaultHeap(), device_, true, nullptr);
    transfer_ = video::createDecoderFrameTransfer(utils::defaultHeap(), device_, pool_);
    decoder_ = video::DecoderPLXMMX::init(
        manager_, transfer_, pool_,
        [](uint32_t code, void* ctx) {
          if (code == video::Decoder::Status_Starving) ++static_cast<Pipeline*>(ctx)->starving;
        },
        this);
    decoder_->setLive(live);
    mainThread_ = std::thread([this] {
      while (!done_.load()) {
        transfer_->update();
        while (scheduler_->advanceScheduler(~0ull >> 8)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    streamgen::PacketOptions po;
    po.ticksPerFrame = TICKS_PER_FRAME;
    packets_ = streamgen::packetise(stream1080p().accessUnits, po);
  }

  ~Pipeline() {
    done_ = true;
    mainThread_.join();
    video::destroyDecoder(decoder_);
    video::destroyDecoderFrameTransfer(transfer_);
    video::destroyDecoderManager(manager_);
    delete pool_;
    delete scheduler_;
    gfx::destroyTexturePool(texPool_);
    rhi::destroyDevice(device_);
  }

  // Feeds the stream once more; with drain, waits until every picture has reached the scheduler.
  // Returns false when pictures were lost on the way.
  // Sequence numbers and timestamps of a pass continue from the previous one.
  void renumber(streamgen::Packet& p) const {
    const uint16_t seqStep = static_cast<uint16_t>(packets_.size());
    const uint32_t tsStep = FRAMES * TICKS_PER_FRAME;
    const uint16_t seq = static_cast<uint16_t>(((p.bytes[2] << 8) | p.bytes[3]) + seqStep);
    const uint32_t ts =
        ((uint32_t{p.bytes[4]} << 24) | (uint32_t{p.bytes[5]} << 16) | (uint32_t{p.bytes[6]} << 8) | p.bytes[7]) + tsStep;
    p.bytes[2] = static_cast<uint8_t>(seq >> 8);
    p.bytes[3] = static_cast<uint8_t>(seq);
    for (int b = 0; b < 4; ++b) p.bytes[4 + b] = static_cast<uint8_t>(ts >> (24 - 8 * b));
  }

  bool feedOnce(bool drain) {
    for (size_t i = 0; i < packets_.size(); ++i) {
      streamgen::Packet& p = packets_[i];
      if (round_) renumber(p);
      decoder_->decodeFromRTP(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), 0);
      if (i + 1 < packets_.size() && packets_[i + 1].accessUnit == p.accessUnit) continue;
      ++fed_;
      // A live source cannot outrun the decoder for long: keep at most 32 units ahead of the
      // pictures out, below the media layer's queue bound, past which it drops to the next key.
      for (uint64_t seen = pool_->scheduled.load(); fed_ > seen + 32; seen = pool_->scheduled.load())
        pool_->scheduled.wait(seen);
    }
    ++round_;
    if (!drain) return true;
    const uint64_t want = fed_ - heldBack_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pool_->scheduled.load() < want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  uint64_t scheduled() const { return pool_->scheduled.load(); }

  // Median time from a unit's last packet to its picture in the scheduler, in milliseconds, over
  // one pass fed a unit at a time.
  double medianLatencyMs() {
    std::vector<double> ms;
    for (size_t i = 0; i < packets_.size(); ++i) {
      const bool last = i + 1 == packets_.size() || packets_[i + 1].accessUnit != packets_[i].accessUnit;
      renumber(packets_[i]);
      const uint64_t seen = pool_->scheduled.load();
      const auto start = std::chrono::steady_clock::now();
      decoder_->decodeFromRTP(packets_[i].bytes.data(), static_cast<uint32_t>(packets_[i].bytes.size()), 0);
      if (!last) continue;
      ++fed_;
      const auto deadline = start + std::chrono::seconds(1);
      while (pool_->scheduled.load() == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ++round_;
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  std::atomic<uint64_t> starving{0};

 private:
  rhi::Device* device_;
  gfx::TexturePool* texPool_;
  video::VideoFrameScheduler* scheduler_;
  CountingPool* pool_;
  video::DecoderManager* manager_;
  video::DecoderFrameTransfer* transfer_;
  video::Decoder* decoder_;
  std::thread mainThread_;
  std::atomic<bool> done_{false};
  std::vector<streamgen::Packet> packets_;
  uint64_t heldBack_;
  uint64_t fed_ = 0;
  uint32_t round_ = 0;
};

// RTP packets through decodeFromRTP to frames in the scheduler.
void decodeOurs(benchmark::State& state, bool live) {
  Pipeline pipeline(live);
  pipeline.feedOnce(true);  // codec open and the frame delay filled
  const uint64_t before = pipeline.scheduled();
  uint64_t lost = 0;
  benchmark::IterationCount n = 0;
  const double cpuBefore = processCpuMicros();
  // Fed back to back like the baseline; only the last round waits for its pictures.
  for (auto _ : state) {
    if (!pipeline.feedOnce(++n == state.max_iterations)) ++lost;
  }
  const double frames = static_cast<double>(pipeline.scheduled() - before);
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["cpu_us/frame"] = (processCpuMicros() - cpuBefore) / frames;
  state.counters["starving"] = static_cast<double>(pipeline.starving.load());
  state.counters["lost_rounds"] = static_cast<double>(lost);
  state.counters["latency_ms"] = pipeline.medianLatencyMs();
}

// The same access units through a bare libavcodec loop with the same thread settings.
void decodeBaseline(benchmark::State& state, bool live) {
  std::vector<std::vector<uint8_t>> units;
  for (const streamgen::AccessUnit& au : stream1080p().accessUnits)
    units.push_back(streamgen::joinAnnexB(au, AV_INPUT_BUFFER_PADDING_SIZE));
  const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->thread_count = static_cast<int>(decodeThreads());
  ctx->thread_type = live ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (live) ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(ctx, c, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  uint64_t delivered = 0;
  auto feedOnce = [&] {
    for (auto& u : units) {
      pkt->data = u.data();
      pkt->size = static_cast<int>(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, f) == 0) ++delivered;
    }
  };
  feedOnce();
  delivered = 0;
  const double cpuBefore = processCpuMicros();
  for (auto _ : state) feedOnce();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["cpu_us/frame"] = (processCpuMicros() - cpuBefore) / static_cast<double>(delivered);
  // One unit in, its picture out.
  std::vector<double> ms;
  for (auto& u : units) {
    const auto start = std::chrono::steady_clock::now();
    pkt->data = u.data();
    pkt->size = static_cast<int>(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    avcodec_send_packet(ctx, pkt);
    while (avcodec_receive_frame(ctx, f) == 0) {
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["latency_ms"] = ms[ms.size() / 2];
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

void BM_Decode1080p_Ours(benchmark::State& state) { decodeOurs(state, true); }
void BM_Decode1080p_Baseline(benchmark::State& state) { decodeBaseline(state, true); }
// A replayed stream, decoded for throughput.
void BM_DecodeReplay1080p_Ours(benchmark::State& state) { decodeOurs(state, false); }
void BM_DecodeReplay1080p_Baseline(benchmark::State& state) { decodeBaseline(state, false); }

// Repeated, so that a passing load on the machine moves the medians less; the two can be
// interleaved with --benchmark_enable_random_interleaving=true.
BENCHMARK(BM_Decode1080p_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_Decode1080p_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_DecodeReplay1080p_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_DecodeReplay1080p_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  // The ratio is of the last pair run: choose one with --benchmark_filter=Decode1080p or =Replay.
  return bench::runWithFramesRatio(argc, argv, "BM_Decode*1080p_Ours / BM_Decode*1080p_Baseline");
}
