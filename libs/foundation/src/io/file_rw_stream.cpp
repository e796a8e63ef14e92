/*
 * Implements a read and write stream over a C FILE, which the destructor closes only when the
 * stream owns it.
 */
#include "foundation/io/file_rw_stream.h"

#include <sys/stat.h>

#include "foundation/io/file_functions.h"

namespace io {

FileRWStream::~FileRWStream() {
  if (owns_ && file_) std::fclose(file_);
}

uint64_t FileRWStream::read(void* destination, uint64_t size) {
  return size ? std::fread(destination, 1, size, file_) : 0;
}

uint64_t FileRWStream::write(const void* source, uint64_t size) {
  return size ? std::fwrite(source, 1, size, file_) : 0;
}

bool FileRWStream::seek(int64_t offset, int origin) {
  static constexpr int ORIGINS[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // origin indexes the table below, so it is checked first.
  if (origin < SO_Start || origin > SO_End) return false;
  return seekFile(file_, offset, ORIGINS[origin]) == 0;
}

uint64_t FileRWStream::tell() const {
  const int64_t position = tellFile(file_);
  return position > 0 ? static_cast<uint64_t>(position) : 0;
}

bool FileRWStream::eof() const {
  // Pending writes count: flush them so that the size is current.
  std::fflush(file_);
  struct stat info;
  if (::fstat(::fileno(file_), &info) != 0) return true;
  // feof turns true only after a read has run into the end. Comparing the position with the size
  // also catches a stream that stands exactly at its end.
  return std::feof(file_) || tell() >= static_cast<uint64_t>(info.st_size);
}

}  // namespace io
