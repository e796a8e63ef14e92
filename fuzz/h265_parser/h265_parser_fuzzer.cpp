// A length-prefixed H.265 access unit through the parser, twice (the second pass sees the
// parameter sets of the first), then the frame type, picture information and hvcC record.
#include <cstddef>
#include <cstdint>

#include "foundation/utils/heap.h"
#include "video/deencap/h265parser.h"
#include "video/deencap/hvcc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  video::H265Parser parser(utils::defaultHeap());
  video::h265::HvccSource hvcc(utils::defaultHeap());
  for (int pass = 0; pass < 2; ++pass) {
    if (parser.parseAccessUnit(data, size, &hvcc)) {
      parser.getFrameType();
      video::H265PictureInfo info{};
      parser.getPictureInfo(&info);
    }
    uint8_t out[128];
    if (video::h265::writeHvccExtraData(hvcc, out, sizeof(out)) > sizeof(out)) __builtin_trap();
  }
  return 0;
}
