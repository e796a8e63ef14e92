/*
 * Reads H.264 sequence parameter sets and the start of slice headers, and builds the avcC
 * configuration record. parseSPS removes the emulation prevention bytes, reads the fields in
 * stream order and hands out a result only after its range checks. The size, crop and slice
 * functions take that result and do no checks of their own, so they must be given a structure that
 * parseSPS accepted.
 */
#include "video/deencap/h264parser.h"

#include <atomic>
#include <cstring>

#include "video/deencap/bit_reader.h"
#include "video/deencap/diagnostics.h"

namespace video::h264 {

namespace {

// Large enough for an SPS with VUI and HRD parameters; the slice check needs far less.
constexpr uint64_t SPS_WORK_BUFFER = 256;
constexpr uint64_t SLICE_WORK_BUFFER = 64;
constexpr uint32_t MAX_MBS_PER_SIDE = 1024;  // 16384 pixels

std::atomic<uint32_t> g_spsTooLong{0};
std::atomic<uint32_t> g_avccTooSmall{0};

// For other profiles the SPS has no chroma or bit-depth fields, and parseSPS keeps its defaults of
// 4:2:0 and 8 bits.
bool hasChromaFields(uint32_t profile) {
  switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 244:
      return true;
    default:
      return false;
  }
}

// Profiles whose configuration record carries the chroma and bit-depth extension: every one whose
// SPS codes those fields (High 4:4:4 Predictive among them), and the retired High 4:4:4.
bool hasAvccExtension(uint32_t profile) { return hasChromaFields(profile) || profile == 144; }

// The list has to be read exactly, or each later SPS field would be taken from the wrong bit. Once
// nextScale is 0, no more deltas are coded: a first delta of -8 gives (8 - 8 + 256) % 256 = 0, and
// the remaining entries use up no bits.
void skipScalingList(BitReader& reader, int size) {
  int32_t lastScale = 8;
  int32_t nextScale = 8;
  for (int j = 0; j < size && !reader.overrun(); ++j) {
    if (nextScale != 0) {
      const int32_t delta = reader.readSE();
      if (delta < -128 || delta > 127) {
        reader.skipBits(~uint64_t{0});  // out of range: mark the SPS unusable
        return;
      }
      nextScale = (lastScale + delta + 256) % 256;
    }
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
}

uint32_t cropUnitX(const H264SequenceParameterSet& sps) {
  const bool subsampled = !sps.separate_colour_plane_flag &&
                          (sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2);
  return subsampled ? 2 : 1;
}

// Field coding doubles the unit once more. For 4:2:0 it is 2 lines with frame_mbs_only_flag set
// and 4 without, so a bottom offset of 2 in a field-coded stream removes 8 lines.
uint32_t cropUnitY(const H264SequenceParameterSet& sps) {
  const uint32_t sub = !sps.separate_colour_plane_flag && sps.chroma_format_idc == 1 ? 2 : 1;
  return sub * (2 - sps.frame_mbs_only_flag);
}

}  // namespace

// data starts behind the NAL header byte. On failure *sps is left unwritten.
bool parseSPS(const uint8_t* data, uint64_t count, H264SequenceParameterSet* sps) {
  if (count > SPS_WORK_BUFFER) {
    deencap::reportDiagnostic(g_spsTooLong, "spsNaluDataSize <= sizeof(spsDataInRBSP)",
                              "NALU data buffer too small!");
    return false;
  }
  H264SequenceParameterSet s;
  // Fields that the stream leaves out, such as the crop offsets, then count as 0.
  std::memset(&s, 0, sizeof(s));
  uint8_t rbsp[SPS_WORK_BUFFER];
  const uint64_t size = removeEmulationPrevention(data, count, rbsp, sizeof(rbsp));
  BitReader r(rbsp, size);

  s.profile_idc = r.readBits(8);
  s.constraint_set0_flag = r.readBit();
  s.constraint_set1_flag = r.readBit();
  s.constraint_set2_flag = r.readBit();
  s.constraint_set3_flag = r.readBit();
  s.constraint_set4_flag = r.readBit();
  r.skipBits(3);
  s.level_idc = r.readBits(8);
  s.seq_parameter_set_id = r.readUE();
  if (s.seq_parameter_set_id > 31) return false;
  s.chroma_format_idc = 1;
  s.bit_depth_luma = 8;
  s.bit_depth_chroma = 8;
  if (hasChromaFields(s.profile_idc)) {
    s.chroma_format_idc = r.readUE();
    if (s.chroma_format_idc > 3) return false;
    if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = r.readBit();
    const uint32_t lumaMinus8 = r.readUE();
    const uint32_t chromaMinus8 = r.readUE();
    if (lumaMinus8 > 6 || chromaMinus8 > 6) return false;
    s.bit_depth_luma = lumaMinus8 + 8;
    s.bit_depth_chroma = chromaMinus8 + 8;
    r.skipBits(1);  // qpprime_y_zero_transform_bypass_flag
    if (r.readBit()) {  // seq_scaling_matrix_present_flag
      // The first six lists have 16 entries and the rest 64. Only 4:4:4 codes all twelve.
      const int lists = s.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (r.readBit()) skipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  const uint32_t log2MaxFrameNumMinus4 = r.readUE();
  // The limit keeps the frame number between 4 and 16 bits wide; isInterlacedSlice skips that many
  // bits.
  if (log2MaxFrameNumMinus4 > 12) return false;
  s.log2_max_frame_num = log2MaxFrameNumMinus4 + 4;
  const uint32_t pocType = r.readUE();
  if (pocType == 0) {
    const uint32_t lsbMinus4 = r.readUE();
    if (lsbMinus4 > 12) return false;
    s.log2_max_pic_order_cnt_lsb = lsbMinus4 + 4;
  } else if (pocType == 1) {
    r.skipBits(1);  // delta_pic_order_always_zero_flag
    r.readSE();     // offset_for_non_ref_pic
    r.readSE();     // offset_for_top_to_bottom_field
    const uint32_t cycle = r.readUE();
    if (cycle > 255) return false;
    // The offsets are not kept, but reading them moves the reader to the next field.
    for (uint32_t i = 0; i < cycle && !r.overrun(); ++i) r.readSE();
  } else if (pocType > 2) {
    return false;
  }
  s.max_num_ref_frames = r.readUE();
  s.gaps_in_frame_num_value_allowed_flag = r.readBit();
  const uint32_t widthMinus1 = r.readUE();
  const uint32_t heightMinus1 = r.readUE();
  // The test comes before the addition, so a value of 0xffffffff is refused and cannot wrap to 0.
  if (widthMinus1 >= MAX_MBS_PER_SIDE || heightMinus1 >= MAX_MBS_PER_SIDE) return false;
  s.pic_width_in_mbs = widthMinus1 + 1;
  s.pic_height_in_map_units = heightMinus1 + 1;
  s.frame_mbs_only_flag = r.readBit();
  if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = r.readBit();
  s.direct_8x8_inference_flag = r.readBit();
  s.frame_cropping_flag = r.readBit();
  if (s.frame_cropping_flag) {
    s.frame_crop_left_offset = r.readUE();
    s.frame_crop_right_offset = r.readUE();
    s.frame_crop_top_offset = r.readUE();
    s.frame_crop_bottom_offset = r.readUE();
  }
  if (r.overrun()) return false;
  // 120 macroblocks by 68 map units give 1920x1088 when frame_mbs_only_flag is set; a field-coded
  // stream reaches the same height with 34 map units.
  const uint64_t codedWidth = 16ull * s.pic_width_in_mbs;
  const uint64_t codedHeight = 16ull * (2 - s.frame_mbs_only_flag) * s.pic_height_in_map_units;
  // A map unit of a field-coded stream is two macroblock rows.
  if (codedHeight > 16ull * MAX_MBS_PER_SIDE) return false;
  // The offsets are unbounded 32-bit values, so the sums are made in 64 bits.
  const uint64_t cropX = uint64_t{cropUnitX(s)} * (uint64_t{s.frame_crop_left_offset} + s.frame_crop_right_offset);
  const uint64_t cropY = uint64_t{cropUnitY(s)} * (uint64_t{s.frame_crop_top_offset} + s.frame_crop_bottom_offset);
  // At least one column and one row must remain, which lets getPictureSize subtract without
  // wrapping.
  if (cropX >= codedWidth || cropY >= codedHeight) return false;
  *sps = s;
  return true;
}

// A coded height of 1088 with a bottom offset of 4 and a crop unit of 2 gives a height of 1080.
void getPictureSize(const H264SequenceParameterSet& sps, uint32_t* width, uint32_t* height,
                    uint32_t* codedWidth, uint32_t* codedHeight) {
  *codedWidth = 16 * sps.pic_width_in_mbs;
  *codedHeight = 16 * (2 - sps.frame_mbs_only_flag) * sps.pic_height_in_map_units;
  *width = *codedWidth - cropUnitX(sps) * (sps.frame_crop_left_offset + sps.frame_crop_right_offset);
  *height = *codedHeight - cropUnitY(sps) * (sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
}

void getCropOffset(const H264SequenceParameterSet& sps, uint32_t* cropX, uint32_t* cropY) {
  *cropX = cropUnitX(sps) * sps.frame_crop_left_offset;
  *cropY = cropUnitY(sps) * sps.frame_crop_top_offset;
}

// Reads just far enough to reach the field flag. The width of the frame number comes from the SPS,
// so a wrong SPS would make it read the wrong bit.
bool isInterlacedSlice(const uint8_t* data, uint64_t count, const H264SequenceParameterSet& sps) {
  uint8_t rbsp[SLICE_WORK_BUFFER];
  const uint64_t size = removeEmulationPrevention(data, count, rbsp, sizeof(rbsp));
  BitReader r(rbsp, size);
  r.readUE();  // first_mb_in_slice
  r.readUE();  // slice_type
  r.readUE();  // pic_parameter_set_id
  if (sps.separate_colour_plane_flag) r.skipBits(2);
  r.skipBits(sps.log2_max_frame_num);
  // Such a stream has no field flag to read.
  if (sps.frame_mbs_only_flag) return false;
  const uint32_t fieldPic = r.readBit();
  if (r.overrun()) return false;
  // With macroblock-adaptive coding, a slice coded as a frame may still hold field macroblocks, so
  // it counts as interlaced too.
  return fieldPic == 1 || sps.mb_adaptive_frame_field_flag != 0;
}

// Both inputs include their NAL header byte. Returns the number of bytes written, or 0 if a length
// is unusable or the record does not fit.
uint64_t writeAvccExtraData(const uint8_t* sps, uint64_t spsLength, const uint8_t* pps,
                            uint64_t ppsLength, uint8_t* out, uint64_t outSize) {
  if (spsLength == 0 || ppsLength == 0) return 0;
  // The profile, compatibility and level bytes follow the header byte.
  if (spsLength < 4 || spsLength > 0xffff || ppsLength > 0xffff) return 0;
  H264SequenceParameterSet parsed;
  // Without a parsed SPS there are no values for the extension, so the record is written without
  // it.
  const bool extension = hasAvccExtension(sps[1]) && parseSPS(sps + 1, spsLength - 1, &parsed);
  // The 11 bytes are six of header, two for the SPS length, one for the PPS count and two for the
  // PPS length. An SPS of 30 bytes and a PPS of 4 need 45, or 49 with the extension.
  const uint64_t required = 11 + spsLength + ppsLength + (extension ? 4 : 0);
  if (required > outSize) {
    deencap::reportDiagnostic(g_avccTooSmall, "requiredSizeInBytes <= maxAvccExtraDataSize",
                              "AVCC Extra Data Buffer too small!");
    return 0;
  }
  uint8_t* p = out;
  *p++ = 1;
  *p++ = sps[1];
  *p++ = sps[2];
  *p++ = sps[3];
  *p++ = 0xff;
  *p++ = 0xe1;
  *p++ = static_cast<uint8_t>(spsLength >> 8);
  *p++ = static_cast<uint8_t>(spsLength);
  *p++ = 0x67;
  // The header byte was written as a constant, so the copy starts at the second byte; the PPS
  // below is handled alike.
  std::memcpy(p, sps + 1, spsLength - 1);
  p += spsLength - 1;
  *p++ = 1;
  *p++ = static_cast<uint8_t>(ppsLength >> 8);
  *p++ = static_cast<uint8_t>(ppsLength);
  *p++ = 0x68;
  std::memcpy(p, pps + 1, ppsLength - 1);
  p += ppsLength - 1;
  if (extension) {
    *p++ = static_cast<uint8_t>(0xfc | parsed.chroma_format_idc);
    *p++ = static_cast<uint8_t>(0xf8 | (parsed.bit_depth_luma - 8));
    *p++ = static_cast<uint8_t>(0xf8 | (parsed.bit_depth_chroma - 8));
    *p++ = 0;  // numOfSequenceParameterSetExt
  }
  return static_cast<uint64_t>(p - out);
}

}  // namespace video::h264
