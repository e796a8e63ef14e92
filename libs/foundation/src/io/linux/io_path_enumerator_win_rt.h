#pragma once

#include <dirent.h>

#include "foundation/io/io_manager.h"

namespace io {

// Lists a directory with readdir. Caller's thread; made and destroyed by IOManagerWinRT.
class IOPathEnumeratorWinRT final : public IOPathEnumerator {
 public:
  // A directory that cannot be opened gives an enumerator without entries.
  explicit IOPathEnumeratorWinRT(const char* directory);
  ~IOPathEnumeratorWinRT() override;

  bool next() override;
  const char* name() const override { return name_; }
  bool hasExtension(const char* extension) const override;
  bool getInfo(PathInfo* info) const override;

 private:
  static constexpr unsigned MAX_NAME_BYTES = 1020;

  bool fetch();

  DIR* dir_ = nullptr;
  bool firstPending_ = true;
  bool hasFirst_ = false;
  char name_[MAX_NAME_BYTES + 1] = {};
};

}  // namespace io
