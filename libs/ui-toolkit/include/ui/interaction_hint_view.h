#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIBitmap;
class UITextLayout;

// Draws the eye to one view: frames it with an animated highlight, for kinds 0 and 1 over a
// snapshot of it, and can explain it with a text bubble beside, inside, above or below it. Made
// by the notification center on its overlay layer. Main thread only; made with std::make_shared.
class UIInteractionHintView : public UIView {
 public:
  static constexpr float kBubbleWidth = 200.0f;

  UIInteractionHintView();
  ~UIInteractionHintView() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;

  // The hint must be in a layer already. text may be null.
  void configure(const std::shared_ptr<UIView>& target, uint32_t kind, const char16_t* text);
  // Kinds 1, 3 and 5 stay until dismissed.
  void setStays(bool stays) { stays_ = stays; }
  bool stays() const { return stays_; }
  // Fades a staying hint out and removes it.
  void dismiss();

  // Results of the layout, in the hint's coordinates.
  const UIRect& getBubble() const { return bubble_; }
  const UIRect& getTargetRect() const { return targetRect_; }
  const UIRect& getHighlight() const { return highlight_.current(); }
  float getFrameWidth() const { return frameWidth_.current(); }
  bool isDismissing() const { return dismissing_; }
  const UIColor& getTargetColor() const { return targetColor_; }

 private:
  UIRect fittedHighlight(float amount) const;
  void appear();
  void emphasise(bool final);

  float margin_ = 10.0f;
  float inset_ = 5.0f;
  float gap_ = 10.0f;
  animatable<UIRect> highlight_;
  animatable<float> frameWidth_;
  std::shared_ptr<UIBitmap> snapshot_;
  UIRect targetRect_;
  UIColor targetColor_;
  std::weak_ptr<UIView> target_;
  bool stays_ = false;
  bool dismissing_ = false;
  std::shared_ptr<UITextLayout> textLayout_;
  UIRect bubble_;
  std::u16string text_;
  uint32_t kind_ = 0;
};
