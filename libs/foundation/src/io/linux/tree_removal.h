#pragma once

namespace io::detail {

// Removes root/relative and everything below it through descriptors relative to each directory,
// so nothing outside the tree is reached: below root no link is followed (a link, also one put in
// place meanwhile, is unlinked, not entered), and relative must name a real directory. relative is
// a "/"-separated path without "." or ".." components. When the first, stop-at-first-failure pass
// fails, a second pass removes what it can. True when the directory itself is gone.
bool removeTreeNoFollow(const char* root, const char* relative);

}  // namespace io::detail
