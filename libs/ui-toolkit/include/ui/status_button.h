#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"

class UIActivityIndicatorView;
class UILabel;
class UITapGestureRecognizer;

// A tappable status panel: a faint status glyph, a status text, a framed action caption and a
// spinner for the busy status. A tap anywhere runs the action. Main thread only; made with
// std::make_shared.
class UIStatusButton : public UIView {
 public:
  enum : int32_t {
    SB_Retry = 0,
    SB_Authenticate = 1,
    SB_GlyphOnly = 2,
    SB_NoAction = 3,
    SB_MoreInformation = 4,
    SB_Busy = 5,
    SB_Idle = 6,
  };
  static constexpr float kMinActionWidth = 100.0f;

  utils::Callback<void(UIStatusButton*)> action;

  UIStatusButton(const UIPoint& origin, const UISize& size);
  ~UIStatusButton() override;

  // Statuses outside 0 to 6 are taken as the nearest one; text may be null.
  void setStatus(const char16_t* text, int32_t status);

  UILabel* getGlyphLabel() const { return glyph_; }
  UILabel* getStatusLabel() const { return text_; }
  UILabel* getActionLabel() const { return actionLabel_; }
  UIActivityIndicatorView* getIndicator() const { return indicator_; }
  // Runs the action as a tap does.
  void tap();

 private:

  UILabel* actionLabel_ = nullptr;
  UILabel* text_ = nullptr;
  UILabel* glyph_ = nullptr;
  UIActivityIndicatorView* indicator_ = nullptr;
  std::shared_ptr<UITapGestureRecognizer> recognizer_;
};
