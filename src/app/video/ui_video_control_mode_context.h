#pragma once

#include <memory>

class UIView;

namespace app {

class IPlaybackController;
class UIVideoView;

// What a pane mode reaches of its pane: the video view, the playback controller and the two
// slots for the mode's views. Main thread only.
class UIVideoControlModeContext {
 public:
  virtual ~UIVideoControlModeContext() = default;
  virtual UIVideoView* videoView() = 0;
  virtual IPlaybackController* playbackController() = 0;
  // The panel slot at the top left; an empty pointer empties it.
  virtual void setPanelView(const std::shared_ptr<UIView>& view, bool force) = 0;
  // The accessory slot along the bottom edge; an empty pointer empties it.
  virtual void setAccessoryView(const std::shared_ptr<UIView>& view) = 0;
};

}  // namespace app
