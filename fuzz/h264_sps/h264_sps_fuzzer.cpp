// An H.264 SPS payload (without its header byte): parsed, sized, used to read a slice header
// made of the same bytes, and written into an avcC record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/deencap/h264parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  video::H264SequenceParameterSet sps{};
  if (video::h264::parseSPS(data, size, &sps)) {
    uint32_t w, h, cw, ch, cx, cy;
    video::h264::getPictureSize(sps, &w, &h, &cw, &ch);
    video::h264::getCropOffset(sps, &cx, &cy);
    if (w > cw || h > ch || cx >= cw || cy >= ch) __builtin_trap();
  }
  video::h264::isInterlacedSlice(data, size, sps);
  std::vector<uint8_t> nal(size + 1);
  nal[0] = 0x67;
  for (size_t i = 0; i < size; ++i) nal[i + 1] = data[i];
  const uint8_t pps[] = {0x68, 0xce, 0x3c, 0x80};
  uint8_t out[128];
  const uint64_t length = video::h264::writeAvccExtraData(nal.data(), nal.size(), pps, sizeof(pps), out, sizeof(out));
  if (length > sizeof(out)) __builtin_trap();
  return 0;
}
