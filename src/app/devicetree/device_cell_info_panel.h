#pragma once

#include "app/devicetree/tree_cell_info_panel.h"

// The status icon of a device row: one glyph by the device's severity, red for the worst.
// Main thread only; owned by its cell.
class DeviceCellInfoPanel : public TreeCellInfoPanel {
 public:
  static constexpr uint32_t kFontClass = 8;
  static constexpr uint32_t kHelpText = 162;  // "Show device status details and preview or error messages"
  static constexpr UIColor kRed{226 / 255.0f, 0.0f, 21 / 255.0f, 1.0f};

  DeviceCellInfoPanel(UIPoint origin, UISize size);

  // The aggregate holds exactly one entry, whose device's own severity decides.
  void update(const TreeCellAggregate& aggregate) override;
};
