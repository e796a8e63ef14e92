#pragma once

#include <cstdint>

#include "video/video_frame_info.h"

namespace video {

namespace deencap {
class EncodedFrame;
}

// The record of one finished access unit as the RTP de-encapsulator hands it out: the NAL
// units, what they are, the metadata, and the decoder configuration record. Valid until it is
// given back with releaseFrame; the holder reads it on the thread that took it.
struct EncodedFrameDescription {
  static constexpr uint64_t FIELD_CAPACITY = 128;
  // An avcC or hvcC record of parameter sets that each fit FIELD_CAPACITY.
  static constexpr uint64_t EXTRA_DATA_CAPACITY = 512;

  enum Codec : uint32_t { Codec_None = 0, Codec_H264 = 1, Codec_H265 = 2 };
  enum Flags : uint32_t {
    Flag_Key = 1,
    Flag_Predicted = 2,
    Flag_Bidirectional = 4,
    Flag_Interlaced = 8,
    Flag_Broken = 16,
  };
  enum Format : uint32_t {
    Format_StartCodes = 0,     // Annex B, with the codec's access unit delimiter at the end
    Format_LengthPrefixed = 1  // 4-byte big-endian lengths
  };

  uint32_t codec;
  uint32_t flags;
  uint32_t width, height;  // displayed picture, after cropping
  uint32_t codedWidth, codedHeight;
  uint32_t cropX, cropY;
  VideoFrameInfo frameInfo;
  uint32_t rtpTimestamp;
  uint64_t presentationTime;  // performance counter
  uint64_t arrivalTime;       // performance counter
  uint64_t sequenceNumber;
  const uint8_t* data;
  uint64_t size;
  uint32_t format;
  deencap::EncodedFrame* frame;  // the owning frame
  uint8_t extraData[EXTRA_DATA_CAPACITY];  // avcC or hvcC
  uint64_t extraDataLength;
  uint8_t sps[FIELD_CAPACITY];
  uint64_t spsLength;
  uint8_t pps[FIELD_CAPACITY];
  uint64_t ppsLength;
  uint8_t vps[FIELD_CAPACITY];  // H.265 only
  uint64_t vpsLength;

  // A fresh record: H.264, format 1, nothing else set.
  static void init(EncodedFrameDescription& description, deencap::EncodedFrame* owner);
};

}  // namespace video
