/*
 * Packs H.265 parameter sets and profile data into a decoder configuration record, most
 * significant bit first. An HvccSource is emptied by reset and filled set by set through assign;
 * writeHvccExtraData then sends it through a BitWriter, whose failure flag stays set once raised,
 * so single fields need no check. A result of 0 means no record: a set is missing or the buffer is
 * too small.
 */
#include "video/deencap/hvcc.h"

#include <cstring>

namespace video {

// Flags start at 2, which putFlag writes as 0, like every value other than 1.
void H265ProfileRecord::reset() {
  profile_space = 0;
  tier_flag = 2;
  profile_idc = 0;
  std::memset(profile_compatibility_flag, 2, sizeof(profile_compatibility_flag));
  progressive_source_flag = interlaced_source_flag = non_packed_constraint_flag =
      frame_only_constraint_flag = max_12bit_constraint_flag = max_10bit_constraint_flag =
          max_8bit_constraint_flag = max_422chroma_constraint_flag = max_420chroma_constraint_flag =
              max_monochrome_constraint_flag = intra_constraint_flag =
                  one_picture_only_constraint_flag = lower_bit_rate_constraint_flag = inbld_flag = 2;
}

namespace h265 {

namespace {

// MSB-first writer that refuses to pass the end of its buffer.
class BitWriter {
 public:
  BitWriter(uint8_t* out, uint64_t size) : out_(out), size_(size) {}

  // Takes the low bits of value from the highest down, so put(5, 3) writes 1, 0, 1; bits above the
  // field are dropped.
  void put(uint64_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) putBit((value >> i) & 1);
  }
  void putFlag(uint8_t flag) { putBit(flag == 1); }
  // Needs a byte boundary, since bitPos_ is not looked at; the 40 header bits before each set keep
  // it. bytePos_ does not exceed size_, so the subtraction cannot wrap.
  void putBytes(const uint8_t* bytes, uint64_t count) {
    if (count > size_ - bytePos_) {
      failed_ = true;
      return;
    }
    std::memcpy(out_ + bytePos_, bytes, count);
    bytePos_ += count;
  }
  bool failed() const { return failed_; }
  uint64_t bytes() const { return bytePos_; }

 private:
  void putBit(bool bit) {
    if (bytePos_ >= size_) {
      failed_ = true;
      return;
    }
    // Clearing a byte at its first bit lets the caller pass an uninitialised buffer.
    if (bitPos_ == 0) out_[bytePos_] = 0;
    if (bit) out_[bytePos_] |= static_cast<uint8_t>(0x80 >> bitPos_);
    if (++bitPos_ == 8) {
      bitPos_ = 0;
      ++bytePos_;
    }
  }

  uint8_t* out_;
  uint64_t size_;
  uint64_t bytePos_ = 0;
  uint32_t bitPos_ = 0;
  bool failed_ = false;
};

}  // namespace

void HvccSource::reset() {
  clearParameterSets();
  generalProfile.reset();
  general_level_idc = 0;
  min_spatial_segmentation_idc = 0;
  chroma_format_idc = 0;
  bitDepthLuma = 0;
  bitDepthChroma = 0;
  numTemporalLayers = 0;
  temporalIdNested = 0;
}

void HvccSource::clearParameterSets() {
  vps.clear();
  sps.clear();
  pps.clear();
}

bool HvccSource::assign(utils::InlineVector<uint8_t, 128>& target, const uint8_t* bytes,
                        uint64_t count) {
  // An oversized set leaves target empty and still returns true, and writeHvccExtraData then
  // yields 0; false means that reserve failed.
  target.clear();
  if (count > MAX_PARAMETER_SET_SIZE) return true;
  if (!target.reserve(count)) return false;
  for (uint64_t i = 0; i < count; ++i) target.push_back(bytes[i]);
  return true;
}

uint64_t writeHvccExtraData(const HvccSource& source, uint8_t* out, uint64_t size) {
  if (source.vps.empty() || source.sps.empty() || source.pps.empty()) return 0;
  const H265ProfileRecord& p = source.generalProfile;
  BitWriter w(out, size);
  w.put(1, 8);
  w.put(p.profile_space, 2);
  w.putFlag(p.tier_flag);
  w.put(p.profile_idc, 5);
  for (uint8_t flag : p.profile_compatibility_flag) w.putFlag(flag);
  w.putFlag(p.progressive_source_flag);
  w.putFlag(p.interlaced_source_flag);
  w.putFlag(p.non_packed_constraint_flag);
  w.putFlag(p.frame_only_constraint_flag);
  w.putFlag(p.max_12bit_constraint_flag);
  w.putFlag(p.max_10bit_constraint_flag);
  w.putFlag(p.max_8bit_constraint_flag);
  w.putFlag(p.max_422chroma_constraint_flag);
  w.putFlag(p.max_420chroma_constraint_flag);
  w.putFlag(p.max_monochrome_constraint_flag);
  w.putFlag(p.intra_constraint_flag);
  w.putFlag(p.one_picture_only_constraint_flag);
  w.putFlag(p.lower_bit_rate_constraint_flag);
  w.put(0, 34);
  w.putFlag(p.inbld_flag);
  w.put(source.general_level_idc, 8);
  w.put(0xf, 4);
  w.put(source.min_spatial_segmentation_idc, 12);
  w.put(0x3f, 6);
  w.put(0, 2);
  w.put(0x3f, 6);
  w.put(source.chroma_format_idc, 2);
  w.put(0x1f, 5);
  // Depth is stored less 8, so 10 gives 2. The 0 left by reset wraps, and its low three bits are
  // 0.
  w.put(source.bitDepthLuma - 8, 3);
  w.put(0x1f, 5);
  w.put(source.bitDepthChroma - 8, 3);
  w.put(0, 16);
  w.put(0, 2);
  w.put(source.numTemporalLayers, 3);
  w.put(source.temporalIdNested == 1 ? 1 : 0, 1);
  // The record stores the size of a length prefix minus one, so 3 stands for four bytes.
  w.put(3, 2);
  w.put(3, 8);
  const utils::InlineVector<uint8_t, 128>* arrays[3] = {&source.vps, &source.sps, &source.pps};
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& unit = *arrays[i];
    w.put(0, 2);
    // Gives the H.265 unit types 32, 33 and 34, so arrays must keep the order VPS, SPS, PPS.
    w.put(32 + i, 6);
    w.put(1, 16);
    w.put(unit.size(), 16);
    w.putBytes(unit.data(), unit.size());
    if (w.failed()) return 0;
  }
  return w.failed() ? 0 : w.bytes();
}

}  // namespace h265
}  // namespace video
