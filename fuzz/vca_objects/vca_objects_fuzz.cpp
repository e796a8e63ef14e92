// An object record through the object decoder and every typed field reader, and the Huffman
// codes from a random start bit. Input: code number, start bit and symbol count (3 bytes), then
// the bytes of the record, which are also the Huffman source.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/vca/vcd_huffman_code.h"
#include "video/vca/vcd_object_decoder.h"

namespace {

volatile uint32_t g_sink;

void readField(const video::vca::C_VCDObjectDecoder& d) {
  static video::vca::VcdOutline outline;
  static video::vca::VcdHuffmanStrings strings;
  video::vca::VcdOutlineHeader header;
  video::vca::VcdPosition position;
  uint16_t a, b;
  uint32_t v;
  uint8_t attribute, code;
  uint32_t x = d.getFieldType();
  x += d.readSize(a, b, v) + d.readSize(a, b) + d.readType1(a, b) + d.readType2(v);
  x += d.readOutline(outline) + d.readOutlineHeader(header) + d.readTrack(v, outline) +
       d.readTrackHeader(v, header);
  x += d.readStrings(strings) + d.readLongString(strings) + d.readClass(attribute, code) +
       d.readPosition(position);
  VcdBitReader r = d.getFieldData();
  for (uint32_t i = 0; i < r.size(); ++i) x += r.data()[i];
  g_sink = x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::vector<uint8_t> record(data + 3, data + size);
  uint8_t symbols[256];
  g_sink = video::vca::vcdHuffmanDecode(data[0] % 6, record.data(), static_cast<uint32_t>(record.size()),
                                        symbols, data[2], data[1]);
  video::vca::C_VCDObjectDecoder d;
  if (d.init(record.data(), static_cast<uint32_t>(record.size()))) {
    for (; d.hasField(); d.nextField()) readField(d);
  }
  g_sink = d.errorBits();
  return 0;
}
