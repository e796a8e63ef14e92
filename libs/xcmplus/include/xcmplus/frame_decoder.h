#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xcmplus {

// One frame of the TCP stream: u32 length (of everything after it), then the 24-byte header and
// the payload. See README.md.
struct Frame {
  uint8_t kind = 0;
  uint8_t flags = 0;
  uint16_t requestId = 0;
  uint32_t command = 0;
  uint32_t value = 0;
  uint16_t line = 0;
  uint32_t status = 0;
  uint32_t errorCode = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadSize = 0;
};

constexpr uint32_t FRAME_HEADER_SIZE = 24;
constexpr uint32_t FRAME_MAX_PAYLOAD = 1u << 20;

// Appends the encoded frame (header fields of frame, payload bytes given) to out.
void encodeFrame(std::vector<uint8_t>& out, const Frame& frame, const void* payload,
                 uint32_t payloadSize);

// Splits a byte stream into frames. Bytes are appended as they arrive; next() hands out one
// complete frame at a time, whose payload pointer stays valid until the next call to feed() or
// next(). A length below the header or above the limit is a broken stream: failed() stays true
// and no further frame comes out. Single-threaded.
class FrameDecoder {
 public:
  void feed(const void* data, size_t size);
  // Writable room for reading straight into the decoder; commit() the bytes written.
  uint8_t* reserve(size_t size);
  void commit(size_t size);
  bool next(Frame& frame);
  bool failed() const { return failed_; }
  void reset();

 private:
  void compact();

  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace xcmplus
