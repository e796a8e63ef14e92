/*
 * Lays out a row with two labels, a name line at the top and a wrapping detail line below it, and
 * replaces their text on request. The constructor creates both labels, so the setters can use them
 * without a check.
 */
#include "app/devicetree/info_tree_cell.h"

#include "app/devicetree/tree_cell_style.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

using treecell::palette;

InfoTreeCell::InfoTreeCell() : UITableViewCell({0.0f, 0.0f}, {200.0f, 50.0f}, UIRect{}) {
  constexpr float w = 200.0f;
  setCellBackgroundColor(palette(18));
  // The name runs to the right edge (20 + 180 = 200), while the detail line keeps 20 points free
  // there.
  textLabel_ = std::make_shared<UILabel>(UIPoint{20.0f, 5.0f}, UISize{w - 20.0f, 15.0f}, u"");
  textLabel_->setAutoresizingMask(treecell::kLeftRightTop);
  treecell::styleNameLabel(textLabel_.get(), 0, 2);
  addSubview(textLabel_);
  detailLabel_ = std::make_shared<UILabel>(UIPoint{20.0f, 20.0f}, UISize{w - 40.0f, 60.0f}, u"");
  detailLabel_->setAutoresizingMask(treecell::kLeftRightTop);
  detailLabel_->setWordWrap(true);
  treecell::styleNameLabel(detailLabel_.get(), 2, 0);
  addSubview(detailLabel_);
  setUserInteraction(UIView::UI_Ignore);
}

InfoTreeCell::~InfoTreeCell() = default;

// Null clears the line, so a caller need not test its string first.
void InfoTreeCell::setText(const char16_t* text) { textLabel_->setText(text ? text : u""); }

void InfoTreeCell::setDetailText(const char16_t* text) { detailLabel_->setText(text ? text : u""); }
