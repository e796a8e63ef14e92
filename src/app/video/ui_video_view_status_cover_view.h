#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/view/ui_view.h"

class UIActivityIndicatorView;
class UILabel;

namespace video {
struct VideoStatusEvent;
}  // namespace video

namespace app {

// The cover a video view lays over its picture while the stream is not flowing: a centred
// activity indicator or icon glyph above one line of status text, chosen from the video's status
// events. Starts hidden. Main thread only; made with std::make_shared by the video view.
class UIVideoViewStatusCoverView : public UIView {
 public:
  // Indicator modes.
  enum : uint32_t { IM_Spinning = 1, IM_Failure = 3, IM_Talk = 4 };
  static constexpr float kFadeSeconds = 1.0f;
  static constexpr float kIconSize = 32.0f;

  UIVideoViewStatusCoverView(UIPoint origin, UISize size);
  ~UIVideoViewStatusCoverView() override;

  // Shows, hides or keeps the cover for the event's kind; null is ignored.
  void updateStatusText(const video::VideoStatusEvent* event);
  // Sets the text and the indicator; a visible text fades in from alpha 0.
  void showStatusText(uint32_t mode, const std::u16string& text);
  void setIndicatorMode(uint32_t mode);

  const std::shared_ptr<UIActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
  const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
  const std::shared_ptr<UILabel>& iconLabel() const { return iconLabel_; }

 private:
  void hide();

  std::shared_ptr<UIActivityIndicatorView> activityIndicator_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> iconLabel_;
};

}  // namespace app
