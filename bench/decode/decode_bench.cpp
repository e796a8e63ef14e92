#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"

namespace {

constexpr int FRAMES = 90;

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

unsigned decodeThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// RTP packets through decodeFromRTP into the frame scheduler; a second thread plays the main
// thread (transfer update and scheduler advance).
void BM_Decode1080p_Ours(benchmark::State& state) {
  const auto packets = streamgen::packetise(stream1080p().accessUnits, {});
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* pool = gfx::createTexturePool(utils::defaultHeap(), device, 0);
  const gfx::TextureBinDesc bins[] = {{1920, 1088, rhi::FORMAT_R8_UNORM, 1, 0, 24, 24},
                                      {960, 544, rhi::FORMAT_R8G8_SNORM, 1, 0, 24, 24}};
  pool->configureBins(bins, 2);
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), device, true, nullptr);
  uint64_t delivered = 0;
  for (auto _ : state) {
    video::VideoFrameScheduler scheduler(pool);
    video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), device, &scheduler);
    std::atomic<uint64_t> starving{0};
    video::Decoder* decoder = video::DecoderPLXMMX::init(
        manager, transfer, &scheduler,
        [](uint32_t code, void* ctx) {
          if (code == video::Decoder::Status_Starving) ++*static_cast<std::atomic<uint64_t>*>(ctx);
        },
        &starving);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> shown{0};
    std::thread mainThread([&] {
      while (!done.load()) {
        transfer->update();
        while (scheduler.advanceScheduler(~0ull >> 8)) ++shown;
        std::this_thread::yield();
      }
    });
    // A live source cannot outrun the decoder for long: the feed keeps at most 32 units ahead of
    // the pictures out, below the decoder's queue bound (64), past which it drops to the next key.
    uint64_t fed = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      const streamgen::Packet& p = packets[i];
      decoder->decodeFromRTP(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), 0);
      if (i + 1 < packets.size() && packets[i + 1].accessUnit == p.accessUnit) continue;
      ++fed;
      while (fed > shown.load() + scheduler.queuedFrameCount() + 32) std::this_thread::yield();
    }
    // The decoder keeps its frame-thread delay back; everything before it must come out.
    const uint64_t want = FRAMES - decodeThreads() - 1;
    // Bounded: a picture refused by a full transfer queue never comes.
    for (int spins = 0; shown.load() + scheduler.queuedFrameCount() < want && spins < 30000; ++spins) sys::sleepMs(1);
    done = true;
    mainThread.join();
    delivered += shown.load() + scheduler.queuedFrameCount();
    state.counters["starving"] = static_cast<double>(starving.load());
    video::destroyDecoder(decoder);
    video::destroyDecoderFrameTransfer(transfer);
    scheduler.resetScheduler(false);
    scheduler.advanceScheduler(0);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  video::destroyDecoderManager(manager);
  gfx::destroyTexturePool(pool);
  rhi::destroyDevice(device);
}

// The same access units through a bare libavcodec loop with the same thread count.
void BM_Decode1080p_Baseline(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> units;
  for (const streamgen::AccessUnit& au : stream1080p().accessUnits) {
    std::vector<uint8_t> b;
    for (const auto& nal : au.nalUnits) {
      b.insert(b.end(), {0, 0, 0, 1});
      b.insert(b.end(), nal.begin(), nal.end());
    }
    units.push_back(std::move(b));
  }
  uint64_t delivered = 0;
  for (auto _ : state) {
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(c);
    ctx->thread_count = static_cast<int>(decodeThreads());
    ctx->thread_type = FF_THREAD_FRAME;
    avcodec_open2(ctx, c, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    for (auto& u : units) {
      pkt->data = u.data();
      pkt->size = static_cast<int>(u.size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, f) == 0) ++delivered;
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, f) == 0) ++delivered;
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decode1080p_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode1080p_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
