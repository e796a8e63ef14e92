/*
 * Parses H.265 access units made of NAL units with four-byte length prefixes. parseAccessUnit
 * records the units and slice headers of one access unit, stores parameter sets by id and then
 * passes the latest ones to the configuration record source. getFrameType and getPictureInfo
 * answer from those records, so they describe the access unit parsed last. The SPS and PPS tables
 * outlive an access unit, because later slices may refer to sets sent earlier, and a slice whose
 * sets are not in the tables fails the whole parse.
 */
#include "video/deencap/h265parser.h"

#include <atomic>
#include <cstring>

#include "video/deencap/big_endian.h"
#include "video/deencap/bit_reader.h"
#include "video/deencap/diagnostics.h"

namespace video {

namespace {

using h264::BitReader;

// Room for the unescaped start of a unit. Slice headers and the SPS and PPS fields read here lie
// at the front.
constexpr uint64_t RBSP_LIMIT = 1024;
constexpr uint32_t NAL_VPS = 32;
constexpr uint32_t NAL_SPS = 33;
constexpr uint32_t NAL_PPS = 34;
constexpr uint32_t MAX_LUMA_SIDE = 16888;

std::atomic<uint32_t> g_chromaFormat{0};
std::atomic<uint32_t> g_cropWidth{0};
std::atomic<uint32_t> g_cropHeight{0};
std::atomic<uint32_t> g_scanType{0};

bool isSliceType(uint32_t type) {
  return type <= 3 || (type >= 6 && type <= 9) || (type >= 16 && type <= 21);
}

// Gives the number of bits needed for the values 0 to value - 1: 510 and 512 both give 9, and 1
// gives 0.
uint32_t ceilLog2(uint64_t value) {
  uint32_t bits = 0;
  while ((uint64_t{1} << bits) < value) ++bits;
  return bits;
}

}  // namespace

H265Parser::H265Parser(utils::IHeap* heap) : nals_(heap), slices_(heap) {}

// Works in two passes, first parsing each unit and then filling hvcc, so an access unit refused in
// the first pass leaves hvcc untouched. Parameter sets stored before the failure stay in the
// tables.
bool H265Parser::parseAccessUnit(const uint8_t* data, uint64_t size, h265::HvccSource* hvcc) {
  nals_.clear();
  slices_.clear();
  uint64_t pos = 0;
  while (pos < size) {
    if (size - pos < 4) return false;
    const uint64_t nalSize = deencap::readBE32(data + pos);
    // Comparing with what remains, instead of adding to pos, means that a huge length cannot wrap
    // past the check. With 100 bytes left, the largest accepted length is 96.
    if (nalSize > size - pos - 4) return false;
    // The -1 says that no parameter set was stored for this unit; parseSPS and parsePPS replace it
    // with the id on success.
    NalRecord nal{0, pos + 4, nalSize, -1};
    pos += 4 + nalSize;
    // Too short to hold the two-byte header, so the unit is passed over without failing the access
    // unit.
    if (nalSize < 2) continue;
    if (!parseNalUnit(data + nal.offset, nal)) return false;
    if (!nals_.push_back(nal)) return false;
  }
  for (const NalRecord& nal : nals_) {
    const uint8_t* unit = data + nal.offset;
    // A refused SPS still has the id -1 and must not reach the configuration record. If several
    // were accepted, the last one in the access unit wins.
    if (nal.type == NAL_SPS && nal.parameterSetId >= 0) {
      const H265SequenceParameterSet& sps = sps_[nal.parameterSetId];
      hvcc->generalProfile = sps.profileTierLevel.general;
      hvcc->general_level_idc = sps.profileTierLevel.general_level_idc;
      hvcc->chroma_format_idc = sps.chroma_format_idc;
      hvcc->bitDepthLuma = sps.bitDepthLuma;
      hvcc->bitDepthChroma = sps.bitDepthChroma;
      hvcc->numTemporalLayers = sps.numSubLayers;
      hvcc->temporalIdNested = sps.sps_temporal_id_nesting_flag;
      if (!h265::HvccSource::assign(hvcc->sps, unit, nal.size)) return false;
    } else if (nal.type == NAL_PPS && nal.parameterSetId >= 0) {
      if (!h265::HvccSource::assign(hvcc->pps, unit, nal.size)) return false;
    } else if (nal.type == NAL_VPS) {
      // The VPS is not parsed, so there is no id to test and its bytes are taken as they came.
      if (!h265::HvccSource::assign(hvcc->vps, unit, nal.size)) return false;
    }
  }
  return true;
}

bool H265Parser::parseNalUnit(const uint8_t* data, NalRecord& nal) {
  nal.type = (data[0] >> 1) & 0x3f;
  // These types contain nothing that is read here, but the caller still records them.
  if (nal.type == NAL_VPS || nal.type >= 39) return true;
  uint8_t rbsp[RBSP_LIMIT];
  const uint64_t size = h264::removeEmulationPrevention(data + 2, nal.size - 2, rbsp, sizeof(rbsp));
  // Only a bad slice header makes this method return false.
  if (isSliceType(nal.type)) return parseSliceSegmentHeader(rbsp, size, nal.type);
  // A refused parameter set is not stored; slices that need it fail later.
  if (nal.type == NAL_SPS) parseSPS(rbsp, size, &nal.parameterSetId);
  if (nal.type == NAL_PPS) parsePPS(rbsp, size, &nal.parameterSetId);
  return true;
}

// Uses up 88 bits whichever branches are taken: 8 for space, tier and profile, 32 compatibility
// flags, 4 source and constraint flags, 43 in the first branch and 1 in the last. Keeping that
// total matters, since the level follows directly.
void H265Parser::parseProfile(BitReader& r, H265ProfileRecord* p) {
  p->reset();
  p->profile_space = r.readBits(2);
  p->tier_flag = static_cast<uint8_t>(r.readBit());
  p->profile_idc = r.readBits(5);
  for (uint8_t& flag : p->profile_compatibility_flag) flag = static_cast<uint8_t>(r.readBit());
  p->progressive_source_flag = static_cast<uint8_t>(r.readBit());
  p->interlaced_source_flag = static_cast<uint8_t>(r.readBit());
  p->non_packed_constraint_flag = static_cast<uint8_t>(r.readBit());
  p->frame_only_constraint_flag = static_cast<uint8_t>(r.readBit());
  // A stream counts as having a profile if it names it or declares itself compatible with it.
  auto profileOrCompatible = [p](uint32_t from, uint32_t to) {
    for (uint32_t j = from; j <= to; ++j) {
      if (p->profile_idc == j || p->profile_compatibility_flag[j] == 1) return true;
    }
    return false;
  };
  if (profileOrCompatible(4, 7)) {
    p->max_12bit_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->max_10bit_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->max_8bit_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->max_422chroma_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->max_420chroma_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->max_monochrome_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->intra_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->one_picture_only_constraint_flag = static_cast<uint8_t>(r.readBit());
    p->lower_bit_rate_constraint_flag = static_cast<uint8_t>(r.readBit());
    // Nine flags and 34 skipped bits make up the same 43 bits as the other branch.
    r.skipBits(34);
  } else {
    r.skipBits(43);
  }
  if (profileOrCompatible(1, 5)) {
    p->inbld_flag = static_cast<uint8_t>(r.readBit());
  } else {
    r.skipBits(1);
  }
}

bool H265Parser::parseProfileTierLevel(BitReader& r, bool profilePresent,
                                       uint32_t maxSubLayersMinus1, H265ProfileTierLevel* ptl) {
  ptl->general.reset();
  if (profilePresent) parseProfile(r, &ptl->general);
  ptl->general_level_idc = r.readBits(8);
  // The presence flags of all sub-layers come first, and the data they announce follows in a
  // second loop.
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    ptl->sub_layer_profile_present_flag[i] = static_cast<uint8_t>(r.readBit());
    ptl->sub_layer_level_present_flag[i] = static_cast<uint8_t>(r.readBit());
  }
  // The flags are padded to eight pairs. With two sub-layers, 4 bits were read and 12 are skipped,
  // 16 in total; with none there is no padding.
  if (maxSubLayersMinus1 > 0) r.skipBits(2 * (8 - maxSubLayersMinus1));
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    ptl->subLayer[i].reset();
    if (ptl->sub_layer_profile_present_flag[i] == 1) parseProfile(r, &ptl->subLayer[i]);
    if (ptl->sub_layer_level_present_flag[i] == 1) ptl->sub_layer_level_idc[i] = r.readBits(8);
  }
  return !r.overrun();
}

