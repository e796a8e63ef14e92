/*
 * Issues export job handles under a lock, with the count wrapping from 0xFFFFFF back to 1.
 */
#include "video/export/export_handle_counter.h"

namespace video {

namespace {

constexpr uint32_t MAX_COUNT = 0xFFFFFF;

}  // namespace

uint32_t ExportHandleCounter::next(ExportHandleKind kind) {
  sys::ScopedLock lock(mutex_);
  count_ = count_ % MAX_COUNT + 1;
  return (count_ << 8) | kind;
}

}  // namespace video
