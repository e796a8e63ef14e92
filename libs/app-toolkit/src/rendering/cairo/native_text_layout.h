#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <vector>

// A Pango layout with the UTF-8 text it holds and the map of UTF-16 positions to its bytes.
struct UINativeTextLayout {
  PangoLayout* layout = nullptr;
  // byteOfUnit[i]: the byte offset of the code point that unit i belongs to; one more entry for
  // the end. A low surrogate maps to its pair's start.
  std::vector<uint32_t> byteOfUnit;
  std::string utf8;
  float offsetX = 0.0f;  // alignment Pango does not do itself (no wrap, no ellipsis)
  float offsetY = 0.0f;  // vertical alignment
};
