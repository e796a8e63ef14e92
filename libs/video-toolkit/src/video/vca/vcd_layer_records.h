#pragma once

#include <cstdint>

#include "xcmplus/vcd_bit_reader.h"

namespace video::vca {

// The records that the layer decoder's typed block readers fill. Counts that come from the stream
// are bounded by the records' arrays.

constexpr uint32_t VCD_MAX_GRID_CELLS = 4096;

struct VcdFrameHeader {   // tag 1
  uint16_t value;
  uint16_t width;
  uint16_t height;
};

struct VcdStreamInfo {    // tag 58
  uint8_t flags;
  uint16_t first[3];      // flags bit 7
  uint16_t second;        // flags bit 6
  bool hasTail;
  uint8_t tailByte;
  uint16_t tailValue;     // 10 when absent
};

struct VcdTimeInfo {      // tag 0, first form
  uint16_t value;
  uint32_t a;
  uint32_t b;
};

struct VcdTimeRange {     // tag 0, second form
  uint16_t value;
  uint64_t first;
  uint64_t second;
};

struct VcdValues {        // tags 7, 16, 17 (three values) and 18 (four)
  uint32_t v[4];
};

// Tags 3, 49 and 52: six w-bit parameters (the first two the column and row counts) and a cell
// per column and row.
struct VcdGridHeader {
  uint32_t params[6];
  uint32_t cellCount;
};

struct VcdGrid {          // tag 3
  VcdGridHeader header;
  bool byteCells;
  uint8_t cells[VCD_MAX_GRID_CELLS];
};

struct VcdMotionCell {    // tag 49
  bool flag;
  int16_t dx;
  int16_t dy;
  uint16_t value;
};

struct VcdFlowCell {      // tag 52
  bool valid;
  bool flag;
  uint8_t a;
  uint8_t b;
};

struct VcdCellGridHeader { // tag 52's fields after the grid parameters
  uint8_t aBits;
  uint8_t bBits;
  uint16_t value;
};

struct VcdToggleMask {    // tag 10
  uint32_t entryCount;
  uint32_t values[128];
  uint8_t bits[128];
  uint32_t mask;
};

struct VcdDataBlock {     // tag 8
  uint32_t a;
  uint16_t b;
  VcdBitReader rest;
};

struct VcdFlagBytes {     // tag 56
  uint8_t count;
  bool flags[3];
  uint8_t values[3];
};

struct VcdCounterList {   // tag 50
  uint32_t a;
  uint16_t b;             // modulo 8192
  bool flags[3];
  uint8_t c;
  uint32_t count;         // values before the closing 0
  uint16_t values[33];
};

struct VcdKeyBlock {      // tag 48
  uint8_t value;
  bool hasKey;
  uint8_t key[16];
};

// Tag 6: boxes with incrementally coded coordinates.
struct VcdShapeBox {
  int32_t x0, y0, x1, y1;   // corner and far corner
  int32_t cx, cy;           // centre
  int32_t w, h;
};

struct VcdShapeList {
  static constexpr uint32_t MAX_BOXES = 256;
  uint32_t a;
  uint32_t b;
  uint8_t flags;
  uint32_t boxCount;
  VcdShapeBox boxes[MAX_BOXES];
};

}  // namespace video::vca
