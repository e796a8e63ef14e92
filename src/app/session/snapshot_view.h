#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIImageView;
class UILabel;

namespace app {

// The frame over a tile's picture: a corner triangle when the tile is selected, a grey veil when
// it is not. Takes no pointer events. Main thread only.
class SnapshotOverlay : public UIView {
 public:
  SnapshotOverlay(UIPoint origin, UISize size);
  ~SnapshotOverlay() override;

  void onDraw(UIDrawContext* ctx) override;
  // False when nothing changed.
  bool setSelected(bool selected);
  bool isSelected() const { return selected_ != 0; }
  const UIColor& color() const { return color_; }

 private:
  uint8_t selected_ = 0;
  UIColor color_;
};

// One tile of a sharing dialog's grid: a pane's picture with its camera's name and the selection
// overlay; the tag holds the tile id. Main thread only; pooled by the grid.
class SnapshotView : public UIView {
 public:
  static constexpr float kSize = 260.0f;
  static constexpr float kContentHeight = 230.0f;

  SnapshotView();
  ~SnapshotView() override;

  void setSelected(bool selected);

  UIView* contentView() const { return contentView_.get(); }
  SnapshotOverlay* overlay() const { return overlay_.get(); }
  UILabel* titleLabel() const { return titleLabel_.get(); }
  UIImageView* imageView() const { return imageView_.get(); }

 private:
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<SnapshotOverlay> overlay_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIImageView> imageView_;
};

}  // namespace app
