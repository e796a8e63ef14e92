#pragma once

namespace io::detail {

// Removes the directory at path and everything below it through descriptors relative to each
// directory, so nothing outside the tree is reached: links (also one put in place meanwhile) are
// unlinked, never followed. path itself must be a directory, not a link to one. When the first,
// stop-at-first-failure pass fails, a second pass removes what it can. True when the directory
// itself is gone.
bool removeTreeNoFollow(const char* path);

}  // namespace io::detail
