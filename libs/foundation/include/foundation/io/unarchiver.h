#pragma once

#include <cstdint>

#include "foundation/io/archive_types.h"

namespace io {

// Reads a tagged archive by key. Every operation returns true (a non-zero count, a pointer) on
// success and false (0, null) when the key is missing, the type does not match or the data ends
// early or lies about its length.
class Unarchiver {
 public:
  virtual ~Unarchiver() = default;
  // Any data type; compressed payloads are decoded. False when more than maximumSize bytes.
  virtual bool readData(uint32_t key, void* destination, uint64_t maximumSize, uint64_t* outSize) = 0;
  // A counted payload: its element bytes and count.
  virtual bool readArray(uint32_t key, void* destination, uint64_t maximumSize, uint64_t* outSize,
                         uint32_t* outCount) = 0;
  // UTF-8 text, terminated; a longer text is cut at a character boundary.
  virtual bool readString(uint32_t key, char* destination, uint64_t destinationSize) = 0;
  // 8-bit text (a local path), terminated; a text that does not fit is refused, not cut.
  virtual bool readString8(uint32_t key, char* destination, uint64_t destinationSize) = 0;
  // UTF-16 text, terminated; a longer text is cut between characters.
  virtual bool readWString(uint32_t key, char16_t* destination, uint64_t destinationUnits) = 0;
  // Enters an object: later searches stay inside it until endObject.
  virtual bool beginObject(uint32_t key, uint32_t* outCount) = 0;
  virtual void endObject() = 0;
  // Positions the stream at the payload (after the count of a counted payload).
  virtual bool findTag(uint32_t key, uint32_t* outLength, uint8_t* outType, uint32_t* outCount) = 0;
  // After findTag: skips skip bytes, then reads size - skip bytes.
  virtual bool readRaw(void* destination, uint64_t size, uint64_t skip) = 0;
  // The payload inside the stream's memory without copying, or null.
  virtual const void* mapData(uint32_t key, uint32_t* outLength, uint8_t* outType,
                              uint32_t* outCount) = 0;
  virtual void unmapData(const void* data) = 0;
};

}  // namespace io
