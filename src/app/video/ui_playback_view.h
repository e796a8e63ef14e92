#pragma once

#include <cstdint>
#include <memory>

#include "app/timeline/ui_timeline_delegate.h"
#include "app/video/i_playback_controller_view_delegate.h"
#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIButton;

namespace Timeline {
class EventTree;
}

namespace app {

struct AppServices;
class IPlaybackControllerDelegate;
class IPlaybackDataProvider;
class UIReplayControl;
class UIShadowView;
class UITimeline;
class UITimelineEventVisualizer;
class UITimelineZoomSlider;

// The playback bar: a timeline of the sessions' recordings and events with the replay control
// and, in the full layout, the zoom slider, a fit button and a shadow strip. It drives a playback
// controller (not owned) from what the user does and shows what the controller reports. The
// compact layouts (1 and 2) lay the timeline beside the control, the full one (3) the slider
// above the timeline and the control below. Main thread only; made with std::make_shared.
class UIPlaybackView : public UIView, public UITimelineDelegate, public IPlaybackControllerViewDelegate {
 public:
  // Called with the selection in whole seconds (truncated).
  using SelectionCallback = utils::Callback<void(uint64_t startSecond, uint32_t endSecond)>;
  enum : uint32_t { LV_Compact = 1, LV_CompactPane = 2, LV_Full = 3 };
  // The fit button's title: an icon-font character.
  static constexpr char16_t kFitGlyph[] = u"\uE3FF";

  // services is not kept.
  UIPlaybackView(AppServices* services, const UIPoint& origin, const UISize& size, uint32_t variant);
  ~UIPlaybackView() override;

  // Sessions on the timeline. The handle is the provider's slice tree; null when 16 are shown.
  Timeline::EventTree* addDataProvider(IPlaybackDataProvider* provider);
  bool removeDataProvider(Timeline::EventTree* handle);
  void removeAllDataProviders();
  uint32_t providerCount() const;
  void setProviderHighlighted(Timeline::EventTree* handle, bool highlighted);

  const std::shared_ptr<UITimeline>& timeline() const { return timeline_; }
  // The timeline's cursor time; 0 without a timeline.
  uint64_t currentTime() const;
  // seek: also seek the controller; centre: scroll a cursor outside the range into view.
  void setCurrentTime(uint64_t time, bool seek, bool centre);

  // The same controller again does nothing. apply: tell the new one the speed and seek it to the
  // bar's current time. The caller registers the bar as the controller's view delegate.
  void setPlaybackController(IPlaybackControllerDelegate* controller, bool apply);
  IPlaybackControllerDelegate* playbackController() const { return controller_; }
  void setReplaySpeedPosition(bool fast, float position, bool notify);
  void setPlayButtonColor(const UIColor& color);

  // UITimelineDelegate.
  void timelineDidSelectTime(UITimeline* timeline, uint64_t time) override;
  void timelineDidRequestSeek(UITimeline* timeline, const EventRegion& request) override;
  void timelineZoomChanged(UITimeline* timeline, uint64_t span) override;
  void timelineVisibleRangeChanged(UITimeline* timeline, uint64_t start, uint64_t end) override;
  void timelineSelectionChanged(UITimeline* timeline, uint64_t start, uint64_t end) override;

  // IPlaybackControllerViewDelegate.
  void playbackTimeChanged(IPlaybackController* controller, uint64_t time) override;
  void playbackStateChanged(IPlaybackController* controller, bool playing) override;

  SelectionCallback selectionCallback;

  uint32_t layoutVariant() const { return layoutVariant_; }
  bool isFast() const { return fast_ != 0; }
  float speedPosition() const { return speedPosition_; }
  // The time of the last seek the bar asked for or was given.
  uint64_t requestedTime() const { return currentTime_; }
  const std::shared_ptr<UIReplayControl>& replayControl() const { return replayControl_; }
  const std::shared_ptr<UITimelineZoomSlider>& zoomSlider() const { return zoomSlider_; }
  const std::shared_ptr<UIButton>& fitButton() const { return fitButton_; }
  const std::shared_ptr<UIShadowView>& shadow() const { return shadow_; }

 private:
  void buildView(uint32_t variant);
  void onSpeed(int32_t index, float position);
  void onStep(int32_t direction);
  void fitToRecordings();

  IPlaybackControllerDelegate* controller_ = nullptr;
  std::shared_ptr<UITimeline> timeline_;
  UITimelineEventVisualizer* visualizer_ = nullptr;
  std::shared_ptr<UIReplayControl> replayControl_;
  std::shared_ptr<UITimelineZoomSlider> zoomSlider_;
  uint32_t layoutVariant_ = 0;
  uint8_t fast_ = 1;
  float speedPosition_ = 0.0f;
  uint64_t currentTime_ = 0;
  std::shared_ptr<UIButton> fitButton_;
  std::shared_ptr<UIShadowView> shadow_;
};

}  // namespace app
