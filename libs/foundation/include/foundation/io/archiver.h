#pragma once

#include <cstdint>

#include "foundation/io/archive_types.h"

namespace io {

// Writes a tagged archive. Every operation returns true when everything was written.
class Archiver {
 public:
  virtual ~Archiver() = default;
  virtual bool writeData(uint32_t key, const void* data, uint64_t length, uint8_t type) = 0;
  // A counted payload: type | ADT_Counted, the u32 count, then length bytes.
  virtual bool writeArray(uint32_t key, uint32_t count, const void* data, uint64_t length,
                          uint8_t type) = 0;
  virtual bool writeString(uint32_t key, const char* text) = 0;
  virtual bool writeString8(uint32_t key, const char* text) = 0;
  virtual bool writeWString(uint32_t key, const char16_t* text) = 0;
  // count is the number of members the object will get (0 and 1 are written without a count).
  virtual bool beginObject(uint32_t key, uint32_t count) = 0;
  virtual bool endObject() = 0;
};

}  // namespace io
