#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"

namespace video {

// The profile fields of an H.265 profile_tier_level structure. Flags hold 0, 1 or 2 (not
// present in the stream); only 1 counts as set.
struct H265ProfileRecord {
  uint32_t profile_space;
  uint8_t tier_flag;
  uint32_t profile_idc;
  uint8_t profile_compatibility_flag[32];
  uint8_t progressive_source_flag, interlaced_source_flag, non_packed_constraint_flag,
      frame_only_constraint_flag, max_12bit_constraint_flag, max_10bit_constraint_flag,
      max_8bit_constraint_flag, max_422chroma_constraint_flag, max_420chroma_constraint_flag,
      max_monochrome_constraint_flag, intra_constraint_flag, one_picture_only_constraint_flag,
      lower_bit_rate_constraint_flag, inbld_flag;

  void reset();  // every number 0, every flag 2
};

namespace h265 {

// What the hvcC record is written from: the latest VPS, SPS and PPS NAL units of the stream
// (2-byte header included) and the fields of the SPS parsed last. Filled by the H.265 parser;
// used by one thread at a time with its de-encapsulator.
struct HvccSource {
  // Longer parameter sets are not kept: the record could never hold them.
  static constexpr uint64_t MAX_PARAMETER_SET_SIZE = 4096;

  explicit HvccSource(utils::IHeap* heap) : vps(heap), sps(heap), pps(heap) { reset(); }

  void reset();
  // Forgets the parameter-set bytes and keeps the profile fields.
  void clearParameterSets();
  // Replaces one of vps, sps, pps; an over-long unit empties it. False when memory runs out.
  static bool assign(utils::InlineVector<uint8_t, 128>& target, const uint8_t* bytes, uint64_t count);

  utils::InlineVector<uint8_t, 128> vps;
  utils::InlineVector<uint8_t, 128> sps;
  utils::InlineVector<uint8_t, 128> pps;
  H265ProfileRecord generalProfile;
  uint32_t general_level_idc;
  uint32_t min_spatial_segmentation_idc;
  uint32_t chroma_format_idc;
  uint32_t bitDepthLuma;
  uint32_t bitDepthChroma;
  uint32_t numTemporalLayers;
  uint8_t temporalIdNested;
};

// Writes the HEVC decoder configuration record. Returns its length, 0 when a VPS, SPS or PPS
// is missing or the record does not fit in size bytes.
uint64_t writeHvccExtraData(const HvccSource& source, uint8_t* out, uint64_t size);

}  // namespace h265
}  // namespace video
