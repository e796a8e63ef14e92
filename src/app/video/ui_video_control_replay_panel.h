#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/core/view/ui_view.h"

class UIButton;

namespace Timeline {
class EventTree;
}

namespace app {

struct AppServices;
class UIPlaybackView;

// The bar of a pane that plays on its own: "Sync" and the pane's own playback view. Main thread
// only; held by the focused mode.
class UIVideoControlReplayPanel final : public UIView {
 public:
  std::function<void(UIVideoControlReplayPanel*)> syncHandler_;

  UIVideoControlReplayPanel(AppServices* services, UIPoint origin, UISize size);
  ~UIVideoControlReplayPanel() override;

  const std::shared_ptr<UIPlaybackView>& playbackView() const { return playbackView_; }
  // The session's entry on the playback view; null when none.
  Timeline::EventTree* providerHandle() const { return providerHandle_; }
  void setProviderHandle(Timeline::EventTree* handle) { providerHandle_ = handle; }
  const std::shared_ptr<UIButton>& syncButton() const { return syncButton_; }

 private:
  std::shared_ptr<UIPlaybackView> playbackView_;
  Timeline::EventTree* providerHandle_ = nullptr;
  std::shared_ptr<UIButton> syncButton_;
};

}  // namespace app
