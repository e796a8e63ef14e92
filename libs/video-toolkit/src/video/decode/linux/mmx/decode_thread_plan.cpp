#include "decode_thread_plan.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mmx {

namespace {

constexpr int MAX_THREADS = 16;
// Frame threads hold one picture fewer than their count, and a pause hands them out at once: the
// frame transfer takes eight between two main-thread updates and refuses the rest.
constexpr int MAX_FRAME_THREADS = 8;
// The largest picture one decode thread keeps up with at 30 pictures a second with room to
// spare (about 4 megapixels); larger ones (4K) are too heavy for one.
constexpr uint64_t ONE_THREAD_PIXELS = 2048ull * 2048ull;
// Two frame threads hold one picture back: what one frame interval allows.
constexpr int LIVE_FRAME_THREADS = 2;

}  // namespace

bool DecodeThreadPlan::frameThreaded() const { return (threadType & FF_THREAD_FRAME) && threadCount > 1; }

bool DecodeThreadPlan::sameDelay(const DecodeThreadPlan& other) const {
  if (frameThreaded() != other.frameThreaded() || lowDelay != other.lowDelay) return false;
  return !frameThreaded() || threadCount == other.threadCount;
}

DecodeThreadPlan planDecodeThreads(const DecodeLoad& load) {
  const int processors = std::max(load.processors, 1);
  if (!load.live) return {FF_THREAD_FRAME | FF_THREAD_SLICE, std::min(processors, MAX_FRAME_THREADS), false};
  if (load.configured) return {FF_THREAD_SLICE, static_cast<int>(load.configured), true};
  const int share = processors / std::max(load.openSources, 1);
  if (load.slices >= 2) {
    return {FF_THREAD_SLICE, std::clamp(std::min(share, static_cast<int>(load.slices)), 1, MAX_THREADS), true};
  }
  const uint64_t pixels = uint64_t{load.codedWidth} * load.codedHeight;
  if (pixels > ONE_THREAD_PIXELS && share >= LIVE_FRAME_THREADS) return {FF_THREAD_FRAME, LIVE_FRAME_THREADS, false};
  return {FF_THREAD_SLICE, 1, true};
}

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
}

uint32_t sliceCount(bool h265, const uint8_t* data, uint64_t size) {
  if (size < 4) return 0;
  uint32_t slices = 0;
  // A start code ends in the byte 1, which memchr finds far faster than a loop over every byte of
  // a key picture; emulation prevention keeps 0 0 1 out of the units themselves.
  const uint8_t* const header = data + size - 1;  // the last byte a start code's header may be
  for (const uint8_t* p = data + 2; p < header; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, 1, static_cast<size_t>(header - p)));
    if (!p) break;
    if (p[-1] != 0 || p[-2] != 0) continue;
    const uint32_t type = h265 ? (p[1] >> 1) & 0x3fu : p[1] & 0x1fu;
    if (h265 ? type < 32 : type >= 1 && type <= 5) ++slices;
    p += 3;  // the next start code's zeros come after this one's header
  }
  return slices;
}

}  // namespace mmx
