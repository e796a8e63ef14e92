#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UILabel;

namespace video {
class ViewLayout;
}

namespace app {

// One item of the dewarp list: a square icon of a preset's sub-views on its grid and the preset's
// name beside it. Ignores input (the list handles it). Main thread only.
class UIDewarpPresetIconView final : public UIView {
 public:
  // The layout must outlive the view.
  UIDewarpPresetIconView(UIPoint origin, UISize size, const char16_t* text, const video::ViewLayout* layout);
  ~UIDewarpPresetIconView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  void getContentBounds(UIRect* out) const override;

  const std::shared_ptr<UILabel>& label() const { return label_; }
  float columns() const { return columns_; }
  float rows() const { return rows_; }
  float cellWidth() const { return cellWidth_; }
  float cellHeight() const { return cellHeight_; }

 private:
  void updateCells();

  std::shared_ptr<UILabel> label_;
  float cellWidth_ = 0;
  float cellHeight_ = 0;
  float gap_ = 5.0f;
  const video::ViewLayout* layout_;
  float columns_ = 0;
  float rows_ = 0;
};

}  // namespace app
