// The analytics metadata of a frame with 64 objects of 16 outline points decoded by the frame
// handler, against the limit: a plain copy of the same packet bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "devicesim/vca_metadata_encoder.h"
#include "foundation/utils/heap.h"
#include "video/vca/rtp_vca_frame_handler.h"

namespace {

std::vector<std::vector<uint8_t>> framePackets(uint16_t& sequence) {
  devicesim::VcaSceneFrame frame{1920, 1080, {}};
  for (uint32_t i = 0; i < 64; ++i) {
    devicesim::VcaSceneObject o{i, 2, int32_t(i * 25), int32_t(i * 15), 60, 120, {}};
    for (int k = 0; k < 16; ++k) o.outline.push_back({o.x + (k * 7) % 60, o.y + (k * 11) % 120});
    frame.objects.push_back(o);
  }
  return devicesim::encodeVcaPackets(frame, 1400, sequence, 0, 1);
}

void BM_VcaDecode_Ours(benchmark::State& state) {
  video::RtpVcaFrameHandler* handler = video::RtpVcaFrameHandler::create(utils::defaultHeap());
  uint16_t sequence = 1;
  // One stream of frames with consecutive sequence numbers, as a camera sends them.
  std::vector<std::vector<std::vector<uint8_t>>> frames;
  for (int i = 0; i < 64; ++i) frames.push_back(framePackets(sequence));
  size_t packets = 0, next = 0;
  for (auto _ : state) {
    for (const auto& p : frames[next]) handler->onRtpPacket(p.data(), static_cast<uint32_t>(p.size()));
    benchmark::DoNotOptimize(handler->takeFrame());
    packets += frames[next].size();
    if (++next == frames.size()) {
      next = 0;
      state.PauseTiming();
      frames.clear();
      for (int i = 0; i < 64; ++i) frames.push_back(framePackets(sequence));
      state.ResumeTiming();
    }
  }
  state.counters["packets"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
  video::RtpVcaFrameHandler::destroy(handler);
}

void BM_VcaDecode_Baseline(benchmark::State& state) {
  uint16_t sequence = 1;
  const auto packets = framePackets(sequence);
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) {
    size_t at = 0;
    for (const auto& p : packets) {
      std::memcpy(buffer.data() + at, p.data(), p.size());
      at += p.size();
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_VcaDecode_Ours);
BENCHMARK(BM_VcaDecode_Baseline);
BENCHMARK_MAIN();
