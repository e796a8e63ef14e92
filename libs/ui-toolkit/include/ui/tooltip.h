#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UILabel;

// The small white label shown next to the resting pointer over a view that offers help: the
// title (or text) of the deepest, topmost help provider under the pointer. One per window,
// owned by the view manager, which places it in one of its layers. Main thread only.
class UIToolTip : public UIView {
 public:
  static constexpr float kMaxWidth = 240.0f;
  static constexpr float kFadeSeconds = 0.2f;

  UIToolTip();
  ~UIToolTip() override;

  // Attached to a parent, the tooltip goes to the front and hides.
  void onHierarchyChanged(int change, UIView* view) override;

  // Shows the help of the view under pointer (window coordinates); true when it was shown.
  bool updateForPointer(const UIPoint& pointer);
  // Fades out; hiding a hidden tooltip does nothing.
  void hide();
  const std::shared_ptr<UILabel>& getLabel() const { return label_; }

 private:
  // The deepest, topmost view with a help provider under pointer in view's subtree.
  void findCandidate(UIView* view, const UIPoint& pointer, std::weak_ptr<UIView>* candidate) const;

  std::shared_ptr<UILabel> label_;
  float maxWidth_ = kMaxWidth;
  bool fadingOut_ = false;
};
