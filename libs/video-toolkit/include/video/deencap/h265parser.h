#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "video/deencap/hvcc.h"

namespace video {

namespace h264 {
class BitReader;
}

struct H265ProfileTierLevel {
  static constexpr int MAX_SUB_LAYERS = 8;

  H265ProfileRecord general;
  uint32_t general_level_idc;
  uint8_t sub_layer_profile_present_flag[MAX_SUB_LAYERS];
  uint8_t sub_layer_level_present_flag[MAX_SUB_LAYERS];
  H265ProfileRecord subLayer[MAX_SUB_LAYERS];
  uint32_t sub_layer_level_idc[MAX_SUB_LAYERS];
};

struct H265SequenceParameterSet {
  uint32_t sps_video_parameter_set_id;
  uint32_t numSubLayers;  // sps_max_sub_layers_minus1 + 1
  uint8_t sps_temporal_id_nesting_flag;
  H265ProfileTierLevel profileTierLevel;
  uint32_t sps_seq_parameter_set_id;
  uint32_t chroma_format_idc;
  uint8_t separate_colour_plane_flag;
  uint32_t pic_width_in_luma_samples, pic_height_in_luma_samples;
  uint8_t conformance_window_flag;
  uint32_t conf_win_left_offset, conf_win_right_offset, conf_win_top_offset, conf_win_bottom_offset;
  uint32_t bitDepthLuma, bitDepthChroma;
  uint32_t log2_max_pic_order_cnt_lsb;
  uint8_t sps_sub_layer_ordering_info_present_flag;
  uint32_t max_dec_pic_buffering[H265ProfileTierLevel::MAX_SUB_LAYERS];
  uint32_t max_num_reorder_pics[H265ProfileTierLevel::MAX_SUB_LAYERS];
  uint32_t max_latency_increase_plus1[H265ProfileTierLevel::MAX_SUB_LAYERS];
  uint32_t log2_min_luma_coding_block_size;
  uint32_t log2_diff_max_min_luma_coding_block_size;
  uint8_t SubWidthC, SubHeightC;
  uint8_t vui_parameters_present_flag;
};

struct H265PictureParameterSet {
  uint32_t pps_pic_parameter_set_id;
  uint32_t pps_seq_parameter_set_id;
  uint8_t dependent_slice_segments_enabled_flag;
  uint8_t output_flag_present_flag;
  uint32_t num_extra_slice_header_bits;
};

struct H265SliceSegmentHeader {
  uint32_t nalType;
  uint8_t first_slice_segment_in_pic_flag;
  uint8_t no_output_of_prior_pics_flag;
  int32_t slice_pic_parameter_set_id;
  uint8_t dependent_slice_segment_flag;
  int32_t slice_segment_address;
  uint8_t slice_reserved_flag[8];
  int32_t slice_type;  // -1 when not read
};

struct H265PictureInfo {
  enum : uint32_t { PI_SizeKnown = 2, PI_Interlaced = 4 };
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  uint32_t cropX;
  uint32_t cropY;
  uint32_t codedWidth;  // before cropping
  uint32_t codedHeight;
};

// Reads the NAL units of one length-prefixed H.265 access unit: keeps the parameter sets it
// meets across access units, collects the slice segment headers, and derives the frame type,
// the picture information and the hvcC fields. Reads each structure only as far as those need.
// One thread at a time; owned by the H.265 de-encapsulator.
class H265Parser {
 public:
  static constexpr uint32_t MAX_VPS_ID = 15;
  static constexpr uint32_t MAX_SPS_ID = 15;
  static constexpr uint32_t MAX_PPS_ID = 63;

  explicit H265Parser(utils::IHeap* heap);

  // False when a length prefix runs past the bytes or a slice refers to a parameter set that
  // has not been received (or was refused).
  bool parseAccessUnit(const uint8_t* data, uint64_t size, h265::HvccSource* hvcc);
  // 1 key, 2 predicted, 4 bidirectional, for the access unit parsed last.
  uint32_t getFrameType() const;
  bool getPictureInfo(H265PictureInfo* info) const;

  uint64_t nalCount() const { return nals_.size(); }
  uint64_t sliceCount() const { return slices_.size(); }

 private:
  struct NalRecord {
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    int32_t parameterSetId;  // id of the SPS or PPS stored from it, -1 when none
  };

  bool parseNalUnit(const uint8_t* data, NalRecord& nal);
  bool parseSPS(const uint8_t* rbsp, uint64_t size, int32_t* id);
  bool parseProfileTierLevel(h264::BitReader& r, bool profilePresent, uint32_t maxSubLayersMinus1,
                             H265ProfileTierLevel* ptl);
  void parseProfile(h264::BitReader& r, H265ProfileRecord* profile);
  bool parsePPS(const uint8_t* rbsp, uint64_t size, int32_t* id);
  bool parseSliceSegmentHeader(const uint8_t* rbsp, uint64_t size, uint32_t nalType);

  utils::InlineVector<NalRecord, 16> nals_;
  utils::InlineVector<H265SliceSegmentHeader, 8> slices_;
  H265SequenceParameterSet sps_[MAX_SPS_ID + 1];
  bool spsPresent_[MAX_SPS_ID + 1] = {};
  H265PictureParameterSet pps_[MAX_PPS_ID + 1];
  bool ppsPresent_[MAX_PPS_ID + 1] = {};
};

}  // namespace video
