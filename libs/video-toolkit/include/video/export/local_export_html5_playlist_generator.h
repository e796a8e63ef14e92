#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"

namespace utils {
class IHeap;
}

namespace video {

struct ExportEvent;

// Formats seconds since 2000-01-01 into the buffer (terminated, at most capacity units).
using ClipTimeFormatter = utils::Callback<void(uint32_t seconds, char16_t* buffer, uint64_t capacity)>;

// Writes the player page "Video-Player.html" of an export batch once its last clip has ended:
// the batch's template with one block per finished clip under its camera. Main thread only.
class LocalExport_Html5PlaylistGenerator {
 public:
  virtual ~LocalExport_Html5PlaylistGenerator() = default;
  // Job records (kind 0), batch announcements (kind 1) and jobs gone (kind 2).
  virtual void handleEvent(const ExportEvent& event) = 0;
};

// Null when the heap has no memory; destroyed with utils::heapDelete on the same heap.
LocalExport_Html5PlaylistGenerator* createLocalExportHtml5PlaylistGenerator(
    utils::IHeap* heap, const ClipTimeFormatter& formatter);

}  // namespace video
