#pragma once

#include <cstdint>

namespace video {

// A recording segment as the device lists it; times in the device's seconds.
struct RecordingSegment {
  uint32_t start;
  uint32_t end;
  uint32_t flags;
  uint32_t value;
};
static_assert(sizeof(RecordingSegment) == 16);

// A slice made from detail or live reports: an interval of one track.
struct RecordingSlice {
  uint32_t start;
  uint32_t end;
  uint32_t trackBit;
  uint32_t value;
  uint16_t value2;
  uint16_t unused;
};
static_assert(sizeof(RecordingSlice) == 20);

// A slice as the timeline receives it. Bits 12-15 of the flags tell what it is: 0 a listed
// recording segment (its flags without bits 8-15, bit 9 added for the first batch and live
// ranges), else the track bit (1, 2, 4 or 8) of a detail or live track slice.
struct DeliveredSlice {
  uint32_t flags;
  uint32_t start;
  uint32_t end;
  uint32_t value;
  uint32_t value2;
};
static_assert(sizeof(DeliveredSlice) == 20);

// Kinds of a segment batch handed to the provider's callback.
enum RecordingBatchKind : uint32_t {
  RBK_First = 0,        // the provider's first listed batch
  RBK_LiveRange = 1,    // a live report with a range
  RBK_Listed = 2,       // a later listed batch; also detail and live slices to a continuation
  RBK_LiveUpdate = 3,   // a live update without a reported range
};

// Takes slices made for a batch: (context, slices, count, kind, delivered so far). False stops
// the updates.
using RecordingSliceContinuation = bool (*)(void* context, const RecordingSlice* slices,
                                            uint32_t count, uint32_t kind,
                                            uint32_t deliveredSoFar);

// Filled in by the segment callback.
struct RecordingBatchInfo {
  uint32_t handled;                              // 1 on entry; left 0 stops the updates
  uint32_t kind;                                 // RecordingBatchKind
  RecordingSliceContinuation continuation;       // out: where the batch's slices go
  uint32_t listedSoFar;
};

// (context, segments, count, info), on the protocol library's threads.
using RecordingSegmentCallback = void (*)(void* context, const RecordingSegment* segments,
                                          uint32_t count, RecordingBatchInfo* info);

}  // namespace video
