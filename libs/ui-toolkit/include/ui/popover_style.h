#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

class UIView;

// What a caller asks of a popover and, in its result fields, where the placement put it. The
// popover keeps its own copy. Coordinates are the content layer's. A plain record.
struct UIPopoverStyle {
  // Arrow edges; a permitted set is the sum of its edges.
  enum : int32_t {
    AD_Top = 2,      // the panel lies below its source
    AD_Bottom = 4,   // above its source
    AD_Left = 8,     // to the right of its source
    AD_Right = 16,   // to the left of its source
    AD_Any = 30,
    AD_NoArrow = 1,  // a permitted set without an arrow
    AD_None = -1,    // the placed edge when there is no arrow
  };
  enum : int32_t { TR_Fade = 0, TR_FromAbove = 1, TR_FromBelow = 2 };
  // How a popover without a source is laid out.
  enum : int32_t { LM_Centred = 0, LM_Fill = 1, LM_CentredLimited = 2, LM_BelowBand = 3 };

  // Backgrounds in palette colour 4; every other field as listed.
  UIPopoverStyle();

  UISize preferredSize;  // zero takes the content's size
  UISize minimumSize;    // FLT_MAX each; zero equals preferredSize
  UIRect frameRect;      // not zero: the panel sits at this rectangle
  UIColor backgroundColor;
  UIColor arrowColor;
  float shadowInset = 0.0f;   // the shadow's spread, negated
  float shadowRadius = 3.0f;  // 0: no shadow
  uint8_t modal = 0;          // 1: neither a tap outside nor Escape dismisses
  int32_t permittedArrowDirections = AD_Any;
  UIRect sourceRect;              // what the arrow points at
  UIView* sourceView = nullptr;   // not owned; gives sourceRect when set
  float sourceInset = 5.0f;       // the panel's overlap of the source on the arrow's side
  int32_t presentationMode = 1;   // handed to presentModal; 1 puts a backdrop behind

  // Results of the placement.
  UIPoint frameOrigin;
  UIPoint contentOrigin;
  UISize contentSize;
  int32_t arrowDirection = AD_None;
  float arrowOffsetX = 0.0f;  // the tip's shift left of its edge's middle
  float arrowOffsetY = 0.0f;  // the tip's shift up from its edge's middle
  UISize shapeSize;           // contentSize plus the arrow's 10 in its axis

  int32_t transition = TR_Fade;
  int32_t layoutMode = LM_Centred;
};
