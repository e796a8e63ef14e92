#pragma once

#include <cstdint>

namespace io {

// A four-character key as the archive stores it: the bytes spell the key in reading order, so
// "uuid" is 75 75 69 64 and the little-endian u32 0x64697575.
constexpr uint32_t fourCC(const char (&key)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(key[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(key[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(key[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(key[3])) << 24;
}

// Data type in the low six bits of a tag's type byte, and the two flags above it.
enum ArchiveDataType : uint8_t {
  ADT_Raw = 1,
  ADT_Object = 2,
  ADT_String = 3,   // UTF-8, no terminator
  ADT_WString = 4,  // UTF-16 little-endian, 2 bytes per unit, no terminator
  ADT_Byte = 5,     // a byte or a boolean
  ADT_Float = 6,    // float, double or several doubles
  ADT_Integer = 7,  // 2, 4, 8 or 16 bytes
  ADT_String8 = 8,  // 8-bit text (local file paths)
  ADT_TypeMask = 0x3F,
  ADT_Compressed = 0x40,  // payload: {u32; u32 uncompressed size} + LZ4 block (read only)
  ADT_Counted = 0x80,     // payload starts with a u32 element count, included in the length
};

// {u32 key, u32 payload length, u8 type}.
constexpr uint32_t TAG_HEADER_SIZE = 9;
// Open objects a writer or reader keeps; one more is a programming error when writing and a
// failed read when reading.
constexpr uint32_t MAX_OBJECT_DEPTH = 256;

}  // namespace io
