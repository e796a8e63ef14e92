#include "app/devicetree/node_cell_info_panel.h"

#include <numbers>

#include "ui/core/style/e_icon.h"
#include "ui/label.h"

NodeCellInfoPanel::NodeCellInfoPanel(UIPoint origin, UISize size) : TreeCellInfoPanel(origin, size) {
  label_->setFont(kFontClass, kFontSize);
  label_->setText(iconGlyph(static_cast<EIcon>(kGlyph)));
  // The pivot sits a point above the centre, where the glyph's middle is.
  label_->setAnchorPoint({0.5f, (size.height - 2.0f) / size.width * 0.5f, 0.0f});
  label_->setCacheMode(kCacheMode);
}

void NodeCellInfoPanel::setExpanded(bool expanded) {
  label_->setRotation({0.0f, 0.0f, expanded ? 0.0f : -std::numbers::pi_v<float> / 2.0f});
}
