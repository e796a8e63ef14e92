/*
 * Builds the playback bar and carries commands and reports between its parts and a playback
 * controller. Speed, step and time selections go from the replay control and the timeline to the
 * controller; its time and state reports come back and move or pause the timeline. currentTime_
 * holds the last requested time, not the reported one, so a controller set later can be sought to
 * it. The timeline and the zoom slider keep each other in step through the zoom callback and the
 * timeline's delegate calls. The parts call back through this object, so the destructor
 * disconnects them first.
 */
#include "app/video/ui_playback_view.h"

#include "app/timeline/d2d_timeline_view.h"
#include "app/timeline/ui_replay_control.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "app/timeline/ui_timeline_zoom_slider.h"
#include "app/video/i_playback_controller_delegate.h"
#include "app/video/i_playback_data_provider.h"
#include "app/video/playback_seek_options.h"
#include "app/video/ui_shadow_view.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "timeline/timeline_engine.h"
#include "timeline/timeline_types.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"

namespace app {

namespace {

enum : uint32_t {
  T_FitHelp = 175,
  T_FitTitle = 176,
  T_ReplayHelp = 177,
  T_ReplayTitle = 178,
  T_TimelineHelp = 179,
  T_TimelineTitle = 180,
  T_SliderHelp = 181,
  T_SliderTitle = 182,
};

// The layout of the parts, W and H the bar's size.
constexpr float kTimelineX = 120.0f;   // compact: beside the replay control
// The timeline starts at 120 and is W - 125 wide, so 5 units stay free at the right: a bar of 800
// has it from 120 to 795.
constexpr float kTimelineInset = 125.0f;
constexpr UISize kReplaySize{120.0f, 60.0f};
constexpr float kFitWidth = 50.0f;     // full: at (W - 50, 1)
constexpr float kFitHeight = 35.0f;
constexpr UIPoint kSliderOrigin{20.0f, 1.0f};
// The slider ends at 20 + W - 75 = W - 55, five units before the fit button at W - 50.
constexpr float kSliderInset = 75.0f;  // W - 75 wide
constexpr float kSliderHeight = 36.0f;
constexpr float kFullTimelineY = 52.0f;
constexpr float kFullTimelineInset = 116.0f;  // H - 116 high
constexpr float kShadowOffset = 69.0f;        // at H - 69
constexpr float kShadowHeight = 6.0f;
constexpr float kFullReplayOffset = 72.0f;    // at H - 72
constexpr float kFullReplayHeight = 80.0f;
constexpr uint8_t kTimelineMask = 15;
constexpr uint8_t kFullTimelineMask = 13;
constexpr uint8_t kBottomMask = 9;
constexpr float kCompactInsets[4] = {0.0f, 12.0f, 0.0f, 8.0f};
constexpr uint64_t kTicksPerSecond = Timeline::kTicksPerSecond;

// The ids are kept and the texts looked up when the help is asked for, so they follow the language
// current at that moment. The provider fills one item at most and reports how many it wrote.
UIView::ToolTipProvider help(uint32_t titleId, uint32_t textId, uint32_t flags) {
  return [titleId, textId, flags](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = sys::localizedText(sys::currentLanguage(), titleId);
    items[0].text = sys::localizedText(sys::currentLanguage(), textId);
    items[0].flags = flags;
    return 1;
  };
}

}  // namespace

UIPlaybackView::UIPlaybackView(AppServices*, const UIPoint& origin, const UISize& size, uint32_t variant)
    : UIView(origin, size) {
  buildView(variant);
}

UIPlaybackView::~UIPlaybackView() {
  // Others may hold the parts: nothing of theirs may call back here.
  if (zoomSlider_) zoomSlider_->zoomCallback = {};
  if (fitButton_) fitButton_->onClick = {};
  if (replayControl_) {
    replayControl_->speedCallback = {};
    replayControl_->stepCallback = {};
  }
  if (timeline_) timeline_->setDelegate(nullptr);
  zoomSlider_.reset();
  replayControl_.reset();
  timeline_.reset();
  selectionCallback = {};
}

// Creates the parts at their compact places first; the full variant then moves and resizes them
// and adds the slider, the fit button and the shadow. It may run only once per bar, which the
// assertion on timeline_ enforces.
void UIPlaybackView::buildView(uint32_t variant) {
  layoutVariant_ = variant;
  FATAL_ASSERT_MSG(timeline_ == nullptr, "timeline_ == null");
  const float W = getSize()->width;
  const float H = getSize()->height;

  std::shared_ptr<D2DTimelineView> timeline = makeD2DTimelineView({kTimelineX, 0.0f}, {W - kTimelineInset, H});
  timeline_ = timeline;
  timeline->setToolTipProvider(help(T_TimelineTitle, T_TimelineHelp, UIHelpItem::HF_NoToolTip));
  timeline->setDelegate(this);
  // A plain pointer to an object obtained from the timeline; the bar uses it only along with
  // timeline_.
  visualizer_ = timeline->eventVisualizer();
  visualizer_->setThumbnailsHidden(true);
  timeline->setAutoresizingMask(kTimelineMask);
  timeline->setInteractionMode(1);

  replayControl_ = std::make_shared<UIReplayControl>(UIPoint{0.0f, 0.0f}, kReplaySize);
  replayControl_->setDebugName("playba0-1#UIReplayControl");
  replayControl_->setToolTipProvider(help(T_ReplayTitle, T_ReplayHelp, UIHelpItem::HF_NoToolTip));

  if (variant == LV_Full) {
    timeline->setInteractionMode(0);

    fitButton_ = std::make_shared<UIButton>(kFitGlyph, UIPoint{W - kFitWidth, 1.0f}, UISize{kFitWidth, kFitHeight}, 0);
    fitButton_->setDebugName("playba0-2#UIButton");
    UIStyle::styleButton(fitButton_.get(), 1, 1);
    fitButton_->setTitleFont(7, 0.0f, UBS_All);
    fitButton_->onClick = [this](UIButton*, const UIEvent&) { fitToRecordings(); };
    fitButton_->setToolTipProvider(help(T_FitTitle, T_FitHelp, 0));
    addSubview(fitButton_);

    zoomSlider_ = std::make_shared<UITimelineZoomSlider>(kSliderOrigin, UISize{W - kSliderInset, kSliderHeight});
    zoomSlider_->setDebugName("playba0-3#UITimelineZoomSlider");
    zoomSlider_->zoomCallback = [this](UITimelineZoomSlider*, uint64_t span) {
      // timeline_ is tested because the slider is shared and could call without a timeline; the
      // step then counts as not done.
      return timeline_ && timeline_->zoomStep(span, false, false);
    };
    zoomSlider_->setToolTipProvider(help(T_SliderTitle, T_SliderHelp, UIHelpItem::HF_NoToolTip));
    addSubview(zoomSlider_);

    timeline->setPosition({0.0f, kFullTimelineY});
    // The full timeline ends at 52 + H - 116 = H - 64: in a bar 300 high it covers 52 to 236, and
    // the replay control starts at 228.
    timeline->setSize({W, H - kFullTimelineInset});
    timeline->setAutoresizingMask(kFullTimelineMask);
    visualizer_->setThumbnailsHidden(false);

    shadow_ = std::make_shared<UIShadowView>(UIPoint{0.0f, H - kShadowOffset}, UISize{W, kShadowHeight});
    shadow_->setDebugName("playba0-4#UIShadowView");
    shadow_->setAutoresizingMask(kBottomMask);
    addSubview(shadow_);

    timeline->setBackgroundColor(UIStyle::CLEAR);
    replayControl_->setPosition({0.0f, H - kFullReplayOffset});
    replayControl_->setSize({W, kFullReplayHeight});
    replayControl_->setAutoresizingMask(kBottomMask);
  } else if (variant == LV_Compact || variant == LV_CompactPane) {
    timeline->setInsets(kCompactInsets[0], kCompactInsets[1], kCompactInsets[2], kCompactInsets[3]);
    replayControl_->setButtonLayout(false);
    timeline->setBackgroundColor(UIStyle::CLEAR);
  }

  addSubview(timeline_);
  // Connected after the placing and layout calls above, so nothing those calls trigger can reach
  // onSpeed() or onStep().
  replayControl_->speedCallback = [this](UIReplayControl*, int32_t index, float position) { onSpeed(index, position); };
  replayControl_->stepCallback = [this](UIReplayControl*, int32_t direction) { onStep(direction); };
  addSubview(replayControl_);
}

// --- sessions -----------------------------------------------------------------------------------

Timeline::EventTree* UIPlaybackView::addDataProvider(IPlaybackDataProvider* provider) {
  timeline_->setNeedsDisplay(false);
  return visualizer_->addProvider(provider);
}

bool UIPlaybackView::removeDataProvider(Timeline::EventTree* handle) {
  timeline_->setNeedsDisplay(false);
  return visualizer_->removeProvider(handle);
}

void UIPlaybackView::removeAllDataProviders() {
  timeline_->setNeedsDisplay(false);
  visualizer_->removeAllProviders();
}

uint32_t UIPlaybackView::providerCount() const { return visualizer_->providerCount(); }

void UIPlaybackView::setProviderHighlighted(Timeline::EventTree* handle, bool highlighted) {
  timeline_->setNeedsDisplay(false);
  visualizer_->setProviderHighlighted(handle, highlighted ? 1 : 0);
}

// --- time and controller ------------------------------------------------------------------------

uint64_t UIPlaybackView::currentTime() const {
  if (!timeline_) return 0;
  return timeline_->timeAxis()->cursorTime();
}

// The time is kept even without a controller or a seek, so that setPlaybackController() with apply
// can use it later. The timeline's cursor moves at once and does not wait for the controller's
// report.
void UIPlaybackView::setCurrentTime(uint64_t time, bool seek, bool centre) {
  currentTime_ = time;
  if (seek && controller_) controller_->seek(time, nullptr);
  timeline_->setCurrentTime(time, -1);
  if (centre) timeline_->ensureCursorVisible(true);
}

void UIPlaybackView::setPlaybackController(IPlaybackControllerDelegate* controller, bool apply) {
  if (controller == controller_) return;
  controller_ = controller;
  if (apply && controller_) {
    // The speed goes first because a controller may treat a seek by its speed:
    // SingleViewPlaybackController waits for the video's arrival only at normal or zero speed.
    controller_->setPlaybackSpeed(fast_ != 0, speedPosition_);
    controller_->seek(currentTime_, nullptr);
  }
  // A pause shown for the previous controller must not stay; the new one reports its own state.
  timeline_->setPaused(false);
}

// Sets the speed from the program's side. With notify the controller is told directly, and the
// flag is handed on to the replay control as well. Index 0 of the control stands for fast and 1
// for the other range, the same mapping that onSpeed() reads.
void UIPlaybackView::setReplaySpeedPosition(bool fast, float position, bool notify) {
  speedPosition_ = position;
  fast_ = fast ? 1 : 0;
  if (notify && controller_) controller_->setPlaybackSpeed(fast, position);
  replayControl_->setSpeedPosition(position, notify);
  replayControl_->setSpeedIndex(fast ? 0 : 1, notify);
}

void UIPlaybackView::setPlayButtonColor(const UIColor& color) { replayControl_->setPlayButtonColor(color); }

void UIPlaybackView::onSpeed(int32_t index, float position) {
  speedPosition_ = position;
  fast_ = index == 0 ? 1 : 0;
  if (controller_) controller_->setPlaybackSpeed(fast_ != 0, position);
  // Position 0 of the range that is not fast leaves the timeline's following as it is; a fast
  // speed or another position suspends it.
  if (fast_ != 0 || position != 0.0f) timeline_->suspendFollowing(0.0f);
}

void UIPlaybackView::onStep(int32_t direction) {
  if (controller_) controller_->stepFrame(direction);
}

// Shows the whole extent of the events. The slider's pointer is cancelled and following suspended
// before the zoom, so that neither works against the new range.
void UIPlaybackView::fitToRecordings() {
  if (zoomSlider_) zoomSlider_->onPointerCancel(nullptr, 0);
  timeline_->suspendFollowing(-1.0f);
  visualizer_->zoomToAllEvents(true);
}

// --- timeline delegate --------------------------------------------------------------------------

void UIPlaybackView::timelineDidSelectTime(UITimeline* timeline, uint64_t time) {
  // Without a controller the selection is dropped, and currentTime_ keeps the earlier request.
  if (!controller_) return;
  PlaybackSeekOptions options{nullptr, PlaybackSeekOptions::Bit_Milliseconds | PlaybackSeekOptions::Bit_Extra};
  // A scale of half kTicksPerSecond gives 0.5 and keeps the millisecond bit; a scale equal to it
  // gives 1.0 and clears it. Without a timeline both bits stay set.
  if (timeline && !(timeline->timeScale() / static_cast<double>(kTicksPerSecond) < 1.0))
    options.bits &= static_cast<uint16_t>(~PlaybackSeekOptions::Bit_Milliseconds);
  currentTime_ = time;
  controller_->seek(time, &options);
}

void UIPlaybackView::timelineDidRequestSeek(UITimeline*, const EventRegion& request) {
  if (!controller_) return;
  const ZoomRegion region{request.centreX, request.centreY, request.width, request.height};
  // The options point to the local region, which lives only until this method returns, so a
  // controller that needs it longer must copy it. While the speed is fast the millisecond bit is
  // left out.
  const PlaybackSeekOptions options{
      &region, static_cast<uint16_t>(fast_ != 0 ? PlaybackSeekOptions::Bit_Extra
                                                : PlaybackSeekOptions::Bit_Milliseconds | PlaybackSeekOptions::Bit_Extra)};
  currentTime_ = request.start;
  controller_->seek(request.start, &options);
}

void UIPlaybackView::timelineZoomChanged(UITimeline*, uint64_t span) {
  if (zoomSlider_) zoomSlider_->setZoom(span);
}

// Every change of the range, not only a pure zoom: the first frame, an animated fit and a resize
// move the range and change its span at once, and the slider would go on showing the span before.
void UIPlaybackView::timelineVisibleRangeChanged(UITimeline*, uint64_t start, uint64_t end) {
  // An empty or reversed range is ignored; the unsigned difference would otherwise wrap to a huge
  // span.
  if (zoomSlider_ && end > start) zoomSlider_->setZoom(end - start);
}

void UIPlaybackView::timelineSelectionChanged(UITimeline*, uint64_t start, uint64_t end) {
  // Both ends are cut down to whole seconds, so a selection from 10.9 s to 20.9 s is reported as
  // 10 to 20.
  if (selectionCallback) selectionCallback(start / kTicksPerSecond, static_cast<uint32_t>(end / kTicksPerSecond));
}

// --- controller reports -------------------------------------------------------------------------

void UIPlaybackView::playbackTimeChanged(IPlaybackController*, uint64_t time) { timeline_->setCurrentTime(time, -1); }

// With SingleViewPlaybackController this also pauses the timeline while a seek is under way, until
// the video arrives.
void UIPlaybackView::playbackStateChanged(IPlaybackController*, bool playing) { timeline_->setPaused(!playing); }

}  // namespace app
