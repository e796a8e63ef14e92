#pragma once

#include <cstdint>

namespace video {

// What the de-encapsulator keeps of an H.264 sequence parameter set (ITU-T H.264 7.3.2.1.1).
struct H264SequenceParameterSet {
  uint32_t profile_idc;
  uint32_t constraint_set0_flag, constraint_set1_flag, constraint_set2_flag, constraint_set3_flag,
      constraint_set4_flag;
  uint32_t level_idc;
  uint32_t seq_parameter_set_id;
  uint32_t chroma_format_idc;  // 1 (4:2:0) when the profile does not code it
  uint32_t separate_colour_plane_flag;
  uint32_t bit_depth_luma;    // full bit depth, 8 when not coded
  uint32_t bit_depth_chroma;  // full bit depth, 8 when not coded
  uint32_t log2_max_frame_num;
  uint32_t log2_max_pic_order_cnt_lsb;
  uint32_t max_num_ref_frames, gaps_in_frame_num_value_allowed_flag;
  uint32_t pic_width_in_mbs, pic_height_in_map_units;
  uint32_t frame_mbs_only_flag, mb_adaptive_frame_field_flag, direct_8x8_inference_flag;
  uint32_t frame_cropping_flag;
  uint32_t frame_crop_left_offset, frame_crop_right_offset, frame_crop_top_offset,
      frame_crop_bottom_offset;
};

namespace h264 {

// Parses an SPS payload (without its NAL header byte). False when it is longer than the working
// buffer, ends before its fields, or holds values outside the standard's ranges (sizes beyond
// 16384 pixels, a crop that leaves no picture).
bool parseSPS(const uint8_t* data, uint64_t count, H264SequenceParameterSet* sps);

// Picture size of a parsed SPS; the crop unit follows the chroma format and the field coding.
void getPictureSize(const H264SequenceParameterSet& sps, uint32_t* width, uint32_t* height,
                    uint32_t* codedWidth, uint32_t* codedHeight);
// Offset of the displayed picture inside the coded one.
void getCropOffset(const H264SequenceParameterSet& sps, uint32_t* cropX, uint32_t* cropY);

// Whether a slice (payload without its NAL header byte) codes a field or an MBAFF frame.
bool isInterlacedSlice(const uint8_t* data, uint64_t count, const H264SequenceParameterSet& sps);

// Writes the AVC decoder configuration record from whole SPS and PPS NAL units (header byte
// included). Returns its length, 0 when a unit is missing or the record does not fit.
uint64_t writeAvccExtraData(const uint8_t* sps, uint64_t spsLength, const uint8_t* pps,
                            uint64_t ppsLength, uint8_t* out, uint64_t outSize);

}  // namespace h264
}  // namespace video
