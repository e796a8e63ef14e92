// RTP/JPEG packets through the JPEG depacketiser. Input: packets, each after its 16-bit
// big-endian length. Each packet is pushed from a buffer of its own size, so that a read past
// its end is caught; every rebuilt picture is read whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/decode/linux/mmx/jpeg_depacketiser.h"

namespace {

volatile uint8_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mmx::JpegDepacketiser d;
  size_t pos = 0;
  while (size - pos >= 2) {
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    const std::vector<uint8_t> packet(data + pos, data + pos + length);
    pos += length;
    if (d.push(packet.data(), packet.size())) {
      uint8_t x = 0;
      for (uint8_t b : d.frame()) x ^= b;
      g_sink = x;
    }
  }
  return 0;
}
