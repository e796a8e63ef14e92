#include "video/export/export_job_list.h"

#include <cstring>

#include "foundation/io/archive_types.h"
#include "foundation/io/archiver.h"
#include "foundation/io/unarchiver.h"

namespace video {

namespace {

constexpr uint32_t KEY_GROUP = io::fourCC("lexp");
constexpr uint32_t KEY_VERSION = io::fourCC("vers");
constexpr uint32_t KEY_JOBS = io::fourCC("pjbs");
constexpr uint32_t KEY_CAMERA = io::fourCC("cmid");
constexpr uint32_t KEY_START = io::fourCC("strt");
constexpr uint32_t KEY_END = io::fourCC("endt");
constexpr uint32_t KEY_RESUME = io::fourCC("crtm");
constexpr uint32_t KEY_FILE_NUMBER = io::fourCC("cfno");
constexpr uint32_t KEY_FOLDER = io::fourCC("expp");
constexpr uint32_t VERSION = 1;

bool writeU32(io::Archiver& archiver, uint32_t key, uint32_t value) {
  return archiver.writeData(key, &value, sizeof(value), io::ADT_Integer);
}

bool writeEntry(io::Archiver& archiver, const ExportJobListEntry& entry) {
  return archiver.writeData(KEY_CAMERA, entry.cameraId.bytes, sizeof(entry.cameraId.bytes), io::ADT_Raw) &&
         writeU32(archiver, KEY_START, entry.start) && writeU32(archiver, KEY_END, entry.end) &&
         writeU32(archiver, KEY_RESUME, entry.resumePosition) &&
         writeU32(archiver, KEY_FILE_NUMBER, entry.fileNumber) &&
         archiver.writeString8(KEY_FOLDER, entry.folder);
}

bool readExact(io::Unarchiver& unarchiver, uint32_t key, void* destination, uint64_t size) {
  uint64_t read = 0;
  return unarchiver.readData(key, destination, size, &read) && read == size;
}

// Every value of one entry is read, so that a damaged entry does not shift the next. Returns how
// many of the six values were found, and adds the bytes they take in the stream to stored; the
// entry is usable when all were found and the span is ordered.
int readEntry(io::Unarchiver& unarchiver, ExportJobListEntry& entry, uint64_t& stored) {
  int found = 0;
  auto take = [&](bool read, uint64_t size) {
    if (!read) return;
    ++found;
    stored += io::TAG_HEADER_SIZE + size;
  };
  take(readExact(unarchiver, KEY_CAMERA, entry.cameraId.bytes, sizeof(entry.cameraId.bytes)),
       sizeof(entry.cameraId.bytes));
  take(readExact(unarchiver, KEY_START, &entry.start, sizeof(entry.start)), sizeof(entry.start));
  take(readExact(unarchiver, KEY_END, &entry.end, sizeof(entry.end)), sizeof(entry.end));
  take(readExact(unarchiver, KEY_RESUME, &entry.resumePosition, sizeof(entry.resumePosition)),
       sizeof(entry.resumePosition));
  take(readExact(unarchiver, KEY_FILE_NUMBER, &entry.fileNumber, sizeof(entry.fileNumber)),
       sizeof(entry.fileNumber));
  const bool folder = unarchiver.readString8(KEY_FOLDER, entry.folder, sizeof(entry.folder));
  take(folder, folder ? std::strlen(entry.folder) : 0);
  return found;
}

constexpr int ENTRY_VALUES = 6;
// Six headers, the camera id, four integers and an empty folder.
constexpr uint32_t MIN_ENTRY_SIZE = ENTRY_VALUES * io::TAG_HEADER_SIZE + 16 + 4 * 4;

}  // namespace

bool writeExportJobList(io::Archiver& archiver, const ExportJobListEntry* entries, size_t count) {
  if (!archiver.beginObject(KEY_GROUP, 1)) return false;
  if (!writeU32(archiver, KEY_VERSION, VERSION)) return false;
  if (!archiver.beginObject(KEY_JOBS, static_cast<uint32_t>(count))) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!writeEntry(archiver, entries[i])) return false;
  }
  return archiver.endObject() && archiver.endObject();
}

bool readExportJobList(io::Unarchiver& unarchiver, ExportJobListCallback callback, void* context) {
  uint32_t count = 0;
  if (!unarchiver.beginObject(KEY_GROUP, &count)) return false;
  uint32_t version = 0;
  if (count > 1 || !readExact(unarchiver, KEY_VERSION, &version, sizeof(version)) || version == 0) {
    unarchiver.endObject();
    return false;
  }
  // Searches wrap to the object's start, so a count beyond what the payload holds would read the
  // first entries again: an entry is read only while the bytes the ones before it took leave room
  // for one more.
  uint32_t length = 0, jobs = 0;
  uint8_t type = 0;
  if (unarchiver.findTag(KEY_JOBS, &length, &type, &jobs) && unarchiver.beginObject(KEY_JOBS, &jobs)) {
    uint64_t stored = 0;
    for (uint32_t i = 0; i < jobs && stored + MIN_ENTRY_SIZE <= length; ++i) {
      ExportJobListEntry entry{};
      const int found = readEntry(unarchiver, entry, stored);
      // A count larger than what was stored ends where the values do.
      if (found == 0) break;
      if (found == ENTRY_VALUES && entry.start <= entry.end) callback(context, entry);
    }
    unarchiver.endObject();
  }
  unarchiver.endObject();
  return true;
}

}  // namespace video
