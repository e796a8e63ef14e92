/*
 * Builds a favorite's row from a single scrolling name label set 10 units in from the left;
 * setName replaces its text, which is all a reused cell needs to show another favorite.
 */
#include "app/devicetree/favorite_tree_cell.h"

#include "app/devicetree/tree_cell_style.h"
#include "ui/label.h"

FavoriteTreeCell::FavoriteTreeCell() : UITableViewCell({0.0f, 0.0f}, {200.0f, 50.0f}, UIRect{}) {
  setSelectedBackgroundColor(treecell::palette(21));
  nameLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 0.0f}, UISize{200.0f, 40.0f}, u"");
  nameLabel_->setAutoresizingMask(treecell::kLeftRightTop);
  treecell::styleNameLabel(nameLabel_.get(), 0, 0);
  nameLabel_->setScrollingEnabled(true);
  addSubview(nameLabel_);
}

FavoriteTreeCell::~FavoriteTreeCell() = default;

void FavoriteTreeCell::setName(const std::u16string& name) { nameLabel_->setText(name); }