// The table entry is written only after the last check, so a refused SPS leaves an earlier one
// with the same id in use. Reading stops after the coding block sizes.
bool H265Parser::parseSPS(const uint8_t* rbsp, uint64_t size, int32_t* id) {
  BitReader r(rbsp, size);
  H265SequenceParameterSet s;
  std::memset(&s, 0, sizeof(s));
  s.sps_video_parameter_set_id = r.readBits(4);
  const uint32_t maxSubLayersMinus1 = r.readBits(3);
  // Three bits can hold 7, which is refused here, so there are at most seven sub-layers.
  if (maxSubLayersMinus1 > 6) return false;
  s.numSubLayers = maxSubLayersMinus1 + 1;
  s.sps_temporal_id_nesting_flag = static_cast<uint8_t>(r.readBit());
  if (!parseProfileTierLevel(r, true, maxSubLayersMinus1, &s.profileTierLevel)) return false;
  s.sps_seq_parameter_set_id = r.readUE();
  // The id becomes an index into sps_, so its range is checked before it is used.
  if (r.overrun() || s.sps_seq_parameter_set_id > MAX_SPS_ID) return false;
  s.chroma_format_idc = r.readUE();
  if (s.chroma_format_idc > 3) {
    deencap::reportDiagnostic(g_chromaFormat, "sps.chroma_format_idc >= 0 && sps.chroma_format_idc <= 3",
                              "H.265 SPS refused");
    return false;
  }
  // Crop offsets count chroma samples, and these factors turn them into luma samples. For 4:2:0
  // both are 2, for 4:2:2 only the width is halved.
  s.SubWidthC = s.chroma_format_idc == 1 || s.chroma_format_idc == 2 ? 2 : 1;
  s.SubHeightC = s.chroma_format_idc == 1 ? 2 : 1;
  // The value 2 marks a flag that the stream did not contain, which keeps it apart from a coded 0
  // or 1.
  s.separate_colour_plane_flag = 2;
  if (s.chroma_format_idc == 3) s.separate_colour_plane_flag = static_cast<uint8_t>(r.readBit());
  s.pic_width_in_luma_samples = r.readUE();
  s.pic_height_in_luma_samples = r.readUE();
  if (s.pic_width_in_luma_samples == 0 || s.pic_height_in_luma_samples == 0 ||
      s.pic_width_in_luma_samples > MAX_LUMA_SIDE || s.pic_height_in_luma_samples > MAX_LUMA_SIDE) {
    return false;
  }
  s.conformance_window_flag = static_cast<uint8_t>(r.readBit());
  if (s.conformance_window_flag) {
    s.conf_win_left_offset = r.readUE();
    s.conf_win_right_offset = r.readUE();
    s.conf_win_top_offset = r.readUE();
    s.conf_win_bottom_offset = r.readUE();
  }
  // Summed in 64 bits, as the offsets can be any 32-bit value. In 4:2:0 a bottom offset of 4 takes
  // 8 lines, turning 1088 into 1080.
  const uint64_t cropWidth = uint64_t{s.SubWidthC} * (uint64_t{s.conf_win_left_offset} + s.conf_win_right_offset);
  const uint64_t cropHeight = uint64_t{s.SubHeightC} * (uint64_t{s.conf_win_top_offset} + s.conf_win_bottom_offset);
  // The crop must be smaller than the picture, since getPictureInfo subtracts it without a test of
  // its own.
  if (cropWidth >= s.pic_width_in_luma_samples) {
    deencap::reportDiagnostic(g_cropWidth, "cropOffsetWidth < sps.pic_width_in_luma_samples", "H.265 SPS refused");
    return false;
  }
  if (cropHeight >= s.pic_height_in_luma_samples) {
    deencap::reportDiagnostic(g_cropHeight, "cropOffsetHeight < sps.pic_height_in_luma_samples", "H.265 SPS refused");
    return false;
  }
  const uint32_t lumaMinus8 = r.readUE();
  const uint32_t chromaMinus8 = r.readUE();
  const uint32_t pocLsbMinus4 = r.readUE();
  // Limits the bit depths to 16 and the picture order count field to 4 to 16 bits.
  if (lumaMinus8 > 8 || chromaMinus8 > 8 || pocLsbMinus4 > 12) return false;
  s.bitDepthLuma = lumaMinus8 + 8;
  s.bitDepthChroma = chromaMinus8 + 8;
  s.log2_max_pic_order_cnt_lsb = pocLsbMinus4 + 4;
  s.sps_sub_layer_ordering_info_present_flag = static_cast<uint8_t>(r.readBit());
  // With the flag clear, only one set of values is coded, for the highest sub-layer. The lower
  // entries then stay at the zeros set above.
  for (uint32_t i = s.sps_sub_layer_ordering_info_present_flag ? 0 : maxSubLayersMinus1;
       i <= maxSubLayersMinus1; ++i) {
    s.max_dec_pic_buffering[i] = r.readUE() + 1;
    s.max_num_reorder_pics[i] = r.readUE();
    s.max_latency_increase_plus1[i] = r.readUE();
  }
  const uint32_t minCbMinus3 = r.readUE();
  s.log2_diff_max_min_luma_coding_block_size = r.readUE();
  // Both exponents are limited before they are added. A minimum of 3 and a difference of 3 give 6,
  // a block of 64 samples.
  if (r.overrun() || minCbMinus3 > 3 || s.log2_diff_max_min_luma_coding_block_size > 3) return false;
  s.log2_min_luma_coding_block_size = minCbMinus3 + 3;
  // Coding tree blocks of 16, 32 or 64 samples.
  const uint32_t log2Ctb = s.log2_min_luma_coding_block_size + s.log2_diff_max_min_luma_coding_block_size;
  if (log2Ctb < 4 || log2Ctb > 6) return false;
  s.vui_parameters_present_flag = 2;
  sps_[s.sps_seq_parameter_set_id] = s;
  spsPresent_[s.sps_seq_parameter_set_id] = true;
  *id = static_cast<int32_t>(s.sps_seq_parameter_set_id);
  return true;
}

