/*
 * Writes frames as big-endian bytes and cuts a received byte stream back into frames. Received
 * bytes enter one buffer, through feed or through reserve followed by commit, and next takes one
 * frame at a time from the front. The bytes from begin_ up to end_ are those not yet consumed.
 */
#include "xcmplus/frame_decoder.h"

#include <cstring>

namespace xcmplus {

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

void encodeFrame(std::vector<uint8_t>& out, const Frame& frame, const void* payload,
                 uint32_t payloadSize) {
  size_t at = out.size();
  out.resize(at + 4 + FRAME_HEADER_SIZE + payloadSize);
  uint8_t* p = out.data() + at;
  put32(p, FRAME_HEADER_SIZE + payloadSize);
  p[4] = frame.kind;
  p[5] = frame.flags;
  put16(p + 6, frame.requestId);
  put32(p + 8, frame.command);
  put32(p + 12, frame.value);
  put16(p + 16, frame.line);
  put16(p + 18, 0);
  put32(p + 20, frame.status);
  put32(p + 24, frame.errorCode);
  if (payloadSize) {
    std::memcpy(p + 28, payload, payloadSize);
  }
}

void FrameDecoder::compact() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
}

// Consumed space is reclaimed before the buffer grows. Either step can move the bytes, so earlier
// pointers into the buffer, payloads included, do not survive this call.
uint8_t* FrameDecoder::reserve(size_t size) {
  if (buffer_.size() - end_ < size) {
    compact();
    if (buffer_.size() - end_ < size) {
      buffer_.resize(end_ + size);
    }
  }
  return buffer_.data() + end_;
}

void FrameDecoder::commit(size_t size) { end_ += size; }

void FrameDecoder::feed(const void* data, size_t size) {
  if (size == 0) {
    return;
  }
  std::memcpy(reserve(size), data, size);
  commit(size);
}

bool FrameDecoder::next(Frame& frame) {
  if (failed_) {
    return false;
  }
  if (begin_ == end_) {
    begin_ = end_ = 0;
    return false;
  }
  size_t available = end_ - begin_;
  if (available < 4) {
    return false;
  }
  const uint8_t* p = buffer_.data() + begin_;
  uint32_t length = get32(p);
  // After a bad length the start of the next frame is unknown, so decoding stays stopped until
  // reset.
  if (length < FRAME_HEADER_SIZE || length > FRAME_HEADER_SIZE + FRAME_MAX_PAYLOAD) {
    failed_ = true;
    return false;
  }
  // The prefix does not count itself: a length of 34 needs 38 bytes. Until they are there nothing
  // is consumed, and a later call reads the same prefix again.
  if (available < 4 + size_t{length}) {
    return false;
  }
  frame.kind = p[4];
  frame.flags = p[5];
  frame.requestId = get16(p + 6);
  frame.command = get32(p + 8);
  frame.value = get32(p + 12);
  frame.line = get16(p + 16);
  frame.status = get32(p + 20);
  frame.errorCode = get32(p + 24);
  frame.payloadSize = length - FRAME_HEADER_SIZE;
  // Not a copy: the payload must be used before more bytes are reserved or fed.
  frame.payload = p + 4 + FRAME_HEADER_SIZE;
  begin_ += 4 + length;
  return true;
}

void FrameDecoder::reset() {
  begin_ = end_ = 0;
  failed_ = false;
}

}  // namespace xcmplus
