#pragma once

#include <cstdint>

namespace xcmplus {
class XcmInputStream;
}

// Walks a grouped configuration reply: a header with the key echo, then groups of tagged
// entries. Reads only what remains in the stream. Single-threaded; the stream must outlive it.
class XcmConfigReader {
 public:
  bool open(xcmplus::XcmInputStream& in);
  bool nextGroup();
  // The entry's bytes, or null after the group's last entry; a length that runs past the reply
  // skips the rest and gives null with length 0.
  const uint8_t* nextEntry(uint16_t& tag, uint16_t& length);

  uint16_t keyCount() const { return keyCount_; }
  uint16_t groupCount() const { return groupCount_; }

 private:
  xcmplus::XcmInputStream* in_ = nullptr;
  uint16_t keyCount_ = 0;
  uint16_t groupCount_ = 0;
  int groupIndex_ = -1;
  uint32_t entryIndex_ = 0;
};
