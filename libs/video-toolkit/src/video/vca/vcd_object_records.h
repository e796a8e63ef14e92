#pragma once

#include <cstdint>

namespace video::vca {

// The records that the object decoder's typed field readers fill.

struct VcdOutlineHeader {   // field types 18 and 4
  uint8_t a;                // widths: 4a + 4 and 4b + 4 bits
  uint8_t b;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t values[2];
  int32_t signedValues[2];
  uint32_t firstX;          // type 18: first point offsets; type 4: values of 4b + 4 bits
  uint32_t firstY;
  uint32_t wideValue;       // 2V bits
  uint32_t count;           // type 18: points below 64; type 4: direction codes below 2048
  uint8_t deltaBits;        // type 18
};

struct VcdOutline {
  static constexpr uint32_t MAX_POINTS = 64;
  static constexpr uint32_t MAX_CODES = 2048;
  VcdOutlineHeader header;
  bool directionCodes;      // type 4
  int32_t points[MAX_POINTS][2];   // type 18: absolute points, the first at (x, y)
  uint8_t codes[MAX_CODES];        // type 4: 3-bit codes
};

struct VcdHuffmanStrings {  // field type 7 (two strings) and 8 (one)
  uint8_t firstCode;
  uint8_t first[192];
  uint8_t secondCode;
  uint8_t second[16];
};

struct VcdPosition {        // field type 20
  bool local;
  bool geo;
  float x, y, z;
  double latitude, longitude;   // radians
  float height;
};

}  // namespace video::vca
