#pragma once

#include <cstdint>

namespace io {
class Archiver;
class Unarchiver;
}  // namespace io

namespace video {

class ViewLayout;

// Writes the entries as the object "lyti", then "mout", "cflg" and, with a calibration, "clb2".
bool archiveViewLayout(const ViewLayout& layout, io::Archiver* archiver);

// Reads what archiveViewLayout wrote. The layout is replaced only when the whole read succeeds;
// a calibration flagged but missing clears the flag. A tag of another size than its field fails.
bool unarchiveViewLayout(ViewLayout* layout, io::Unarchiver* unarchiver);

// The entries part of unarchiveViewLayout, from the object with key; layout's entries are
// replaced only on success.
bool unarchiveViewLayoutEntries(io::Unarchiver* unarchiver, uint32_t key, ViewLayout* layout);

// The analytics-overlay switch, tag "vca_".
bool archiveShowVca(bool flag, io::Archiver* archiver);
bool unarchiveShowVca(bool* flag, io::Unarchiver* unarchiver);

}  // namespace video
