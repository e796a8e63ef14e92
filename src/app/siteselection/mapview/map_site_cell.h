#pragma once

#include <memory>

#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/table_view_cell.h"

class UIImageView;
class UILabel;

namespace app {

// One row of the site list beside the map: the site's name and, at the right, either a pin glyph
// that tells whether the site has a place on the map or, for cloud sites, the portal's logo. The
// cell's tag holds the lobby index of the site it shows. Main thread only; made by the list's
// data source with std::make_shared and pooled by the table.
class MapSiteCell : public UITableViewCell {
 public:
  static constexpr float kWidth = 200.0f;
  static constexpr float kHeight = 50.0f;

  MapSiteCell();
  ~MapSiteCell() override;

  // The logo is drawn inverted except while the row is selected.
  void onSelectionStateChanged() override;

  UILabel* titleLabel() const { return titleLabel_.get(); }
  UILabel* iconLabel() const { return iconLabel_.get(); }
  UIImageView* logoView() const { return logoView_.get(); }
  bool showsInvertedLogo() const { return showsInverted_; }

 private:
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UIImageView> logoView_;
  UIBitmapHolder logo_;
  UIBitmapHolder invertedLogo_;
  bool showsInverted_ = true;
};

}  // namespace app
