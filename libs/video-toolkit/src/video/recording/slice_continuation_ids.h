#pragma once

#include <cstdint>

#include "video/recording/recording_types.h"

namespace video {

// Numbers the slice continuations that segment callbacks supply, so that a saved recording state
// names its continuation instead of holding an address: a saved state read back can only select
// a continuation of this run, never make the program jump elsewhere. Process-wide, any thread.

// The identifier of the continuation, 1 and up; 0 for null. A new continuation gets the next
// number; more distinct continuations than the table holds are a programming error (fatal).
uint64_t sliceContinuationId(RecordingSliceContinuation continuation);

// The continuation with that identifier; null for 0 and for any number not handed out.
RecordingSliceContinuation sliceContinuationOf(uint64_t id);

}  // namespace video