// Keeps only the fields that a slice header needs. The SPS it names may still be absent, because
// parseSliceSegmentHeader looks it up when a slice uses it.
bool H265Parser::parsePPS(const uint8_t* rbsp, uint64_t size, int32_t* id) {
  BitReader r(rbsp, size);
  H265PictureParameterSet p;
  p.pps_pic_parameter_set_id = r.readUE();
  p.pps_seq_parameter_set_id = r.readUE();
  p.dependent_slice_segments_enabled_flag = static_cast<uint8_t>(r.readBit());
  p.output_flag_present_flag = static_cast<uint8_t>(r.readBit());
  p.num_extra_slice_header_bits = r.readBits(3);
  if (r.overrun() || p.pps_pic_parameter_set_id > MAX_PPS_ID || p.pps_seq_parameter_set_id > MAX_SPS_ID) {
    return false;
  }
  pps_[p.pps_pic_parameter_set_id] = p;
  ppsPresent_[p.pps_pic_parameter_set_id] = true;
  *id = static_cast<int32_t>(p.pps_pic_parameter_set_id);
  return true;
}

// Reads up to the slice type. Nearly every field depends on an earlier one or on the parameter
// sets, so the order cannot change.
bool H265Parser::parseSliceSegmentHeader(const uint8_t* rbsp, uint64_t size, uint32_t nalType) {
  H265SliceSegmentHeader h;
  h.nalType = nalType;
  // The values 2 and -1 stand for fields that the header did not contain.
  h.first_slice_segment_in_pic_flag = 2;
  h.no_output_of_prior_pics_flag = 2;
  h.slice_pic_parameter_set_id = -1;
  h.dependent_slice_segment_flag = 2;
  h.slice_segment_address = -1;
  std::memset(h.slice_reserved_flag, 2, sizeof(h.slice_reserved_flag));
  h.slice_type = -1;

  BitReader r(rbsp, size);
  h.first_slice_segment_in_pic_flag = static_cast<uint8_t>(r.readBit());
  // Only the random access types, 16 to 23, have this bit.
  if (nalType >= 16 && nalType <= 23) h.no_output_of_prior_pics_flag = static_cast<uint8_t>(r.readBit());
  const uint32_t ppsId = r.readUE();
  // The range test has to precede the table lookup, as ppsId comes straight from the stream.
  if (r.overrun() || ppsId > MAX_PPS_ID || !ppsPresent_[ppsId]) return false;
  const H265PictureParameterSet& pps = pps_[ppsId];
  if (!spsPresent_[pps.pps_seq_parameter_set_id]) return false;
  const H265SequenceParameterSet& sps = sps_[pps.pps_seq_parameter_set_id];
  h.slice_pic_parameter_set_id = static_cast<int32_t>(ppsId);
  // The first segment has no address field, so its slice_segment_address stays at -1.
  if (h.first_slice_segment_in_pic_flag != 1) {
    if (pps.dependent_slice_segments_enabled_flag) {
      h.dependent_slice_segment_flag = static_cast<uint8_t>(r.readBit());
    }
    const uint32_t log2Ctb = sps.log2_min_luma_coding_block_size + sps.log2_diff_max_min_luma_coding_block_size;
    const uint64_t ctb = uint64_t{1} << log2Ctb;
    // The address has just enough bits for the number of coding tree blocks, with partial ones
    // rounded up. A 1920x1080 picture with blocks of 64 has 30 x 17 = 510 of them, so 9 bits are
    // read.
    const uint64_t ctbs = ((sps.pic_width_in_luma_samples + ctb - 1) / ctb) *
                          ((sps.pic_height_in_luma_samples + ctb - 1) / ctb);
    h.slice_segment_address = static_cast<int32_t>(r.readBits(ceilLog2(ctbs)));
  }
  // A flag that was absent is 2 and so takes this branch as an independent segment. A dependent
  // segment has no type of its own and keeps -1.
  if (h.dependent_slice_segment_flag != 1) {
    for (uint32_t i = 0; i < pps.num_extra_slice_header_bits; ++i) {
      h.slice_reserved_flag[i] = static_cast<uint8_t>(r.readBit());
    }
    const uint32_t sliceType = r.readUE();
    if (r.overrun() || sliceType > 2) return false;
    h.slice_type = static_cast<int32_t>(sliceType);
  } else if (r.overrun()) {
    return false;
  }
  return slices_.push_back(h);
}

