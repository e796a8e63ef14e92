#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIButton;

namespace app {

class DragableViewRecognizer;

// The speed control of the playback bar: a round middle button that toggles between speed
// index 0 (fast) and 1 (slow) and, in the spread layout, is dragged sideways as a jog lever
// reporting a position in [-1, 1], and two side buttons that step a frame back or forward. It
// knows no speeds: the owner maps index and position. Main thread only; made with
// std::make_shared by the playback bar.
class UIReplayControl : public UIView {
 public:
  using SpeedCallback = utils::Callback<void(UIReplayControl*, int32_t index, float position)>;
  using StepCallback = utils::Callback<void(UIReplayControl*, int32_t direction)>;
  static constexpr float kLeverMin = 38.0f;
  static constexpr float kReleaseSeconds = 0.25f;

  UIReplayControl(const UIPoint& origin, const UISize& size);
  ~UIReplayControl() override;

  void onDraw(UIDrawContext* ctx) override;

  // Spread (with the lever) or compact (side buttons beside the middle one, no lever).
  void setButtonLayout(bool spread);
  void setSpeedIndex(int32_t index, bool notify);
  // Ignored unless |position| <= 1; the lever itself does not move.
  void setSpeedPosition(float position, bool notify);
  void setPlayButtonColor(const UIColor& color);

  SpeedCallback speedCallback;
  StepCallback stepCallback;

  int32_t speedIndex() const { return speedIndex_; }
  float speedPosition() const { return position_; }
  bool isSpread() const { return spread_; }
  const std::shared_ptr<UIButton>& middleButton() const { return middle_; }
  const std::shared_ptr<UIButton>& leftButton() const { return left_; }
  const std::shared_ptr<UIButton>& rightButton() const { return right_; }
  const std::shared_ptr<DragableViewRecognizer>& recognizer() const { return recognizer_; }

 private:
  void applySpeedIndex();
  void reportSpeed();
  void onLeverMove(const UIPoint& start, float dx);
  void onLeverRelease(const UIPoint& start);

  float position_ = 0.0f;
  int32_t speedIndex_ = 0;
  std::shared_ptr<UIButton> middle_;
  std::shared_ptr<UIButton> left_;
  std::shared_ptr<UIButton> right_;
  UIColor trackColor_;
  std::shared_ptr<DragableViewRecognizer> recognizer_;
  bool spread_ = true;
};

}  // namespace app
