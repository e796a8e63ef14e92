#pragma once

#include <cstdio>

#include "foundation/io/stream.h"

namespace io {

// A stream over a C runtime file with its buffering. Never maps. The caller's thread; closes the
// file on destruction when it owns it.
class FileRWStream final : public IReadWriteStream {
 public:
  FileRWStream(FILE* file, bool owns) : file_(file), owns_(owns) {}
  ~FileRWStream() override;
  FileRWStream(const FileRWStream&) = delete;
  FileRWStream& operator=(const FileRWStream&) = delete;

  uint64_t read(void* destination, uint64_t size) override;
  uint64_t write(const void* source, uint64_t size) override;
  bool seek(int64_t offset, int origin) override;
  const void* map(uint64_t size) override { return nullptr; }
  void unmap(const void* view) override {}
  uint64_t tell() const override;
  bool eof() const override;

 private:
  FILE* file_;
  bool owns_;
};

}  // namespace io
