#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/export/export_job_list.h"

// The export job list read from arbitrary archives; every entry handed out is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  io::BufferRWStream stream(static_cast<const void*>(data), size);
  io::TaggedUnarchiver unarchiver(&stream);
  uint64_t entries = 0;
  video::readExportJobList(
      unarchiver,
      [](void* context, const video::ExportJobListEntry& entry) {
        if (entry.start > entry.end || std::memchr(entry.folder, 0, sizeof(entry.folder)) == nullptr) {
          __builtin_trap();
        }
        ++*static_cast<uint64_t*>(context);
      },
      &entries);
  if (entries > size) __builtin_trap();
  return 0;
}
