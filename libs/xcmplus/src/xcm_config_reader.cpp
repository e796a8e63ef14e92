/*
 * Steps through a configuration payload in a stream that must outlive the reader. Call open, then
 * nextGroup, then nextEntry until it returns null; nextGroup does not skip unread entries, so
 * stopping early puts the next group out of step.
 */
#include "xcmplus/xcm_config_reader.h"

#include "xcmplus/xcm_input_stream.h"

bool XcmConfigReader::open(xcmplus::XcmInputStream& in) {
  in_ = &in;
  keyCount_ = 0;
  groupCount_ = 0;
  groupIndex_ = -1;
  entryIndex_ = 0;
  if (in.unread() < 14) {
    return false;
  }
  in.skip(4);
  keyCount_ = in.readU16();
  in.skip(8);
  // Needs 2 bytes per key plus 4, so 3 keys need 10. A shorter payload opens as empty.
  if (in.unread() < 2u * keyCount_ + 4) {
    keyCount_ = 0;
    return true;
  }
  in.skip(2u * keyCount_);
  groupCount_ = in.readU16();
  in.skip(2);
  return true;
}

bool XcmConfigReader::nextGroup() {
  if (!in_) {
    return false;
  }
  ++groupIndex_;
  if (groupIndex_ >= groupCount_ || in_->unread() < 2) {
    return false;
  }
  in_->skip(2);
  entryIndex_ = 0;
  return true;
}

const uint8_t* XcmConfigReader::nextEntry(uint16_t& tag, uint16_t& length) {
  if (!in_ || entryIndex_ >= keyCount_ || in_->unread() < 4) {
    return nullptr;
  }
  ++entryIndex_;
  tag = in_->readU16();
  length = in_->readU16();
  if (in_->unread() < length) {
    // Using up the rest makes later calls fail too instead of reading from the middle of a cut
    // entry.
    in_->skip(in_->unread());
    length = 0;
    return nullptr;
  }
  const uint8_t* data = in_->current();
  in_->skip(length);
  return data;
}
