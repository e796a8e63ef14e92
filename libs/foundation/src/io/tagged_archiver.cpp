/*
 * Writes a tagged archive to a stream, where an item is a header with key, payload length and
 * type, followed by the payload. Objects nest: beginObject writes a header with length 0 and
 * remembers its position, and endObject returns there to patch in the real length. The stream must
 * therefore be seekable, and begin and end calls must pair up, innermost first.
 */
#include "foundation/io/tagged_archiver.h"

#include <cstring>

#include "foundation/io/stream.h"
#include "foundation/utils/text_conversion.h"

namespace io {

namespace {

// Byte by byte, so the result depends on neither host order nor alignment: 0x01020304 goes out as
// 04 03 02 01.
void putU32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

TaggedArchiver::TaggedArchiver(IReadWriteStream* stream) : stream_(stream) { FATAL_ASSERT(stream); }

bool TaggedArchiver::writeHeader(uint32_t key, uint64_t length, uint8_t type) {
  // The length field has 32 bits; a larger payload is refused before anything is written.
  if (length > UINT32_MAX) return false;
  uint8_t header[TAG_HEADER_SIZE];
  putU32(header, key);
  putU32(header + 4, static_cast<uint32_t>(length));
  header[8] = type;
  return stream_->write(header, sizeof(header)) == sizeof(header);
}

bool TaggedArchiver::writeData(uint32_t key, const void* data, uint64_t length, uint8_t type) {
  // An empty payload skips the write, so data may be null; a null string is stored this way, the
  // same as an empty one.
  return writeHeader(key, length, type) && (length == 0 || stream_->write(data, length) == length);
}

bool TaggedArchiver::writeArray(uint32_t key, uint32_t count, const void* data, uint64_t length,
                                uint8_t type) {
  uint8_t countBytes[4];
  putU32(countBytes, count);
  // The count belongs to the payload: three 4-byte elements give length 16, then the count 3, then
  // 12 bytes of data.
  return writeHeader(key, length + 4, type | ADT_Counted) && stream_->write(countBytes, 4) == 4 &&
         (length == 0 || stream_->write(data, length) == length);
}

bool TaggedArchiver::writeString(uint32_t key, const char* text) {
  return writeData(key, text, text ? std::strlen(text) : 0, ADT_String);
}

bool TaggedArchiver::writeString8(uint32_t key, const char* text) {
  return writeData(key, text, text ? std::strlen(text) : 0, ADT_String8);
}

bool TaggedArchiver::writeWString(uint32_t key, const char16_t* text) {
  // Units go out little-endian, which is their order in memory on this platform.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  return writeData(key, text, text ? 2 * utils::wideLength(text) : 0, ADT_WString);
}

bool TaggedArchiver::beginObject(uint32_t key, uint32_t count) {
  FATAL_ASSERT_MSG(markerStack_.capacity() > markerStack_.size(),
                   "Marker stack exceeded, too many encapsulation levels!");
  // Taken before the header goes out, because endObject finds the length field at marker + 4.
  markerStack_.push_back(stream_->tell());
  // Counts below 2 are not stored; the reader deduces 0 or 1 from whether the object has any
  // content.
  if (count < 2) return writeHeader(key, 0, ADT_Object);
  uint8_t countBytes[4];
  putU32(countBytes, count);
  return writeHeader(key, 0, ADT_Object | ADT_Counted) && stream_->write(countBytes, 4) == 4;
}

bool TaggedArchiver::endObject() {
  FATAL_ASSERT(markerStack_.size() > 0);
  const uint64_t marker = markerStack_.back();
  markerStack_.pop_back();
  const uint64_t end = stream_->tell();
  // Covers the members and, if present, the 4-byte count. The subtraction may wrap, which the next
  // check catches before the value is used.
  const uint64_t length = end - marker - TAG_HEADER_SIZE;
  if (end < marker + TAG_HEADER_SIZE || length > UINT32_MAX) return false;
  uint8_t lengthBytes[4];
  putU32(lengthBytes, static_cast<uint32_t>(length));
  // The second seek goes back to the end, so the next item is appended instead of overwriting the
  // members.
  return stream_->seek(static_cast<int64_t>(marker + 4), SO_Start) &&
         stream_->write(lengthBytes, 4) == 4 && stream_->seek(static_cast<int64_t>(end), SO_Start);
}

}  // namespace io
