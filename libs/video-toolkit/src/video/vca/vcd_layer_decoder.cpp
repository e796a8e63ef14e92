/*
 * Reassembles metadata blocks from packet payloads in one buffer of the caller's and reads the
 * current block into typed records. The block's payload lies at the start of the buffer and the
 * unparsed bytes behind it: block_ ends at or before the position of parse_, whose size is the
 * position of writer_. A derived class passes payloads to append, which presents one block at
 * most; further blocks of the same payload come from calling nextLayerBlock until it returns
 * false. The typed readers test the tag but not completeness, so blockComplete() has to be asked
 * first.
 */
#include "video/vca/vcd_layer_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace video::vca {

namespace {

constexpr uint32_t CONTINUATION = 1u << 31;
constexpr uint32_t MORE = 1u << 30;

// The word 0x40031008 gives more, tag 3, layer 1 and length 8. The length leaves out the four
// header bytes, so one fragment carries at most 4095 bytes and longer payloads need several.
struct BlockHeader {
  bool continuation;
  bool more;
  uint16_t tag;
  uint8_t layer;
  uint32_t length;
};

BlockHeader splitHeader(uint32_t word) {
  return {(word & CONTINUATION) != 0, (word & MORE) != 0, static_cast<uint16_t>((word >> 16) & 0x3fff),
          static_cast<uint8_t>((word >> 12) & 0xf), word & 0xfff};
}

// Sums of stream values are taken in 64 bits and held to the int32_t range of the records.
int32_t clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A width field of n bits gives values of 4n + 4 bits.
bool readWidth(VcdBitReader& r, unsigned bits, uint32_t& width) {
  uint32_t n;
  if (!r.readBits(n, bits)) {
    return false;
  }
  // A 2-bit field gives widths of 4 to 16 bits and a 3-bit field 4 to 32, in steps of 4.
  width = 4 * n + 4;
  return true;
}

}  // namespace

C_VCDLayerDecoder::C_VCDLayerDecoder(uint8_t* buffer) : buffer_(buffer) { reset(); }

// Empties the three cursors and forgets the errors, but keeps the old tag_ and layer_, which mean
// nothing until nextLayerBlock takes a new block. A fragment that continues a block lost here
// finds partial_ false and is skipped.
void C_VCDLayerDecoder::reset() {
  errors_ = 0;
  blockComplete_ = false;
  partial_ = false;
  writer_ = VcdBitReader(buffer_, BUFFER_SIZE);
  block_ = VcdBitReader(buffer_, BUFFER_SIZE);
  parse_ = VcdBitReader(buffer_, 0);
}

// Each call gives a separate reader over the payload alone, so a typed reader starts at the first
// byte and leaves block_ as it is. The reader refers to the shared buffer and is stale once append
// or nextLayerBlock has moved the bytes.
VcdBitReader C_VCDLayerDecoder::blockData() const { return VcdBitReader(buffer_, block_.position()); }

// Tries at most twice: a payload that does not fit behind the bytes still held is tried again
// after these are dropped. A false result may only mean that the next fragment is not whole yet;
// errorBits() tells an overflow from that.
bool C_VCDLayerDecoder::append(const uint8_t* payload, uint32_t length, bool gap) {
  bool resetNow = false;
  // Bytes after a lost packet cannot be joined to those held. As the buffer is empty from here on,
  // a second attempt would gain nothing, and resetNow rules it out.
  if (gap) {
    reset();
    resetNow = true;
  }
  for (;;) {
    // Unparsed bytes move down to follow the current block, so that the buffer holds only it and
    // what is still to be parsed.
    const uint32_t blockEnd = block_.position();
    // With a block of 30 bytes, parsing at 50 and 80 bytes assembled, the 30 unparsed bytes move
    // to offset 30; writer_ then stands at 60, and parse_ covers 60 bytes and stands at 30.
    const uint32_t parsed = parse_.position();
    if (parsed > blockEnd) {
      const uint32_t unparsed = parse_.size() - parsed;
      std::memmove(buffer_ + blockEnd, buffer_ + parsed, unparsed);
      writer_ = VcdBitReader(buffer_, BUFFER_SIZE);
      writer_.skipBytes(blockEnd + unparsed);
      parse_ = VcdBitReader(buffer_, blockEnd + unparsed);
      parse_.skipBytes(blockEnd);
    }
    if (writer_.writeBytes(payload, length)) {
      parse_.setSize(writer_.position());
      return nextLayerBlock();
    }
    if (resetNow) {
      errors_ |= ERROR_OVERFLOW;
      return false;
    }
    // The reset also clears the error bits, so the overflow bit is set after it.
    reset();
    errors_ |= ERROR_OVERFLOW;
    resetNow = true;
  }
}

