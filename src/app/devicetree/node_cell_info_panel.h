#pragma once

#include "app/devicetree/tree_cell_info_panel.h"

// The expansion arrow of category and group rows: turned a quarter turn while the row is
// collapsed (animated inside an animation). Main thread only; owned by its cell.
class NodeCellInfoPanel : public TreeCellInfoPanel {
 public:
  static constexpr uint32_t kGlyph = 64;
  static constexpr uint32_t kFontClass = 8;
  static constexpr float kFontSize = 20.0f;
  static constexpr uint32_t kCacheMode = 0x40000;

  NodeCellInfoPanel(UIPoint origin, UISize size);

  void setExpanded(bool expanded);
};
