/*
 * Rebuilds complete JPEG images from RTP packets in the RFC 2435 format, which leaves out the JPEG
 * headers. Packets go to push in order: one with offset 0 starts a picture and settles its
 * quantisation tables, later ones must continue it exactly, and the marker bit ends it. Then the
 * headers are written anew in front of the collected scan data in frame_, and push returns true. A
 * gap or mismatch drops the picture until the next offset 0, while the tables outlive it for
 * pictures that refer back to them.
 */
#include "jpeg_depacketiser.h"

#include <algorithm>

namespace mmx {

namespace {

constexpr uint8_t LUMA_Q[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr uint8_t CHROMA_Q[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A CODES array counts the codes of each length from 1 to 16 bits, so its sum must equal the size
// of its SYMS array: here 1 + 5 + 6 = 12.
constexpr uint8_t DC_LUM_CODES[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DC_LUM_SYMS[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t DC_CHM_CODES[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t DC_CHM_SYMS[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t AC_LUM_CODES[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t AC_LUM_SYMS[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t AC_CHM_CODES[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t AC_CHM_SYMS[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Zig-zag ordered tables scaled by the Q factor 1..99 (RFC 2435, appendix A).
void makeTables(uint8_t q, uint8_t* out) {
  // Q 50 gives scale 100, the tables unchanged; 25 gives 200, twice as coarse; 75 gives 50. Q must
  // not be 0, which would divide by zero; push lets only 1..99 through.
  const int scale = q < 50 ? 5000 / q : 200 - q * 2;
  for (int i = 0; i < 64; ++i) {
    // The clamp keeps entries in a nonzero byte: at Q 99 the scale is 2 and 16 would round to 0,
    // at Q 1 it is 5000 and 16 would become 800.
    out[i] = static_cast<uint8_t>(std::clamp((LUMA_Q[i] * scale + 50) / 100, 1, 255));
    out[i + 64] = static_cast<uint8_t>(std::clamp((CHROMA_Q[i] * scale + 50) / 100, 1, 255));
  }
}

// JPEG stores 16-bit values with the high byte first.
void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}

void huffman(std::vector<uint8_t>& o, const uint8_t* codes, const uint8_t* syms, uint32_t nsyms, uint8_t cls, uint8_t id) {
  o.insert(o.end(), {0xff, 0xc4});
  // A segment length counts its own two bytes: 2 + 1 for class and id + 16 counts + the symbols,
  // so 31 for 12 symbols.
  put16(o, 3 + 16 + nsyms);
  o.push_back(static_cast<uint8_t>(cls << 4 | id));
  o.insert(o.end(), codes, codes + 16);
  o.insert(o.end(), syms, syms + nsyms);
}

}  // namespace

bool JpegDepacketiser::push(const uint8_t* p, uint64_t length) {
  // The fixed RTP header is 12 bytes, and the top two bits of the first byte must hold version 2.
  if (length < 12 || p[0] >> 6 != 2) return false;
  // Each contributing source adds 4 bytes: a first byte of 0x82 means two of them and a 20-byte
  // header.
  uint64_t header = 12 + 4 * static_cast<uint64_t>(p[0] & 0x0f);
  if (p[0] & 0x10) {
    if (length < header + 4) return false;
    // The extension gives its length in 32-bit words, without its own 4-byte head. The sum is 64
    // bits wide and is checked against the packet below before anything is read there.
    header += 4 + 4 * static_cast<uint64_t>((p[header + 2] << 8) | p[header + 3]);
  }
  if (p[0] & 0x20) {
    // The last byte tells how many bytes of padding to cut, itself included. The comparison keeps
    // the unsigned length from wrapping.
    const uint8_t padding = p[length - 1];
    if (padding > length) return false;
    length -= padding;
  }
  if (length < header + 8) return false;
  const bool marker = p[1] & 0x80;
  const uint32_t ts = (uint32_t{p[4]} << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
  const uint8_t* j = p + header;
  const uint32_t offset = (j[1] << 16) | (j[2] << 8) | j[3];
  const uint8_t field = j[0], type = j[4], q = j[5], w = j[6], h = j[7];
  uint64_t pos = header + 8;
  // Every packet of a picture with restart intervals carries the restart marker header.
  const bool restart = type >= 64 && type < 128;
  if (restart) {
    // Clears the state and returns false in one go.
    if (length < pos + 4) return collecting_ = false;
    pos += 4;
  }
  // A new start discards a picture still unfinished. collecting_ stays false until the tables are
  // settled, so after an early return below the remaining fragments are refused as well.
  if (offset == 0) {
    scan_.clear();
    collecting_ = false;
    timestamp_ = ts;
    field_ = field;
    type_ = type;
    q_ = q;
    width_ = w;
    height_ = h;
    // pos has already passed the restart header, so its first two bytes, the interval, are at pos
    // - 4.
    restartInterval_ = restart ? static_cast<uint16_t>((p[pos - 4] << 8) | p[pos - 3]) : 0;
    // From Q 128 on, a 4-byte table header follows in the first packet: a reserved byte, the
    // precision, and the length of the tables.
    if (q >= 128) {
      if (length < pos + 4) return false;
      const uint8_t precision = p[pos + 1];
      const uint32_t qlen = (p[pos + 2] << 8) | p[pos + 3];
      pos += 4;
      // A nonzero precision means 16-bit entries, while qtables_ and the segments written below
      // hold 8-bit ones.
      if (precision != 0 || length < pos + qlen) return false;
      if (qlen == 0) {
        // Q 128..254 may leave out tables that an earlier picture with the same Q carried.
        if (q == 255 || tablesQ_ != q) return false;
      } else if (qlen == 64 || qlen == 128) {
        std::copy(p + pos, p + pos + qlen, qtables_);
        // A single table serves both luma and chroma.
        if (qlen == 64) std::copy(p + pos, p + pos + 64, qtables_ + 64);
        tablesQ_ = q;
        pos += qlen;
      } else {
        return false;
      }
    } else if (q >= 1 && q <= 99) {
      makeTables(q, qtables_);
      // Has to follow every change of qtables_: otherwise a later picture with an in-band Q and no
      // tables could match tables overwritten here.
      tablesQ_ = q;
    } else {
      return false;   // Q 0 and 100..127 are reserved
    }
    collecting_ = true;
    expectedOffset_ = 0;
  }
  // A lost or reordered packet shows as an offset that does not meet the bytes collected so far:
  // after 1400 bytes the next must say 1400. The other fields must repeat those of the first
  // packet.
  if (!collecting_ || ts != timestamp_ || offset != expectedOffset_ || field != field_ || type != type_ ||
      q != q_ || w != width_ || h != height_) {
    collecting_ = false;
    return false;
  }
  // Offsets are 24 bits wide, which bounds a picture's scan data.
  scan_.insert(scan_.end(), p + pos, p + length);
  expectedOffset_ += static_cast<uint32_t>(length - pos);
  // False here just means the picture needs more packets.
  if (!marker) return false;
  collecting_ = false;
  // The low six bits hold the sampling, 0 or 1; types 64 and 65 are the same two with restart
  // intervals.
  if ((type_ & 0x3f) > 1 || field_ > FIELD_DOUBLED || width_ == 0 || height_ == 0) return false;

  std::vector<uint8_t>& o = frame_;
  o.clear();
  o.insert(o.end(), {0xff, 0xd8});
  for (uint8_t t = 0; t < 2; ++t) {
    o.insert(o.end(), {0xff, 0xdb});
    // 67 = 2 for the length, 1 for the table id, 64 entries.
    put16(o, 67);
    o.push_back(t);
    o.insert(o.end(), qtables_ + 64 * t, qtables_ + 64 * t + 64);
  }
  if (restartInterval_) {
    o.insert(o.end(), {0xff, 0xdd});
    put16(o, 4);
    put16(o, restartInterval_);
  }
  o.insert(o.end(), {0xff, 0xc0});
  // 17 = 2 + 1 for the sample precision + 4 for the size + 1 for the component count + 3
  // components of 3 bytes.
  put16(o, 17);
  o.push_back(8);
  // The packet gives sizes in blocks of 8 pixels: 240 stands for 1920.
  put16(o, height_ * 8u);
  put16(o, width_ * 8u);
  o.push_back(3);
  // Id, sampling and quantisation table of each component. Luma is 2x1 (4:2:2) for type 0 and 2x2
  // (4:2:0) for type 1; both chroma components use table 1.
  o.insert(o.end(), {1, static_cast<uint8_t>((type_ & 0x3f) == 0 ? 0x21 : 0x22), 0, 2, 0x11, 1, 3, 0x11, 1});
  // Class and id must agree with the scan header below, where luma picks tables 0 and chroma
  // tables 1.
  huffman(o, DC_LUM_CODES, DC_LUM_SYMS, 12, 0, 0);
  huffman(o, AC_LUM_CODES, AC_LUM_SYMS, 162, 1, 0);
  huffman(o, DC_CHM_CODES, DC_CHM_SYMS, 12, 0, 1);
  huffman(o, AC_CHM_CODES, AC_CHM_SYMS, 162, 1, 1);
  o.insert(o.end(), {0xff, 0xda});
  // 12 = 2 + 1 + 3 components of 2 bytes + 3 for the spectral range and approximation.
  put16(o, 12);
  o.insert(o.end(), {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  o.insert(o.end(), scan_.begin(), scan_.end());
  // The sender may have included the end marker in its scan data; it is added only when absent.
  // The size test comes first so that short data is not indexed before its start.
  if (scan_.size() < 2 || scan_[scan_.size() - 2] != 0xff || scan_.back() != 0xd9) {
    o.insert(o.end(), {0xff, 0xd9});
  }
  return true;
}

}  // namespace mmx