// Takes one fragment per call. True means that a fragment was accepted, which need not complete
// the block. False means that too few bytes are assembled; parse_ then still stands before the
// header, so a later append can supply the rest.
bool C_VCDLayerDecoder::nextLayerBlock() {
  for (;;) {
    // The finished block is given up here, so it has to be read before this call. A partial block
    // is kept, because its fragments are still to come.
    if (blockComplete_) {
      blockComplete_ = false;
      block_.rewindBits();
    }
    VcdBitReader r = parse_;
    uint32_t word;
    if (!r.readU32BE(word)) {
      return false;
    }
    const BlockHeader h = splitHeader(word);
    if (r.bytesLeft() < h.length) {
      return false;
    }
    if (h.continuation) {
      // A continuation must repeat the tag and layer of the held block. If it does not, the held
      // block is dropped, and so is the fragment, whose beginning is missing.
      if (partial_ && (h.tag != tag_ || h.layer != layer_)) {
        errors_ |= ERROR_FRAGMENT;
        partial_ = false;
        block_.rewindBits();
      }
      parse_ = r;
      // The held block ends at least four bytes, the header just read, before this fragment, so
      // appending it overwrites only bytes already parsed.
      if (partial_) {
        // The fragment lies behind the block in the same buffer.
        block_.writeBytes(parse_.currentPointer(), h.length);
        parse_.skipBytes(h.length);
        partial_ = h.more;
        blockComplete_ = !h.more;
        return true;
      }
      errors_ |= ERROR_FRAGMENT;
      parse_.skipBytes(h.length);
      continue;
    }
    // A new block begins while fragments are awaited: the held one stays incomplete and is
    // overwritten below.
    if (partial_) {
      errors_ |= ERROR_FRAGMENT;
    }
    // The payload moves to the start of the buffer with everything behind it, and the cursors are
    // rebuilt for the new offsets. With 100 bytes assembled, a header at 20 and a length of 30,
    // start is 24, moved is 76 and parse_ ends at 30 of 76.
    const uint32_t start = r.position();
    const uint32_t moved = parse_.size() - start;
    std::memmove(buffer_, buffer_ + start, moved);
    parse_ = VcdBitReader(buffer_, moved);
    parse_.skipBytes(h.length);
    writer_ = VcdBitReader(buffer_, BUFFER_SIZE);
    writer_.skipBytes(moved);
    block_ = VcdBitReader(buffer_, BUFFER_SIZE);
    block_.skipBytes(h.length);
    partial_ = h.more;
    blockComplete_ = !h.more;
    tag_ = h.tag;
    layer_ = h.layer;
    return true;
  }
}

// Typed readers.

bool C_VCDLayerDecoder::readStreamInfo(VcdStreamInfo& out) const {
  if (tag_ != 58) {
    return false;
  }
  VcdBitReader r = blockData();
  // Filled apart and copied at the end, so a short block leaves the caller's record unchanged.
  VcdStreamInfo v{};
  v.tailValue = 10;
  if (!r.readU8(v.flags)) {
    return false;
  }
  if (v.flags & 0x80) {
    for (uint16_t& f : v.first) {
      if (!r.readU16BE(f)) {
        return false;
      }
    }
  }
  if ((v.flags & 0x40) && !r.readU16BE(v.second)) {
    return false;
  }
  // The block may end before the tail or after its first byte; the last read is therefore not
  // checked, and the 10 set above stands for a missing value.
  if (r.bytesLeft() > 0) {
    if (!r.readU8(v.tailByte)) {
      return false;
    }
    v.hasTail = true;
    r.readU16BE(v.tailValue);
  }
  out = v;
  return true;
}

