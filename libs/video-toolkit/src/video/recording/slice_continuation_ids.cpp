#include "video/recording/slice_continuation_ids.h"

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"

namespace video {

namespace {

// The program has a handful of continuations; each takes one entry for the whole run.
constexpr uint32_t MAX_CONTINUATIONS = 16;

struct Table {
  sys::Mutex mutex{"SliceContinuationIds"};
  RecordingSliceContinuation entries[MAX_CONTINUATIONS] = {};   // guarded by mutex
  uint32_t count = 0;                                            // guarded by mutex
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

uint64_t sliceContinuationId(RecordingSliceContinuation continuation) {
  if (!continuation) {
    return 0;
  }
  Table& t = table();
  sys::ScopedLock lock(t.mutex);
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.entries[i] == continuation) {
      return i + 1;
    }
  }
  FATAL_ASSERT_MSG(t.count < MAX_CONTINUATIONS, "too many slice continuations");
  t.entries[t.count++] = continuation;
  return t.count;
}

RecordingSliceContinuation sliceContinuationOf(uint64_t id) {
  Table& t = table();
  sys::ScopedLock lock(t.mutex);
  return id >= 1 && id <= t.count ? t.entries[id - 1] : nullptr;
}

}  // namespace video
