#pragma once

#include <cstdint>

namespace io {

enum SeekOrigin : int {
  SO_Start = 0,
  SO_Current = 1,
  SO_End = 2,
};

// Byte source; offsets and sizes in bytes, positions relative to the stream's start. A stream
// belongs to the thread that made it.
class IReadStream {
 public:
  virtual ~IReadStream() = default;
  // Number of bytes read.
  virtual uint64_t read(void* destination, uint64_t size) = 0;
  virtual bool seek(int64_t offset, int origin) = 0;
  // The next size bytes inside the stream's own memory, without copying and without moving the
  // position; null when the stream cannot.
  virtual const void* map(uint64_t size) = 0;
  // Gives a view from map back.
  virtual void unmap(const void* view) = 0;
  virtual uint64_t tell() const = 0;
  // True at or past the end.
  virtual bool eof() const = 0;
};

class IWriteStream {
 public:
  virtual ~IWriteStream() = default;
  // Number of bytes written.
  virtual uint64_t write(const void* source, uint64_t size) = 0;
};

class IReadWriteStream : public IReadStream, public IWriteStream {};

}  // namespace io
