#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/utils/uuid.h"

namespace io {
class Archiver;
class Unarchiver;
}

namespace video {

// One waiting local export job as the job list stores it.
struct ExportJobListEntry {
  sys::UUID cameraId;
  uint32_t start;           // seconds since 2000-01-01
  uint32_t end;
  uint32_t resumePosition;  // seconds
  uint32_t fileNumber;      // the last file number used; the job goes on with the next
  char folder[256];         // UTF-8
};

// Writes the group "lexp" (version 1 and the entries in queue order). False after the first
// value that could not be written.
bool writeExportJobList(io::Archiver& archiver, const ExportJobListEntry* entries, size_t count);

// Hands every well-formed entry of the group "lexp" to the callback, in stored order; entries
// with a missing or wrongly sized value, or a start after the end, are skipped. False for a
// missing group, a group count above 1 or a missing, wrongly sized or zero version.
using ExportJobListCallback = void (*)(void* context, const ExportJobListEntry& entry);
bool readExportJobList(io::Unarchiver& unarchiver, ExportJobListCallback callback, void* context);

}  // namespace video
