/*
 * Walks through one object record: init reads the id, the flags and an optional value and moves to
 * the first field, and nextField moves to the next. A field may be split into fragments, which are
 * joined within the record's own bytes, so the walk changes the record and needs its buffer to
 * stay alive. The typed readers test hasField_ and the field type and read through a fresh reader
 * from getFieldData, so they can be repeated until the walk moves on.
 */
#include "video/vca/vcd_object_decoder.h"

#include <numbers>

#include "video/vca/vcd_huffman_code.h"

namespace video::vca {

namespace {

constexpr uint8_t FLAG_OPTIONAL_VALUE = 0x20;
// The high byte of a field header is the type, the low byte these two flags and the length: 0x1248
// is type 18 with more to follow and 8 bytes of data.
constexpr uint16_t FIELD_CONTINUATION = 0x80;
constexpr uint16_t FIELD_MORE = 0x40;
constexpr uint16_t FIELD_LENGTH = 0x3f;
constexpr double TWO_POW_63 = 9223372036854775808.0;

}  // namespace

bool C_VCDObjectDecoder::init(uint8_t* data, uint32_t length) { return init(VcdBitReader(data, length)); }

// Fails only when the fixed part is cut short. A missing or broken first field still gives true,
// with hasField_ false and, if it is broken, an error bit set.
bool C_VCDObjectDecoder::init(VcdBitReader object) {
  errors_ = 0;
  hasField_ = false;
  optionalValue_ = 0;
  object_ = object;
  if (!object_.readU32BE(objectId_) || !object_.readU8(flags_) ||
      ((flags_ & FLAG_OPTIONAL_VALUE) && !object_.readU32BE(optionalValue_))) {
    errors_ |= ERROR_TRUNCATED;
    return false;
  }
  nextField();
  return true;
}

// False without a new error bit is the end of the record. After an error object_ may stand inside
// a field instead of at a header, so the walk cannot go on from there.
bool C_VCDObjectDecoder::nextField() {
  hasField_ = false;
  if (object_.bytesLeft() == 0) {
    return false;   // the end of the record
  }
  for (bool first = true;; first = false) {
    uint16_t header;
    if (!object_.readU16BE(header)) {
      errors_ |= ERROR_TRUNCATED;
      return false;
    }
    const uint32_t length = header & FIELD_LENGTH;
    const uint8_t type = static_cast<uint8_t>(header >> 8);
    const bool continuation = (header & FIELD_CONTINUATION) != 0;
    if (length > object_.bytesLeft()) {
      errors_ |= ERROR_TRUNCATED;
      return false;
    }
    if (first) {
      if (continuation) {
        errors_ |= ERROR_FRAGMENT;
        return false;
      }
      fieldType_ = type;
      // The reader spans the rest of the record so that the field can grow, and its position marks
      // the end of the joined data. Fragments of 63 and 10 bytes become 73 in a row, the second
      // moved down over its 2-byte header.
      field_ = VcdBitReader(object_.currentPointer(), object_.bytesLeft());
      field_.skipBytes(length);
    } else {
      if (!continuation || type != fieldType_) {
        errors_ |= ERROR_FRAGMENT;
        return false;
      }
      // The data follow the field's so far; the headers between are overwritten.
      field_.writeBytes(object_.currentPointer(), length);
    }
    object_.skipBytes(length);
    if (!(header & FIELD_MORE)) {
      hasField_ = true;
      return true;
    }
  }
}

// After a failed nextField this may cover an old or half-joined field, which is why the readers
// test hasField_ as well.
VcdBitReader C_VCDObjectDecoder::getFieldData() const {
  return VcdBitReader(field_.data(), field_.position());
}

bool C_VCDObjectDecoder::readSize(uint16_t& a, uint16_t& b, uint32_t& scaled) const {
  VcdBitReader r = getFieldData();
  uint16_t va, vb, vc = 0;
  if (!hasField_ || fieldType_ != 0 || !r.readU16BE(va) || !r.readU16BE(vb)) {
    return false;
  }
  const bool hasThird = r.readU16BE(vc);
  a = va;
  b = vb;
  // A result of 0 can mean that the third value is absent or that it is 0. The largest product,
  // 65535 * 600 = 39321000, fits in 32 bits.
  scaled = hasThird ? uint32_t{vc} * 600 : 0;
  return true;
}

bool C_VCDObjectDecoder::readSize(uint16_t& a, uint16_t& b) const {
  uint32_t scaled;
  return readSize(a, b, scaled);
}

bool C_VCDObjectDecoder::readType1(uint16_t& a, uint16_t& b) const {
  VcdBitReader r = getFieldData();
  uint16_t va, vb;
  if (!hasField_ || fieldType_ != 1 || !r.readU16BE(va) || !r.readU16BE(vb)) {
    return false;
  }
  a = va;
  b = vb;
  return true;
}

bool C_VCDObjectDecoder::readType2(uint32_t& value) const {
  VcdBitReader r = getFieldData();
  return hasField_ && fieldType_ == 2 && r.readU32BE(value);
}

namespace {

bool readUnsigned(VcdBitReader& r, uint32_t bits, uint32_t& out) { return r.readBits(out, bits); }

// The outline header of type 18 (delta points) or type 4 (direction codes); r stands after it.
bool readOutlineHeaderFrom(VcdBitReader& r, bool directionCodes, VcdOutlineHeader& h) {
  // Cleared first, because the layout with direction codes sets neither signedValues nor
  // deltaBits.
  h = {};
  uint32_t a, b;
  if (!r.readBits(a, 2) || !r.readBits(b, 2)) {
    return false;
  }
  h.a = static_cast<uint8_t>(a);
  h.b = static_cast<uint8_t>(b);
  // Both widths are 4, 8, 12 or 16 bits, so the fields of 2 * v bits stay within 32.
  const uint32_t w = 4 * a + 4;
  const uint32_t v = 4 * b + 4;
  if (!directionCodes) {
    uint32_t count, delta;
    if (!r.readSigned(h.x, w) || !r.readSigned(h.y, w) || !readUnsigned(r, v, h.width) ||
        !readUnsigned(r, v, h.height) || !readUnsigned(r, v, h.values[0]) ||
        !readUnsigned(r, v, h.values[1]) || !r.readSigned(h.signedValues[0], w) ||
        !r.readSigned(h.signedValues[1], w) || !readUnsigned(r, v, h.firstX) ||
        !readUnsigned(r, v, h.firstY) || !readUnsigned(r, 2 * v, h.wideValue) ||
        !r.readBits(count, 16) || count >= VcdOutline::MAX_POINTS || !r.readBits(delta, 4)) {
      return false;
    }
    h.count = count;
    h.deltaBits = static_cast<uint8_t>(delta + 1);
    // Requires all deltas to be present, so readOutlineFrom need not check its reads: 10 points
    // with 5-bit deltas need 100 bits.
    return r.bitsLeft() >= uint64_t{count} * 2 * h.deltaBits;
  }
  // In this layout x and y are unsigned, and the count has 2 * v bits instead of 16.
  uint32_t x, y, count;
  if (!readUnsigned(r, w, x) || !readUnsigned(r, w, y) || !readUnsigned(r, v, h.width) ||
      !readUnsigned(r, v, h.height) || !readUnsigned(r, v, h.values[0]) ||
      !readUnsigned(r, v, h.values[1]) || !readUnsigned(r, v, h.firstX) ||
      !readUnsigned(r, v, h.firstY) || !readUnsigned(r, 2 * v, h.wideValue) ||
      !readUnsigned(r, 2 * v, count) || count >= VcdOutline::MAX_CODES) {
    return false;
  }
  h.x = static_cast<int32_t>(x);
  h.y = static_cast<int32_t>(y);
  h.count = count;
  return r.bitsLeft() >= uint64_t{count} * 3;
}

bool readOutlineFrom(VcdBitReader& r, bool directionCodes, VcdOutline& out) {
  if (!readOutlineHeaderFrom(r, directionCodes, out.header)) {
    return false;
  }
  out.directionCodes = directionCodes;
  // Points are running sums from the header's position, which is not stored as a point itself:
  // from 100, 50 the deltas 3, -1 and 2, 4 give 103, 49 and 105, 53. Fewer than 65536 steps of at
  // most 16 bits cannot overflow the sums. Direction codes are stored as read, from 0 to 7.
  int32_t x = out.header.x, y = out.header.y;
  for (uint32_t i = 0; i < out.header.count; ++i) {
    if (directionCodes) {
      uint32_t code;
      r.readBits(code, 3);
      out.codes[i] = static_cast<uint8_t>(code);
    } else {
      int32_t dx, dy;
      r.readSigned(dx, out.header.deltaBits);
      r.readSigned(dy, out.header.deltaBits);
      x += dx;
      y += dy;
      out.points[i][0] = x;
      out.points[i][1] = y;
    }
  }
  return true;
}

}  // namespace

bool C_VCDObjectDecoder::readOutline(VcdOutline& out) const {
  VcdBitReader r = getFieldData();
  return hasField_ && (fieldType_ == 18 || fieldType_ == 4) && readOutlineFrom(r, fieldType_ == 4, out);
}

bool C_VCDObjectDecoder::readOutlineHeader(VcdOutlineHeader& out) const {
  VcdBitReader r = getFieldData();
  return hasField_ && (fieldType_ == 18 || fieldType_ == 4) &&
         readOutlineHeaderFrom(r, fieldType_ == 4, out);
}

// The outlines of types 18 and 4 with a 32-bit value ahead, as types 19 and 5. The value may
// already be overwritten when the outline then fails.
bool C_VCDObjectDecoder::readTrack(uint32_t& value, VcdOutline& out) const {
  VcdBitReader r = getFieldData();
  return hasField_ && (fieldType_ == 19 || fieldType_ == 5) && r.readU32BE(value) &&
         readOutlineFrom(r, fieldType_ == 5, out);
}

bool C_VCDObjectDecoder::readTrackHeader(uint32_t& value, VcdOutlineHeader& out) const {
  VcdBitReader r = getFieldData();
  return hasField_ && (fieldType_ == 19 || fieldType_ == 5) && r.readU32BE(value) &&
         readOutlineHeaderFrom(r, fieldType_ == 5, out);
}

namespace {

// u8 code number and count Huffman-coded symbols; r then stands after the bytes they cover.
bool readHuffmanString(VcdBitReader& r, uint8_t& code, uint8_t* out, uint32_t count) {
  if (!r.readU8(code)) {
    return false;
  }
  const uint32_t bits = vcdHuffmanDecode(code, r.currentPointer(), static_cast<uint32_t>(r.bytesLeft()),
                                         out, count, 0);
  // Rounded up because what follows starts at a whole byte: 13 bits take 2 bytes. An unknown code
  // number gives 0 bits and fails here.
  return bits != 0 && r.skipBytes((bits + 7) / 8);
}

}  // namespace

bool C_VCDObjectDecoder::readStrings(VcdHuffmanStrings& out) const {
  VcdBitReader r = getFieldData();
  uint8_t zero;
  // The calls must keep this order, since the second string begins where the first one ends.
  // Exactly 128 and 16 symbols are decoded, whatever the text's own length.
  return hasField_ && fieldType_ == 7 && r.readU8(zero) && zero == 0 &&
         readHuffmanString(r, out.firstCode, out.first, 128) &&
         readHuffmanString(r, out.secondCode, out.second, 16);
}

bool C_VCDObjectDecoder::readLongString(VcdHuffmanStrings& out) const {
  VcdBitReader r = getFieldData();
  uint8_t zero;
  return hasField_ && fieldType_ == 8 && r.readU8(zero) && zero == 0 &&
         readHuffmanString(r, out.firstCode, out.first, 192);
}

bool C_VCDObjectDecoder::readClass(uint8_t& attribute, uint8_t& classCode) const {
  VcdBitReader r = getFieldData();
  uint8_t a, c;
  if (!hasField_ || fieldType_ != 6 || !r.readU8(a) || !r.readU8(c)) {
    return false;
  }
  attribute = a;
  classCode = c;
  return true;
}

bool C_VCDObjectDecoder::readPosition(VcdPosition& out) const {
  VcdBitReader r = getFieldData();
  // Groups that are absent stay 0, so the two flags have to be tested before the values are used.
  VcdPosition p{};
  if (!hasField_ || fieldType_ != 20 || !r.readBool(p.local) || !r.readBool(p.geo)) {
    return false;
  }
  r.alignToByte();
  if (p.local) {
    float* values[] = {&p.x, &p.y, &p.z};
    for (float* v : values) {
      // Signed fixed point with 16 fraction bits: 0x00018000 is 1.5 and 0xffff0000 is -1.
      uint32_t raw;
      if (!r.readU32BE(raw)) {
        return false;
      }
      *v = static_cast<float>(static_cast<int32_t>(raw) / 65536.0);
    }
  }
  if (p.geo) {
    uint64_t latitude, longitude;
    uint32_t height;
    if (!r.readU64BE(latitude) || !r.readU64BE(longitude) || !r.readU32BE(height)) {
      return false;
    }
    // A raw value of 2^63 stands for pi, so 2^62 gives pi / 2; the angles are in radians.
    p.latitude = static_cast<double>(latitude) * std::numbers::pi / TWO_POW_63;
    p.longitude = static_cast<double>(longitude) * std::numbers::pi / TWO_POW_63;
    p.height = static_cast<float>(height / 65536.0);
  }
  out = p;
  return true;
}

}  // namespace video::vca
