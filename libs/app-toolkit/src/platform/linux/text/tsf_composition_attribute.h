#pragma once

#include <cstdint>

// Stroke of a composition underline.
enum TSFLineStyle : uint32_t {
  TSF_LS_None = 0,
  TSF_LS_Solid = 1,
  TSF_LS_Dot = 2,
  TSF_LS_Dash = 3,
  TSF_LS_Squiggle = 4,
};

// One decorated range of the composition. Colours are 0xRRGGBB and used only when their flag is
// set; without an underline colour the storage's composition colour is used.
struct TSFCompositionAttribute {
  int32_t start = 0;
  int32_t end = 0;
  uint32_t lineStyle = TSF_LS_None;
  bool boldLine = false;
  bool hasLineColor = false;
  bool hasTextColor = false;
  bool hasBackgroundColor = false;
  uint32_t lineColor = 0;
  uint32_t textColor = 0;
  uint32_t backgroundColor = 0;
};
