#pragma once

#include <memory>

#include "app/video/i_ui_video_control_mode.h"

class UIView;

namespace app {

// The pane mode that shows only the title bar and the video: both slots stay empty. Owned by its
// pane; main thread only.
class UIVideoViewControlCondensed final : public IUIVideoControlMode {
 public:
  void activate(UIVideoControlModeContext* context) override;
  void deactivate(UIVideoControlModeContext* context) override;

 private:
  std::shared_ptr<UIView> panelView_;
  std::shared_ptr<UIView> accessoryView_;
};

}  // namespace app
