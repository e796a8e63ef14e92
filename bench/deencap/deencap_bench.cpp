// RTP packets of a 1080p H.264 stream rebuilt into access units, against the limit: a plain
// copy of the same payload bytes into one buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/rtp_deencapsultor.h"

namespace {

struct Input {
  std::vector<streamgen::Packet> packets;
  uint64_t payloadBytes = 0;
  uint64_t largestUnit = 0;
};

// Built on the first call and shared by both benchmarks. Each calls it before its loop, so
// encoding and packetising stay out of the timing.
const Input& input() {
  static const Input in = [] {
    streamgen::EncodeOptions o;
    o.width = 1920;
    o.height = 1080;
    o.frames = 24;
    o.gop = 12;
    o.noise = 24;  // texture, so that frames have the size of a camera's
    const auto stream = streamgen::encode(o);
    Input r;
    r.packets = streamgen::packetise(stream.accessUnits, {});
    // The 12 bytes are the fixed RTP header, so a packet of 1200 bytes counts 1188. A packet
    // shorter than 12 bytes would wrap the unsigned subtraction.
    for (const auto& p : r.packets) r.payloadBytes += p.bytes.size() - 12;
    for (const auto& au : stream.accessUnits) {
      r.largestUnit = std::max<uint64_t>(r.largestUnit, streamgen::lengthPrefixed(au).size());
    }
    return r;
  }();
  return in;
}

void BM_DeencapH264_Ours(benchmark::State& state) {
  const Input& in = input();
  // One deencapsulator serves all iterations, so its state carries over when the same packets are
  // pushed again.
  video::RTPDeencapsultor* d = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, nullptr);
  uint64_t frames = 0;
  for (auto _ : state) {
    for (const auto& p : in.packets) {
      bool gap = false;
      d->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
      bool error = false;
      // Drained until null after each packet, because a packet may complete no frame or more than
      // one. Each frame is handed back before the next is asked for.
      while (video::EncodedFrameDescription* f = d->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
        benchmark::DoNotOptimize(f->data);
        d->releaseFrame(f);
        ++frames;
      }
    }
  }
  video::destroyRTPDeencapsultor(d);
  // Both benchmarks count the same payload bytes per iteration, so their rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.payloadBytes));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(in.packets.size());
}

void BM_DeencapH264_Baseline(benchmark::State& state) {
  const Input& in = input();
  // Sized to the sum of the payloads, so the last copy ends exactly at the end of the buffer.
  std::vector<uint8_t> buffer(in.payloadBytes);
  for (auto _ : state) {
    uint8_t* out = buffer.data();
    for (const auto& p : in.packets) {
      std::memcpy(out, p.bytes.data() + 12, p.bytes.size() - 12);
      out += p.bytes.size() - 12;
    }
    benchmark::DoNotOptimize(buffer.data());
    // Makes the compiler treat the copied bytes as read, so that the copies are not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.payloadBytes));
}

BENCHMARK(BM_DeencapH264_Ours);
BENCHMARK(BM_DeencapH264_Baseline);

}  // namespace

BENCHMARK_MAIN();
