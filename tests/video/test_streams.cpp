#include "test_streams.h"

namespace testing_streams {

namespace {

streamgen::EncodedStream make(streamgen::Codec codec, int width, int height, int bFrames = 0,
                              bool interlaced = false, bool global = false) {
  streamgen::EncodeOptions o;
  o.codec = codec;
  o.width = width;
  o.height = height;
  o.bFrames = bFrames;
  o.interlaced = interlaced;
  o.globalHeader = global;
  o.frames = bFrames ? 7 : 6;
  o.gop = bFrames ? 7 : 3;
  return streamgen::encode(o);
}

}  // namespace

const Streams& streams() {
  static const Streams s = [] {
    using streamgen::Codec;
    Streams r;
    r.h264 = make(Codec::H264, 64, 48);
    r.h264Odd = make(Codec::H264, 90, 42);
    r.h264Interlaced = make(Codec::H264, 64, 64, 0, true);
    r.h264BFrames = make(Codec::H264, 64, 48, 2);
    r.h264Global = make(Codec::H264, 64, 48, 0, false, true);
    r.h265 = make(Codec::H265, 64, 48);
    r.h265Odd = make(Codec::H265, 90, 42);
    r.h265BFrames = make(Codec::H265, 64, 48, 2);
    r.h265Global = make(Codec::H265, 64, 48, 0, false, true);
    return r;
  }();
  return s;
}

std::vector<uint8_t> expectedH264(const streamgen::AccessUnit& unit) {
  streamgen::AccessUnit copy = unit;
  for (auto& nal : copy.nalUnits) nal[0] = streamgen::normalisedH264Header(nal[0]);
  return streamgen::lengthPrefixed(copy);
}

}  // namespace testing_streams

// libx265 keeps a few allocations of every encoder it opened until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }
