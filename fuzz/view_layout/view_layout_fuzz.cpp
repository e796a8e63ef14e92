// Reads a stored view layout, the analytics switch and a sub-view's stored parameters from
// arbitrary bytes into records that already hold values; a failed read must leave them as they
// were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/view/dewarp_view_instance.h"
#include "video/view/view_layout.h"
#include "video/view/view_layout_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  video::ViewLayout layout;
  const video::ViewLayoutEntry entry{2, 0, {1, 2, 3, 4}, {0.5f, 1, 1, 0}};
  layout.insertEntries(0, 3, entry);
  layout.flags = video::ViewLayout::Flag_CalibrationMode;
  {
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    io::TaggedUnarchiver reader(&stream);
    if (video::unarchiveViewLayout(&layout, &reader)) {
      if (layout.entries.size() > 16) std::abort();
    } else if (layout.entries.size() != 3 || std::memcmp(&layout.entries[2], &entry, sizeof(entry)) ||
               layout.flags != video::ViewLayout::Flag_CalibrationMode) {
      std::abort();
    }
    bool flag = false;
    video::unarchiveShowVca(&flag, &reader);
  }
  {
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    io::TaggedUnarchiver reader(&stream);
    video::DewarpViewInstance::DewarpData state;
    const float before[4] = {1, 2, 3, 4};
    std::memcpy(state.values, before, sizeof(before));
    if (!state.unarchive(reader) && std::memcmp(state.values, before, sizeof(before))) std::abort();
  }
  return 0;
}
