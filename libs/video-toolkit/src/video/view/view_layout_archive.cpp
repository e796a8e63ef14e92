/*
 * Stores view layouts and the show-VCA flag as tagged fields and reads them back with checks
 * against damaged data. The entries form one counted object, each with mode, cell and params;
 * mount type, flags and an optional calibration follow it. A layout is read into a local one and
 * copied to the caller's only once the checks have passed, so a failed read leaves the caller's as
 * it was.
 */
#include "video/view/view_layout_archive.h"

#include <cstring>

#include "foundation/io/archiver.h"
#include "foundation/io/unarchiver.h"
#include "video/view/view_layout.h"

namespace video {

namespace {

constexpr uint32_t KEY_ENTRIES = io::fourCC("lyti");
constexpr uint32_t KEY_MODE = io::fourCC("mode");
constexpr uint32_t KEY_CELL = io::fourCC("rect");
constexpr uint32_t KEY_PARAMS = io::fourCC("vprm");
constexpr uint32_t KEY_MOUNT = io::fourCC("mout");
constexpr uint32_t KEY_FLAGS = io::fourCC("cflg");
constexpr uint32_t KEY_CALIBRATION = io::fourCC("clb2");
constexpr uint32_t KEY_SHOW_VCA = io::fourCC("vca_");

// A stored layout has at most this many entries; a larger count is damage.
constexpr uint32_t MAX_STORED_ENTRIES = 16;
// The smallest stored entry: three tag headers and their payloads.
constexpr uint32_t STORED_ENTRY_SIZE = 3 * io::TAG_HEADER_SIZE + 2 + 4 + 16;

// A field whose stored payload is exactly its size; destination is untouched otherwise.
bool readField(io::Unarchiver* unarchiver, uint32_t key, void* destination, uint64_t size) {
  // The value passes through this buffer so that a failed read, or one of another length, never
  // reaches the destination. It also limits a field to 64 bytes.
  uint8_t value[64];
  uint64_t stored = 0;
  if (size > sizeof(value) || !unarchiver->readData(key, value, size, &stored) ||
      stored != size) {
    return false;
  }
  std::memcpy(destination, value, size);
  return true;
}

bool readEntries(io::Unarchiver* unarchiver, uint32_t key, ViewLayout* into) {
  uint32_t length = 0;
  if (!unarchiver->findTag(key, &length, nullptr, nullptr)) return false;
  uint32_t count = 0;
  if (!unarchiver->beginObject(key, &count)) return false;
  // The count is stored data, so it is checked before it sizes the reservation. A tag as long as
  // three of the smallest entries cannot claim four.
  bool ok = count <= MAX_STORED_ENTRIES && count <= length / STORED_ENTRY_SIZE;
  if (ok) {
    // The reader finds a key again from the object's start, so a count above the stored groups
    // is caught by the length bound above rather than by a missing tag.
    ok = into->entries.reserve(count);
    for (uint32_t i = 0; ok && i < count; ++i) {
      ViewLayoutEntry entry{};
      ok = readField(unarchiver, KEY_MODE, &entry.mode, sizeof(entry.mode)) &&
           readField(unarchiver, KEY_CELL, entry.cell, sizeof(entry.cell)) &&
           readField(unarchiver, KEY_PARAMS, entry.params, sizeof(entry.params)) &&
           into->entries.push_back(entry);
    }
  }
  // Also runs after a failed entry, to pair with beginObject.
  unarchiver->endObject();
  return ok;
}

}  // namespace

bool archiveViewLayout(const ViewLayout& layout, io::Archiver* archiver) {
  const uint32_t count = static_cast<uint32_t>(layout.entries.size());
  if (!archiver->beginObject(KEY_ENTRIES, count)) return false;
  bool ok = true;
  for (const ViewLayoutEntry& entry : layout.entries) {
    ok = archiver->writeData(KEY_MODE, &entry.mode, sizeof(entry.mode), io::ADT_Integer) &&
         archiver->writeData(KEY_CELL, entry.cell, sizeof(entry.cell), io::ADT_Integer) &&
         archiver->writeData(KEY_PARAMS, entry.params, sizeof(entry.params), io::ADT_Raw);
    if (!ok) break;
  }
  // endObject stands first in the expression so that the object is closed even when a write
  // failed.
  ok = archiver->endObject() && ok;
  if (!ok) return false;
  ok = archiver->writeData(KEY_MOUNT, &layout.mountType, sizeof(layout.mountType), io::ADT_Raw) &&
       archiver->writeData(KEY_FLAGS, &layout.flags, sizeof(layout.flags), io::ADT_Raw);
  // The calibration is written only when its flag is set, and unarchiveViewLayout looks for it
  // under the same condition.
  if (layout.flags & ViewLayout::Flag_Calibration) {
    ok = ok && archiver->writeData(KEY_CALIBRATION, &layout.calibration,
                                   sizeof(layout.calibration), io::ADT_Raw);
  }
  return ok;
}

bool unarchiveViewLayoutEntries(io::Unarchiver* unarchiver, uint32_t key, ViewLayout* layout) {
  ViewLayout read;
  if (!readEntries(unarchiver, key, &read)) return false;
  // Only the entries are stored under this key. copyFrom replaces every field, so the caller's
  // other values are carried over first.
  read.mountType = layout->mountType;
  read.flags = layout->flags;
  read.calibration = layout->calibration;
  return layout->copyFrom(read);
}

bool unarchiveViewLayout(ViewLayout* layout, io::Unarchiver* unarchiver) {
  ViewLayout read;
  if (!readEntries(unarchiver, KEY_ENTRIES, &read) ||
      !readField(unarchiver, KEY_MOUNT, &read.mountType, sizeof(read.mountType)) ||
      !readField(unarchiver, KEY_FLAGS, &read.flags, sizeof(read.flags))) {
    return false;
  }
  if (read.flags & ViewLayout::Flag_Calibration) {
    // A missing calibration only clears the flag; one of another size is damage.
    if (!unarchiver->findTag(KEY_CALIBRATION, nullptr, nullptr, nullptr)) {
      // Clearing the bit keeps the rule that a set flag means the calibration was really read.
      read.flags &= static_cast<uint16_t>(~ViewLayout::Flag_Calibration);
    } else if (!readField(unarchiver, KEY_CALIBRATION, &read.calibration, sizeof(read.calibration))) {
      return false;
    }
  }
  return layout->copyFrom(read);
}

bool archiveShowVca(bool flag, io::Archiver* archiver) {
  // Stored as one byte whatever the size of bool; the reader takes any nonzero value as true.
  const uint8_t value = flag ? 1 : 0;
  return archiver->writeData(KEY_SHOW_VCA, &value, sizeof(value), io::ADT_Byte);
}

bool unarchiveShowVca(bool* flag, io::Unarchiver* unarchiver) {
  uint8_t value = 0;
  if (!readField(unarchiver, KEY_SHOW_VCA, &value, sizeof(value))) return false;
  *flag = value != 0;
  return true;
}

}  // namespace video
