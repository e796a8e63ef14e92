#pragma once

#include <cstdint>

namespace mmx {

// What a source's decoder is opened with: libavcodec's thread type and count, and whether it
// may hand pictures out without waiting for reordering.
struct DecodeThreadPlan {
  int threadType = 0;  // FF_THREAD_SLICE and/or FF_THREAD_FRAME
  int threadCount = 1;
  bool lowDelay = true;

  bool operator==(const DecodeThreadPlan&) const = default;
  bool frameThreaded() const;
  // Plans that hold back the same number of pictures: switching between them needs no reopening.
  bool sameDelay(const DecodeThreadPlan& other) const;
};

// What the plan is decided from.
struct DecodeLoad {
  bool live = true;
  uint32_t configured = 0;   // slice threads asked for; 0: chosen here
  uint32_t slices = 0;       // slices of the unit the decoder opens on
  uint32_t codedWidth = 0;   // 0 while not known
  uint32_t codedHeight = 0;
  int processors = 1;        // this process may run on
  int openSources = 1;
};

// Live pictures leave the decoder as soon as they are decoded: a picture of several slices on
// slice threads (the source's share of the processors), one of one slice on one thread, unless
// its coded size is more than one thread keeps up with; then two frame threads, which hold one
// picture back, where the source's share allows. Replay and export go for throughput: frame
// and slice threads over the whole machine, up to eight, so that the pictures they hold when
// the units stop fit the frame transfer's queue.
DecodeThreadPlan planDecodeThreads(const DecodeLoad& load);

// Processors this process may run on.
int processorCount();

// Slices (VCL NAL units) of an H.264 or H.265 Annex B access unit.
uint32_t sliceCount(bool h265, const uint8_t* data, uint64_t size);

}  // namespace mmx