// Returns 1 if a unit has a type from 16 to 21, otherwise 4 if a slice is of type 0 (B), otherwise
// 2. The unit types are tested first, so a random access picture gives 1 whatever its slices are.
uint32_t H265Parser::getFrameType() const {
  for (const NalRecord& nal : nals_) {
    if (nal.type >= 16 && nal.type <= 21) return 1;
  }
  for (const H265SliceSegmentHeader& slice : slices_) {
    if (slice.slice_type == 0) return 4;
  }
  return 2;
}

// Describes the picture through the parameter sets of the last slice. When it returns false, info
// is all zero, so PI_SizeKnown is clear.
bool H265Parser::getPictureInfo(H265PictureInfo* info) const {
  // Saved before the memset, because a stream that sets both source flags keeps the earlier
  // interlaced state.
  const uint32_t previousFlags = info->flags;
  std::memset(info, 0, sizeof(*info));
  if (slices_.empty()) return false;
  const int32_t ppsId = slices_.data()[slices_.size() - 1].slice_pic_parameter_set_id;
  if (ppsId < 0 || !ppsPresent_[ppsId]) return false;
  const uint32_t spsId = pps_[ppsId].pps_seq_parameter_set_id;
  if (!spsPresent_[spsId]) return false;
  const H265SequenceParameterSet& sps = sps_[spsId];
  info->flags = (previousFlags & H265PictureInfo::PI_Interlaced) | H265PictureInfo::PI_SizeKnown;
  info->cropX = sps.SubWidthC * sps.conf_win_left_offset;
  info->cropY = sps.SubHeightC * sps.conf_win_top_offset;
  info->codedWidth = sps.pic_width_in_luma_samples;
  info->codedHeight = sps.pic_height_in_luma_samples;
  // Cannot wrap: parseSPS stored this SPS only after finding the crop smaller than the picture.
  info->width = sps.pic_width_in_luma_samples - sps.SubWidthC * (sps.conf_win_left_offset + sps.conf_win_right_offset);
  info->height = sps.pic_height_in_luma_samples - sps.SubHeightC * (sps.conf_win_top_offset + sps.conf_win_bottom_offset);
  const uint8_t p = sps.profileTierLevel.general.progressive_source_flag;
  const uint8_t i = sps.profileTierLevel.general.interlaced_source_flag;
  // Interlaced alone sets the flag. If both source flags are set, the SPS does not decide the scan
  // type, and the flag carried over from the previous call stays. Progressive alone, or neither,
  // clears it.
  if (i == 1 && p != 1) {
    info->flags |= H265PictureInfo::PI_Interlaced;
  } else if (p == 1 && i == 1) {
    deencap::reportDiagnostic(g_scanType, nullptr, "Source scan type must be read from SEI message");
  } else {
    info->flags &= ~uint32_t{H265PictureInfo::PI_Interlaced};
  }
  return true;
}

}  // namespace video
