#pragma once

#include "foundation/io/archiver.h"
#include "foundation/utils/inline_vector.h"

namespace io {

class IReadWriteStream;

// Writes tags to a stream, going back to patch each object's length when it ends. Made on the
// stack over a stream that outlives it; the caller's thread. Unbalanced or more than 256 nested
// objects are fatal.
class TaggedArchiver final : public Archiver {
 public:
  explicit TaggedArchiver(IReadWriteStream* stream);

  bool writeData(uint32_t key, const void* data, uint64_t length, uint8_t type) override;
  bool writeArray(uint32_t key, uint32_t count, const void* data, uint64_t length,
                  uint8_t type) override;
  bool writeString(uint32_t key, const char* text) override;
  bool writeString8(uint32_t key, const char* text) override;
  bool writeWString(uint32_t key, const char16_t* text) override;
  bool beginObject(uint32_t key, uint32_t count) override;
  bool endObject() override;

 private:
  bool writeHeader(uint32_t key, uint64_t length, uint8_t type);

  IReadWriteStream* stream_;
  utils::InlineVector<uint64_t, MAX_OBJECT_DEPTH> markerStack_;  // header position per open object
};

}  // namespace io
