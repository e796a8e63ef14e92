#pragma once

#include <cstdint>
#include <vector>

namespace mmx {

// Rebuilds baseline JPEG pictures from RTP/JPEG packets (payload type 26, RFC 2435): the main
// header, the restart marker header of every packet, quantisation tables in band (kept per Q for
// Q 128..254) or from the Q factor, then a JFIF stream with the standard Huffman tables. A
// picture with a missing fragment, or fragments that disagree on field, type, Q or size, is dropped.
// Owned by the RTP source; one thread at a time (the receive thread).
class JpegDepacketiser {
 public:
  // What a picture is of the video (the main header's type-specific field).
  static constexpr uint8_t FIELD_NONE = 0;     // a progressive frame
  static constexpr uint8_t FIELD_ODD = 1;      // the first (top) field of an interlaced frame
  static constexpr uint8_t FIELD_EVEN = 2;     // the second (bottom) field
  static constexpr uint8_t FIELD_DOUBLED = 3;  // a single field, shown line-doubled

  // True when the packet completed a picture, then in frame().
  bool push(const uint8_t* packet, uint64_t length);
  const std::vector<uint8_t>& frame() const { return frame_; }
  // RTP timestamp of the picture in frame().
  uint32_t timestamp() const { return timestamp_; }
  // FIELD_* of the picture in frame().
  uint8_t field() const { return field_; }

 private:
  std::vector<uint8_t> scan_;
  std::vector<uint8_t> frame_;
  uint8_t qtables_[128] = {};
  int tablesQ_ = -1;   // the Q whose tables qtables_ holds
  uint32_t timestamp_ = 0;
  uint32_t expectedOffset_ = 0;
  uint8_t field_ = 0, type_ = 0, q_ = 0, width_ = 0, height_ = 0;
  uint16_t restartInterval_ = 0;
  bool collecting_ = false;
};

}  // namespace mmx
