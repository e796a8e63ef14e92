#pragma once

#include <string>

namespace sys {

// The path of the executable regular file `name` in the folders of PATH, searched as
// posix_spawnp searches them (an empty entry is the current folder). False when none has it.
bool findExecutableOnPath(const char* name, std::string* path);

}  // namespace sys
