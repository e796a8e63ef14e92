/*
 * Holds one encoded frame in a heap buffer that grows as bytes are appended or written at an
 * offset. Both writers get their room from reserve, which may move the buffer, so a pointer from
 * data() must be fetched again after a write.
 */
#include "video/deencap/dynamic_encoded_frame.h"

#include <cstring>

#include "foundation/utils/heap.h"

namespace video {

namespace {

constexpr uint64_t BUFFER_ALIGNMENT = 64;

}  // namespace

DynamicEncodedFrame::DynamicEncodedFrame(utils::IHeap* heap, uint8_t* buffer, uint64_t capacity)
    : bufferHeap_(heap), buffer_(buffer), capacity_(capacity) {
  VideoFrameInfo::init(frameInfo);
  EncodedFrameDescription::init(description, this);
}

DynamicEncodedFrame::~DynamicEncodedFrame() { bufferHeap_->deallocate(buffer_); }

bool DynamicEncodedFrame::reserve(uint64_t needed) {
  if (needed <= capacity_) return true;
  if (needed > MAX_SIZE) return false;
  // Doubling keeps large access units from being copied once per packet.
  uint64_t grown = capacity_ * 2;
  // Doubling may not be enough: a capacity of 1000 with 2500 needed grows to 2500.
  if (grown < needed) grown = needed;
  if (grown > MAX_SIZE) grown = MAX_SIZE;
  auto* buffer = static_cast<uint8_t*>(bufferHeap_->allocate(grown, BUFFER_ALIGNMENT));
  if (!buffer) return false;
  std::memcpy(buffer, buffer_, size);
  // The old buffer goes only once the new one is filled, so a failed allocation leaves the frame
  // intact.
  bufferHeap_->deallocate(buffer_);
  buffer_ = buffer;
  capacity_ = grown;
  return true;
}

bool DynamicEncodedFrame::append(const uint8_t* bytes, uint64_t count) {
  // Checking count first keeps the sum from wrapping.
  if (count > MAX_SIZE || !reserve(size + count)) return false;
  if (count) std::memcpy(buffer_ + size, bytes, count);
  size += count;
  return true;
}

bool DynamicEncodedFrame::writeAt(uint64_t offset, const uint8_t* bytes, uint64_t count) {
  if (offset > MAX_SIZE || count > MAX_SIZE) return false;
  const uint64_t end = offset + count;
  if (end > size) {
    if (!reserve(end)) return false;
    size = end;
  }
  if (count) std::memcpy(buffer_ + offset, bytes, count);
  return true;
}

}  // namespace video
