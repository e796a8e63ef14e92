#pragma once

#include <type_traits>

#include "foundation/io/unarchiver.h"
#include "foundation/utils/inline_vector.h"

namespace io {

class IReadStream;

// Finds tags by key within the current object: forward from the cursor, then from the object's
// start, so members are found in any order and in written order at one header read each. A tag
// whose payload would run past its object or the archive ends the search. Made on the stack over
// a stream that outlives it and is not written meanwhile; the caller's thread. The archive starts
// at the stream's position. Headers are read in the stream's memory when it maps the archive.
class TaggedUnarchiver final : public Unarchiver {
 public:
  explicit TaggedUnarchiver(IReadStream* stream);
  ~TaggedUnarchiver() override;
  TaggedUnarchiver(const TaggedUnarchiver&) = delete;
  TaggedUnarchiver& operator=(const TaggedUnarchiver&) = delete;

  bool readData(uint32_t key, void* destination, uint64_t maximumSize, uint64_t* outSize) override;
  bool readArray(uint32_t key, void* destination, uint64_t maximumSize, uint64_t* outSize,
                 uint32_t* outCount) override;
  bool readString(uint32_t key, char* destination, uint64_t destinationSize) override;
  bool readString8(uint32_t key, char* destination, uint64_t destinationSize) override;
  bool readWString(uint32_t key, char16_t* destination, uint64_t destinationUnits) override;
  bool beginObject(uint32_t key, uint32_t* outCount) override;
  void endObject() override;
  bool findTag(uint32_t key, uint32_t* outLength, uint8_t* outType, uint32_t* outCount) override;
  bool readRaw(void* destination, uint64_t size, uint64_t skip) override;
  const void* mapData(uint32_t key, uint32_t* outLength, uint8_t* outType,
                      uint32_t* outCount) override;
  void unmapData(const void* data) override;

  // The members of the object entered last, in the stream's memory, their number of bytes in
  // *size; null when the stream does not map the archive or no object is open.
  const uint8_t* objectMembers(uint64_t* size) const;

  // One value of a trivially copyable type whose payload is exactly its size; out is untouched
  // otherwise.
  template <typename T>
  bool read(uint32_t key, T* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    uint64_t size = 0;
    if (!readData(key, &value, sizeof(T), &size) || size != sizeof(T)) return false;
    *out = value;
    return true;
  }

 private:
  struct Frame {
    uint64_t start;
    uint64_t end;
  };
  struct Tag {
    uint32_t length;
    uint8_t type;
  };

  // Leaves the stream at the payload of the first tag with key; false when there is none.
  bool seekTag(uint32_t key, Tag* tag);
  bool scan(uint64_t from, uint64_t limit, uint32_t key, Tag* tag);
  bool readCount(uint32_t* length, uint32_t* count);
  bool readCompressed(uint32_t length, void* destination, uint64_t maximumSize, uint64_t* outSize);

  IReadStream* stream_;
  utils::InlineVector<Frame, MAX_OBJECT_DEPTH> tagFrameStack_;
  uint64_t archiveStart_;
  uint64_t archiveEnd_;
  uint64_t cursor_;  // where the next search begins
  const uint8_t* view_ = nullptr;  // the archive in the stream's memory, or null
};

}  // namespace io
