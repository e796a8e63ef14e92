#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"

class UIActivityIndicatorView;
class UIButton;
class UIIconButton;

namespace video {
class VideoViewSearchState;
}

namespace app {

class UIDateTimeField;

// The forensic mode's bar below the video control: the criterion buttons (the search layer's
// modes), the span's two date fields and the start and stop buttons with the activity
// indicator. The forensic controller switches it between idle and searching. Main thread only;
// made with std::make_shared.
class ForensicSearchBar : public UIView {
 public:
  static constexpr float WIDTH = 680.0f;
  static constexpr float HEIGHT = 90.0f;
  static constexpr UIColor ACCENT_BLUE{0.0f, 0.506f, 0.78f, 1.0f};
  static constexpr UIColor ALARM_RED{0.886f, 0.0f, 0.082f, 1.0f};
  static constexpr UIColor LIGHT_GREY{0.733f, 0.745f, 0.765f, 1.0f};
  static constexpr UIColor LINE_GREY{0.882f, 0.882f, 0.886f, 1.0f};

  ForensicSearchBar(const UIPoint& origin, const UISize& size, video::VideoViewSearchState* searchLayer);
  ~ForensicSearchBar() override;

  // Toggles on the button of the layer's mode, every other off, then reports the mode.
  void syncCriteria();

  utils::Callback<void()> onStart;
  utils::Callback<void()> onStop;
  utils::Callback<bool(uint64_t start, uint64_t end)> onSpanChanged;
  utils::Callback<void(int32_t criterion)> onCriterion;

  std::vector<std::shared_ptr<UIIconButton>> criteriaButtons;  // room for 4 made at construction
  std::shared_ptr<UIDateTimeField> startField;
  std::shared_ptr<UIDateTimeField> endField;
  std::shared_ptr<UIButton> startButton;
  std::shared_ptr<UIButton> stopButton;
  std::shared_ptr<UIView> topRow;
  std::shared_ptr<UIView> criteriaGroup;
  std::shared_ptr<UIView> timeRow;
  std::shared_ptr<UIActivityIndicatorView> activity;
  video::VideoViewSearchState* searchLayer;
};

// The small arrow between the span's two date fields.
class UISeparator : public UIView {
 public:
  UISeparator(const UIPoint& origin, const UISize& size) : UIView(origin, size) {}
  void onDraw(UIDrawContext* ctx) override;
};

}  // namespace app