// Takes the first 10 bytes and ignores the rest, so a block that readTimeRange accepts passes here
// too. The tag alone does not tell the two forms apart.
bool C_VCDLayerDecoder::readTimeInfo(VcdTimeInfo& out) const {
  VcdBitReader r = blockData();
  VcdTimeInfo v;
  if (tag_ != 0 || !r.readU16BE(v.value) || !r.readU32BE(v.a) || !r.readU32BE(v.b)) {
    return false;
  }
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readTimeRange(VcdTimeRange& out) const {
  VcdBitReader r = blockData();
  VcdTimeRange v;
  if (tag_ != 0 || !r.readU16BE(v.value)) {
    return false;
  }
  // In the short form a gives the upper word of the end and b the distance back to the start: 1000
  // and 10 give upper words of 990 and 1000. The subtraction wraps modulo 2^32 when b exceeds a.
  if (r.bytesLeft() == 8) {
    uint32_t a, b;
    r.readU32BE(a);
    r.readU32BE(b);
    v.first = uint64_t{a - b} << 32 | 0xffc00000u;
    v.second = uint64_t{a} << 32 | 0xffc00000u;
  } else if (r.bytesLeft() == 16) {
    // The long form holds two full 64-bit values, low word first: the words 5 and 1 give
    // 0x100000005.
    uint64_t* values[] = {&v.first, &v.second};
    for (uint64_t* value : values) {
      uint32_t low, high;
      r.readU32BE(low);
      r.readU32BE(high);
      *value = uint64_t{high} << 32 | low;
    }
  } else {
    return false;
  }
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readFrameHeader(VcdFrameHeader& out) const {
  VcdBitReader r = blockData();
  VcdFrameHeader v;
  if (tag_ != 1 || !r.readU16BE(v.value) || !r.readU16BE(v.width) || !r.readU16BE(v.height)) {
    return false;
  }
  out = v;
  return true;
}

namespace {

// Every remaining bit, the first one as bit 0.
uint32_t readBitMask(VcdBitReader& r) {
  // Bits after the 32nd are read but dropped, since a shift by 32 or more is undefined. The byte
  // 0xA0 sets bits 0 and 2, which makes 5.
  uint32_t mask = 0;
  bool bit;
  for (uint32_t i = 0; r.readBool(bit); ++i) {
    if (bit && i < 32) {
      mask |= 1u << i;
    }
  }
  return mask;
}

}  // namespace

bool C_VCDLayerDecoder::readMask(uint32_t& out) const {
  if (tag_ != 2) {
    return false;
  }
  VcdBitReader r = blockData();
  out = readBitMask(r);
  return true;
}

bool C_VCDLayerDecoder::readSecondMask(uint32_t& out) const {
  if (tag_ != 5) {
    return false;
  }
  VcdBitReader r = blockData();
  out = readBitMask(r);
  return true;
}

bool C_VCDLayerDecoder::readGridHeader(VcdBitReader& r, uint32_t widthBits, VcdGridHeader& out) const {
  uint32_t width;
  if (!readWidth(r, widthBits, width) || width > 32) {
    return false;
  }
  for (uint32_t& p : out.params) {
    if (!r.readBits(p, width)) {
      return false;
    }
  }
  // The product is taken in 64 bits: 65536 times 65536 would wrap to 0 in 32 bits and pass the
  // limit. The limit is also the size of the cell array in VcdGrid.
  const uint64_t cells = uint64_t{out.params[0]} * out.params[1];
  if (cells > VCD_MAX_GRID_CELLS) {
    return false;
  }
  out.cellCount = static_cast<uint32_t>(cells);
  return true;
}

// Fills the record in place, so after a false result it may hold part of the block. The leading
// mode bit chooses 8 bits or 1 bit per cell.
bool C_VCDLayerDecoder::readGrid(VcdGrid& out) const {
  if (tag_ != 3) {
    return false;
  }
  VcdBitReader r = blockData();
  bool mode;
  if (!r.readBool(mode) || !readGridHeader(r, 3, out.header)) {
    return false;
  }
  out.byteCells = mode;
  for (uint32_t i = 0; i < out.header.cellCount; ++i) {
    uint32_t v;
    if (!r.readBits(v, mode ? 8 : 1)) {
      return false;
    }
    out.cells[i] = static_cast<uint8_t>(v);
  }
  return true;
}

bool C_VCDLayerDecoder::readMotionGrid(VcdGridHeader& header, VcdMotionCell* cells,
                                       uint32_t capacity) const {
  if (tag_ != 49 || !cells) {
    return false;
  }
  VcdBitReader r = blockData();
  if (!readGridHeader(r, 2, header) || header.cellCount > capacity) {
    return false;
  }
  // A cell takes 1 + 9 + 9 + 13 = 32 bits, with dx and dy from -256 to 255. A grid beyond the
  // caller's capacity was refused above as a whole, not cut.
  for (uint32_t i = 0; i < header.cellCount; ++i) {
    int32_t dx, dy;
    uint32_t value;
    if (!r.readBool(cells[i].flag) || !r.readSigned(dx, 9) || !r.readSigned(dy, 9) ||
        !r.readBits(value, 13)) {
      return false;
    }
    cells[i].dx = static_cast<int16_t>(dx);
    cells[i].dy = static_cast<int16_t>(dy);
    cells[i].value = static_cast<uint16_t>(value);
  }
  return true;
}

bool C_VCDLayerDecoder::readFlowGrid(VcdGridHeader& header, VcdCellGridHeader& cellHeader,
                                     VcdFlowCell* cells, uint32_t capacity) const {
  if (tag_ != 52 || !cells) {
    return false;
  }
  VcdBitReader r = blockData();
  uint32_t a, b, value;
  if (!readGridHeader(r, 2, header) || header.cellCount > capacity || !r.readBits(a, 4) ||
      !r.readBits(b, 4) || a != 2 || b != 5 || !r.readBits(value, 14)) {
    return false;
  }
  cellHeader = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint16_t>(value)};
  for (uint32_t i = 0; i < header.cellCount; ++i) {
    // An invalid cell is a single 0 bit and is stored as zeros; a valid one takes 1 + 1 + 2 + 5 =
    // 9 bits.
    VcdFlowCell cell{};
    if (!r.readBool(cell.valid)) {
      return false;
    }
    if (cell.valid) {
      uint32_t va, vb;
      if (!r.readBool(cell.flag) || !r.readBits(va, a) || !r.readBits(vb, b)) {
        return false;
      }
      cell.a = static_cast<uint8_t>(va);
      cell.b = static_cast<uint8_t>(vb);
    }
    cells[i] = cell;
  }
  return true;
}

// The count must not exceed 4, the size of the array. Where it is 3, the fourth value stays 0.
bool C_VCDLayerDecoder::readValues(uint16_t tag, uint32_t count, VcdValues& out) const {
  if (tag_ != tag) {
    return false;
  }
  VcdBitReader r = blockData();
  VcdValues v{};
  for (uint32_t i = 0; i < count; ++i) {
    if (!r.readU32BE(v.v[i])) {
      return false;
    }
  }
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readTag7Values(VcdValues& out) const { return readValues(7, 3, out); }
bool C_VCDLayerDecoder::readTag16Values(VcdValues& out) const { return readValues(16, 3, out); }
bool C_VCDLayerDecoder::readTag17Values(VcdValues& out) const { return readValues(17, 3, out); }
bool C_VCDLayerDecoder::readTag18Values(VcdValues& out) const { return readValues(18, 4, out); }

bool C_VCDLayerDecoder::readToggleMask(VcdToggleMask& out) const {
  if (tag_ != 10) {
    return false;
  }
  VcdBitReader r = blockData();
  out.entryCount = 0;
  out.mask = 0;
  // Stops at 128 entries or when fewer than five bytes remain; an incomplete last entry is ignored
  // and does not fail the call.
  while (out.entryCount < 128) {
    uint32_t value;
    uint8_t bit;
    VcdBitReader entry = r;
    if (!entry.readU32BE(value) || !entry.readU8(bit)) {
      break;
    }
    r = entry;
    out.values[out.entryCount] = value;
    out.bits[out.entryCount] = bit;
    // An entry flips its bit, so a bit named twice is clear again: 3, 5, 3 leaves 0x20. The
    // remainder keeps the shift below 32.
    out.mask ^= 1u << (bit % 32);
    ++out.entryCount;
  }
  return true;
}

bool C_VCDLayerDecoder::readDataBlock(VcdDataBlock& out) const {
  VcdBitReader r = blockData();
  uint32_t a;
  uint16_t b;
  if (tag_ != 8 || !r.readU32BE(a) || !r.readU16BE(b)) {
    return false;
  }
  r.consume();
  // The reader in the record still refers to the decoder's buffer, so it has to be used before the
  // next append or nextLayerBlock.
  out = {a, b, r};
  return true;
}

bool C_VCDLayerDecoder::readFlagBytes(VcdFlagBytes& out) const {
  VcdBitReader r = blockData();
  VcdFlagBytes v{};
  if (tag_ != 56 || !r.readU8(v.count) || v.count > 3) {
    return false;
  }
  for (uint8_t i = 0; i < v.count; ++i) {
    uint8_t byte;
    if (!r.readU8(byte)) {
      return false;
    }
    // The top bit is the flag and the other seven the value: 0x85 gives true and 5.
    v.flags[i] = (byte & 0x80) != 0;
    v.values[i] = byte & 0x7f;
  }
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readCounterList(VcdCounterList& out) const {
  VcdBitReader r = blockData();
  VcdCounterList v{};
  if (tag_ != 50 || !r.readU32BE(v.a) || !r.readU16BE(v.b) || !r.readBool(v.flags[0]) ||
      !r.readBool(v.flags[1]) || !r.readBool(v.flags[2]) || !r.skipBits(5) || !r.readU8(v.c)) {
    return false;
  }
  v.b %= 8192;
  // At most 32 values are taken, which leaves the 33rd slot for the closing 0; further ones are
  // ignored.
  while (v.count < 32 && r.readU16BE(v.values[v.count])) {
    ++v.count;
  }
  v.values[v.count] = 0;
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readKeyBlock(VcdKeyBlock& out) const {
  VcdBitReader r = blockData();
  VcdKeyBlock v{};
  if (tag_ != 48 || !r.readU8(v.value)) {
    return false;
  }
  // The block is 1 or 17 bytes long; with any other length it is refused, so a key of the wrong
  // size is not passed on.
  if (r.bytesLeft() == 16) {
    r.readBytes(v.key, 16);
    v.hasKey = true;
  } else if (r.bytesLeft() != 0) {
    return false;
  }
  out = v;
  return true;
}

bool C_VCDLayerDecoder::readValueList(uint16_t* values, uint32_t capacity, uint32_t& count) const {
  if (tag_ != 51 || !values || capacity == 0) {
    return false;
  }
  VcdBitReader r = blockData();
  uint32_t n = 0;
  // Stops one short of the capacity to keep room for the closing 0. A longer list is cut silently,
  // so a count of capacity - 1 may mean that values were left out.
  while (n + 1 < capacity && r.readU16BE(values[n])) {
    ++n;
  }
  values[n] = 0;
  count = n;
  return true;
}

// Tag 6: u32 a, u32 b, u8 flags; 5-bit coordinate width - 1, 5-bit delta width - 1 and, with flag
// bit 2, 4-bit offset width - 1; then the first box with the groups that the flags announce (bit 1
// corner x, y; bit 0 centre x, y; bit 3 size w, h; bit 2 signed offset x, y), and while bits
// remain, a continuation bit and the next box's groups as signed differences to the previous box
// (the offset absolute).
bool C_VCDLayerDecoder::readShapeList(VcdShapeList& out) const {
  if (tag_ != 6) {
    return false;
  }
  VcdBitReader r = blockData();
  out.boxCount = 0;
  uint32_t coordinateBits, deltaBits, offsetBits = 0;
  if (!r.readU32BE(out.a) || !r.readU32BE(out.b) || !r.readU8(out.flags) ||
      !r.readBits(coordinateBits, 5) || !r.readBits(deltaBits, 5) ||
      ((out.flags & 4) && !r.readBits(offsetBits, 4))) {
    return false;
  }
  // The fields hold the width less one, so 5 bits give 1 to 32 and 4 bits give 1 to 16.
  ++coordinateBits;
  ++deltaBits;
  ++offsetBits;
  const uint8_t flags = out.flags;
  int32_t raw[6] = {};   // corner, centre, size as last coded
  for (bool first = true; out.boxCount < VcdShapeList::MAX_BOXES; first = false) {
    if (!first) {
      bool more;
      if (!r.readBool(more) || !more) {
        break;
      }
    }
    // The flag bit of each group in coding order: corner, centre, size. Group g fills values[2 *
    // g] and the one after it.
    static constexpr uint8_t GROUP_BITS[] = {1, 0, 3};
    int32_t values[6];
    bool ok = true;
    for (int g = 0; g < 3 && ok; ++g) {
      for (int k = 0; k < 2 && ok; ++k) {
        int32_t& v = values[2 * g + k];
        // A group that is not announced keeps its previous value, which is 0 from the first box
        // on.
        v = raw[2 * g + k];
        if (flags & (1u << GROUP_BITS[g])) {
          if (first) {
            uint32_t u;
            ok = r.readBits(u, coordinateBits);
            v = static_cast<int32_t>(u);
          } else {
            int32_t d;
            ok = r.readSigned(d, deltaBits);
            v = clamped(int64_t{v} + d);
          }
        }
      }
    }
    int32_t ox = 0, oy = 0;
    if (ok && (flags & 4)) {
      ok = r.readSigned(ox, offsetBits) && r.readSigned(oy, offsetBits);
    }
    // A box cut off by the end of the block is dropped, while the whole boxes before it still
    // count as success.
    if (!ok) {
      return out.boxCount > 0;
    }
    // Only the coded values are carried over, before anything is derived, because the next box's
    // differences refer to them.
    std::memcpy(raw, values, sizeof raw);
    VcdShapeBox box{values[0], values[1], values[0], values[1], values[2], values[3], values[4], values[5]};
    // With flag bit 4, a missing centre is derived from the corner, or a missing corner from
    // centre and size; without it the missing pair stays 0. A corner of 100, width 41 and offset 3
    // give a centre of 100 + 20 + 3 = 123, and 123 - 20 - 3 leads back to 100. After one
    // derivation both are known and the loop ends.
    uint8_t known = flags;
    for (;;) {
      if ((known & 0x10) && (known & 2) && !(known & 1)) {
        box.cx = clamped(int64_t{box.x0} + box.w / 2 + ox);
        box.cy = clamped(int64_t{box.y0} + box.h / 2 + oy);
        known |= 1;
      } else if ((known & 0x19) == 0x19 && !(known & 2)) {
        box.x0 = clamped(int64_t{box.cx} - box.w / 2 - ox);
        box.y0 = clamped(int64_t{box.cy} - box.h / 2 - oy);
        known |= 2;
      } else {
        break;
      }
    }
    // Taken last, because the corner may only just have been derived.
    box.x1 = clamped(int64_t{box.x0} + box.w);
    box.y1 = clamped(int64_t{box.y0} + box.h);
    out.boxes[out.boxCount++] = box;
  }
  return true;
}

}  // namespace video::vca
