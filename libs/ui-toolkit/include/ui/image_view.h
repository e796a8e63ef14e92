#pragma once

#include <cstdint>

#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

// One bitmap fitted into the view by a content mode, with an offset and an opacity. Main thread
// only; made with std::make_shared.
class UIImageView : public UIView {
 public:
  enum : uint32_t {
    CM_Natural = 0,
    CM_Stretch = 1,
    CM_AspectFill = 2,
    CM_AspectFit = 3,
    CM_Centre = 4,
    CM_AspectFillBottomLeft = 5,
  };

  UIImageView(UIPoint origin, UISize size);
  UIImageView(const UIBitmapHolder& image, UIPoint origin, UISize size);
  ~UIImageView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  void getContentBounds(UIRect* out) const override;

  void setImage(const UIBitmapHolder& image);
  void setBitmap(const std::shared_ptr<UIBitmap>& bitmap);
  void clearImage();
  void setContentMode(uint32_t mode);
  void setImageOffset(const UIPoint& offset);
  void setImageAlpha(float alpha);
  bool hasImage() const { return image_.bitmap != nullptr; }
  const UIRect& getImageRect() const { return imageRect_; }
  // Where the image goes in a view of that size.
  void computeImageRect(const UISize& size);

 protected:
  const UIBitmapHolder& image() const { return image_; }
  float imageAlpha() const { return imageAlpha_; }
  // A draw at a size other than the view's recomputes the rectangle on this and the next draw.
  void recomputeForDraw(UIDrawContext* ctx);

 private:
  UIBitmapHolder image_;
  UIRect imageRect_;
  uint32_t contentMode_ = CM_Natural;
  int32_t recomputeCount_ = -1;
  UIPoint offset_;
  float imageAlpha_ = 1.0f;
};
