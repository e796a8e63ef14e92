// The layer decoder's blocks through every typed reader (grid, motion, flow, shape list and the
// rest), each reader on every block whatever its tag. Input: packet payloads, each after its
// 16-bit big-endian length; each is sent behind an RTP header of payload type 98 that follows
// the one before without a gap.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/vca/vcd_layer_decoder_rtp.h"

namespace {

using namespace video::vca;

// Volatile, so the compiler must keep the store and with it the reads that feed the sum.
volatile uint32_t g_sink;

// Tries every reader on the decoder's current block. The static outputs keep values from earlier
// calls, so their contents are summed only after a reader reports success.
uint32_t readAll(const C_VCDLayerDecoder& d) {
  static VcdGrid grid;
  static VcdMotionCell motion[VCD_MAX_GRID_CELLS];
  static VcdFlowCell flow[VCD_MAX_GRID_CELLS];
  static VcdShapeList shapes;
  static VcdToggleMask toggles;
  VcdStreamInfo streamInfo;
  VcdTimeInfo timeInfo;
  VcdTimeRange timeRange;
  VcdFrameHeader frame;
  VcdGridHeader gridHeader;
  VcdCellGridHeader cellHeader;
  VcdValues values;
  VcdDataBlock dataBlock;
  VcdFlagBytes flagBytes;
  VcdCounterList counters;
  VcdKeyBlock key;
  uint32_t mask, count;
  uint16_t list[64];
  uint32_t x = d.readStreamInfo(streamInfo) + d.readTimeInfo(timeInfo) + d.readTimeRange(timeRange) +
               d.readFrameHeader(frame) + d.readMask(mask) + d.readSecondMask(mask);
  if (d.readGrid(grid)) {
    for (uint32_t i = 0; i < grid.header.cellCount; ++i) x += grid.cells[i];
  }
  if (d.readMotionGrid(gridHeader, motion, VCD_MAX_GRID_CELLS)) {
    // Held to the array's capacity as well as to the header's cell count, so a larger count cannot
    // lead past the end of motion.
    for (uint32_t i = 0; i < gridHeader.cellCount && i < VCD_MAX_GRID_CELLS; ++i) x += motion[i].dx;
  }
  if (d.readFlowGrid(gridHeader, cellHeader, flow, VCD_MAX_GRID_CELLS)) {
    for (uint32_t i = 0; i < gridHeader.cellCount && i < VCD_MAX_GRID_CELLS; ++i) x += flow[i].a;
  }
  if (d.readShapeList(shapes)) {
    for (uint32_t i = 0; i < shapes.boxCount; ++i) {
      x += static_cast<uint32_t>(shapes.boxes[i].x1) + static_cast<uint32_t>(shapes.boxes[i].cy);
    }
  }
  // Only the return values enter the sum here; four readers share values, each free to overwrite
  // what the one before left.
  x += d.readTag7Values(values) + d.readTag16Values(values) + d.readTag17Values(values) +
       d.readTag18Values(values) + d.readToggleMask(toggles) + d.readDataBlock(dataBlock) +
       d.readFlagBytes(flagBytes) + d.readCounterList(counters) + d.readKeyBlock(key) +
       d.readValueList(list, 64, count);
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t buffer[C_VCDLayerDecoder::BUFFER_SIZE];
  C_VCDLayerDecoder_RTP decoder(buffer);
  std::vector<uint8_t> packet;
  uint16_t sequence = 1;
  size_t at = 0;
  uint32_t x = 0;
  while (at + 2 <= size) {
    const size_t length = size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    // A length beyond the input is cut to what is left: 01 00 asks for 256 bytes, but with 10
    // remaining the packet gets 10. A length of 0 sends the header alone.
    const size_t take = length < size - at ? length : size - at;
    // RTP version 2 without padding, extension or contributing sources, marker bit clear, then the
    // big-endian sequence number. Timestamp and source stay the same in every packet.
    packet = {0x80, 98, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0x23, 0x28,
              0, 0, 0, 1};
    // Wraps from 65535 to 0, which RTP counts as consecutive.
    ++sequence;
    packet.insert(packet.end(), data + at, data + at + take);
    at += take;
    decoder.decode(packet.data(), static_cast<uint32_t>(packet.size()));
    // Completed blocks are drained before the next packet goes in. readAll takes the decoder as
    // const, so nextLayerBlock is what moves the loop on.
    while (decoder.blockComplete()) {
      x += readAll(decoder);
      decoder.nextLayerBlock();
    }
  }
  g_sink = x;
  return 0;
}
