/*
 * Builds the panel's single label at the panel's full size and centres its text; subclasses reach
 * it through label_ to set their own glyph or font.
 */
#include "app/devicetree/tree_cell_info_panel.h"

#include "ui/core/style/ui_style.h"
#include "ui/label.h"

TreeCellInfoPanel::TreeCellInfoPanel(UIPoint origin, UISize size) : UIView(origin, size) {
  label_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, size, u"");
  label_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_CenterVertically);
  label_->setWordWrap(false);
  label_->setTextAlignment(2);
  label_->setVerticalAlignment(2);
  UIColor white;
  label_->setTextColor(*UIStyle::color(&white, 35));
  addSubview(label_);
}

TreeCellInfoPanel::~TreeCellInfoPanel() = default;
