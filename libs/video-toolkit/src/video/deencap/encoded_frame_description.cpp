/*
 * Resets a description to zeros, then sets the H.264 length-prefixed defaults and the link to its
 * frame.
 */
#include "video/deencap/encoded_frame_description.h"

#include <cstring>

namespace video {

void EncodedFrameDescription::init(EncodedFrameDescription& d, deencap::EncodedFrame* owner) {
  std::memset(&d, 0, sizeof(d));
  d.codec = Codec_H264;
  d.format = Format_LengthPrefixed;
  d.frame = owner;
  VideoFrameInfo::init(d.frameInfo);
}

}  // namespace video
