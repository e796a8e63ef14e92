/*
 * Swaps the contents of one bar between live controls and a playback view for this pane alone,
 * sliding one panel out as the other slides in. activate puts the bar into the accessory slot and
 * notes the video view; attachSession adds the session to the playback view. setDisplayState and
 * setSynchronized both lead to showPanels, whose end steps read synchronized_ again. "Instant
 * playback" and "Sync" act on the session and the common playback controller, not on the bar
 * itself.
 */
#include "app/video/ui_video_control_mode_focused.h"

#include "app/help_text.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/i_playback_controller.h"
#include "app/video/i_playback_controller_delegate.h"
#include "app/video/i_playback_controller_view_delegate.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_control_mode_context.h"
#include "app/video/ui_video_control_replay_panel.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "app/video/video_texts.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/profiler_hook.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "timeline/timeline_engine.h"
#include "ui/toggle_button.h"
#include "video/device/device.h"

namespace app {

namespace {

constexpr uint32_t PERMISSION_PLAYBACK = 4;
constexpr UISize BAR_SIZE{400, 60};

}  // namespace

UIVideoControlModeFocused::UIVideoControlModeFocused(AppServices* services, UIVideoControl* pane,
                                                     IVideoSessionMultiViewContext* workspace)
    : UIVideoControlModePlain(services, pane), workspaceContext_(workspace) {
  sys::ProfileZone zone("UIVideoControlModeFocused::UIVideoControlModeFocused");
  bar_ = std::make_shared<UIView>(UIPoint{0, 0}, BAR_SIZE);
  UIColor background;
  UIStyle::colorWithAlpha(&background, 18, 0.8f);
  bar_->setBackgroundColor(background);
  bar_->setClipsToBounds(true);
  bar_->setAutoresizingMask(5);

  // Both panels start just outside the bar and without a parent: the live panel's right edge is at
  // -282 + 282 = 0, the replay panel's left edge at the bar's width, 400. showPanels adds a panel
  // to the bar when its turn comes.
  livePanel_ = std::make_shared<UIVideoControlLivePanel>(services, UIPoint{-282, 0}, UISize{282, 60}, 118);
  livePanel_->setAutoresizingMask(15);
  livePanel_->ptzToggledCallback_ = [this](bool on) {
    if (!ptzVideoView_) return;
    ptzVideoView_->enablePtzState(on);
    // Refused on a dewarped picture: the toggle shows the layers as they stand.
    if (on && !ptzVideoView_->isPtzStateEnabled()) livePanel_->stopPtz();
  };

  replayPanel_ = std::make_shared<UIVideoControlReplayPanel>(services, UIPoint{400, 0}, UISize{400, 60});
  replayPanel_->setAutoresizingMask(15);
  replayPanel_->syncHandler_ = [this](UIVideoControlReplayPanel*) { rejoinWorkspace(); };

  instantPlaybackButton_ = std::make_shared<UIButton>(videoText(VT_InstantPlayback), UIPoint{286, 4},
                                                      UISize{110, 52}, 0);
  instantPlaybackButton_->setTitleWordWrap(true);
  instantPlaybackButton_->setToolTipProvider(helpText(VT_InstantPlaybackTitle, VT_InstantPlaybackHelp));
  instantPlaybackButton_->setDrawFlags(UIView::DRF_Opaque, true, 0);
  instantPlaybackButton_->setAutoresizingMask(6);
  UIStyle::styleButton(instantPlaybackButton_.get(), 0, 1);
  instantPlaybackButton_->onClick = [this](UIButton*, const UIEvent&) { startInstantPlayback(); };
  bar_->addSubview(instantPlaybackButton_);
}

UIVideoControlModeFocused::~UIVideoControlModeFocused() {
  // The slides capture this and bare pointers to the bar and the button, so they are stopped while
  // the members still exist. The callbacks are cleared because the views are shared: a holder of
  // the bar or a panel may keep it beyond this object.
  UIAnimation::manager()->stopAnimationsOf(this);
  instantPlaybackButton_->onClick = {};
  replayPanel_->syncHandler_ = nullptr;
  livePanel_->ptzToggledCallback_ = {};
}

void UIVideoControlModeFocused::activate(UIVideoControlModeContext* context) {
  UIVideoControlModePlain::activate(context);
  // The plain activate empties the accessory slot, so the bar has to go in after it.
  context->setAccessoryView(bar_);
  ptzVideoView_ = context->videoView();
  if (IPlaybackController* controller = context->playbackController()) {
    // If the controller is no IPlaybackControllerDelegate, the cast gives null and the playback
    // view is handed that. The controller in turn gets a bare pointer to the playback view, which
    // deactivate takes back.
    replayPanel_->playbackView()->setPlaybackController(dynamic_cast<IPlaybackControllerDelegate*>(controller), false);
    controller->setViewDelegate(replayPanel_->playbackView().get());
  }
  // The live panel must come in without a video view; setDisplayState(0) hands it one later and
  // deactivate makes it forget it.
  FATAL_ASSERT(livePanel_->videoView() == NULL);
}

void UIVideoControlModeFocused::deactivate(UIVideoControlModeContext* context) {
  UIVideoControlModePlain::deactivate(context);
  replayPanel_->playbackView()->setPlaybackController(nullptr, false);
  if (IPlaybackController* controller = context->playbackController()) controller->setViewDelegate(nullptr);
  livePanel_->forgetVideoView();
  context->setPanelView({}, false);
  context->setAccessoryView({});
  if (UIVideoView* view = context->videoView()) view->presetListCallback_ = {};
  // The plain deactivate has already cleared videoView_, so PTZ is switched off through this
  // mode's own pointer before that is cleared too.
  if (ptzVideoView_) ptzVideoView_->enablePtzState(false);
  ptzVideoView_ = nullptr;
}

void UIVideoControlModeFocused::attachSession(VideoSessionController* session) {
  session_ = focusedSession_ = session;
  const std::shared_ptr<UIPlaybackView>& playback = replayPanel_->playbackView();
  // A session attached over another must not leave the earlier entry on the playback view. With a
  // null session nothing is added and the handle becomes null.
  if (replayPanel_->providerHandle()) playback->removeDataProvider(replayPanel_->providerHandle());
  replayPanel_->setProviderHandle(session ? playback->addDataProvider(session) : nullptr);
  // The panel's camera is the session's once its live state arrives, never a camera shown before.
  livePanel_->setVideo(nullptr, nullptr);
  livePanel_->talkButton()->setHidden(true);
  livePanel_->alarmToggle()->setHidden(true);
  livePanel_->ptzToggle()->setHidden(true);
  livePanel_->presetBar().setVisible(false, false);
}

void UIVideoControlModeFocused::detachSession(VideoSessionController*) {
  session_ = nullptr;
  livePanel_->ptzToggle()->setChecked(false, false);
  livePanel_->setVideo(nullptr, nullptr);
  if (replayPanel_->providerHandle()) replayPanel_->playbackView()->removeDataProvider(replayPanel_->providerHandle());
  replayPanel_->setProviderHandle(nullptr);
  focusedSession_ = nullptr;
}

void UIVideoControlModeFocused::setDisplayState(uint32_t state) {
  UIVideoControlModePlain::setDisplayState(state);
  // State 0 counts as live. This step gives the live panel its device and video view, so it brings
  // both only after attachSession and activate.
  if (state == 0) livePanel_->setVideo(focusedSession_ ? focusedSession_->source().device : nullptr, ptzVideoView_);
  // PTZ steers the live camera: away from the live picture (a recording) a drag must not move it.
  if (state != 0) livePanel_->stopPtz();
  // State 2 leaves the bar as it stands, though PTZ has been stopped above.
  if (state == 2) return;
  showPanels(synchronized_, state == 0);
}

void UIVideoControlModeFocused::setSynchronized(bool synchronized) {
  // synchronized_ starts as true, so a first call with true does nothing; the live panel then
  // first enters the bar through setDisplayState.
  if (synchronized == synchronized_) return;
  synchronized_ = synchronized;
  showPanels(synchronized, !session_ || session_->connectionState() == 0);
  UIPlaybackView* playback = replayPanel_->playbackView().get();
  playback->setProviderHighlighted(replayPanel_->providerHandle(), !synchronized);
  UIColor color;
  UIStyle::colorWithAlpha(&color, synchronized ? 1 : 22, 1.0f);
  playback->setPlayButtonColor(color);
}

// Starts the slide to the live panel or to the replay panel. An end step tidies up only if
// synchronized_ still names its direction. The bar ignores input meanwhile; when a slide is
// overtaken, the end of the later one turns input on again.
void UIVideoControlModeFocused::showPanels(bool synchronized, bool live) {
  UIView* bar = bar_.get();
  UIView* button = instantPlaybackButton_.get();
  std::weak_ptr<UIView> weakLive = livePanel_;
  std::weak_ptr<UIView> weakReplay = replayPanel_;
  if (synchronized) {
    UIAnimation::animate(
        UIAnimation::manager(), PANEL_SECONDS,
        [this, bar, button, live](UIAnimationController* controller) {
          button->setAlpha(1);
          bar->setUserInteraction(UIView::UI_Ignore);
          // With a bar 400 wide the replay panel goes to x = 400, where the bar clips it, while
          // the live panel goes to 0. Away from the live picture the live panel takes the same
          // place with alpha 0.
          replayPanel_->setPosition({bar->getSize()->width, 0});
          livePanel_->setSize(*bar->getSize());
          if (livePanel_->getParentView() != bar) bar->addSubview(livePanel_);
          if (controller) controller->setBeginFraction(0.2f);
          livePanel_->setPosition({0, 0});
          livePanel_->setAlpha(live ? 1.0f : 0.0f);
        },
        // A slide the other way begun meanwhile takes the values over and ends this one: its
        // panel stays.
        [this, bar, button, weakReplay](uint32_t, UIAnimationController*) {
          if (!synchronized_) return;
          button->setHidden(false);
          if (auto replay = weakReplay.lock()) replay->removeFromParent(false);
          bar->setUserInteraction(UIView::UI_Self);
        },
        UIEasing::cubicInOut, 10, this);
  } else {
    UIAnimation::animate(
        UIAnimation::manager(), PANEL_SECONDS,
        [this, bar, button](UIAnimationController* controller) {
          button->setAlpha(0);
          // The mirror of the other branch: a live panel 400 wide goes to x = -400 and the replay
          // panel comes to 0.
          livePanel_->setPosition({-livePanel_->getSize()->width, 0});
          replayPanel_->setSize(*bar->getSize());
          if (replayPanel_->getParentView() != bar) bar->addSubview(replayPanel_);
          if (controller) controller->setBeginFraction(0.2f);
          bar->setUserInteraction(UIView::UI_Ignore);
          replayPanel_->setPosition({0, 0});
        },
        [this, bar, button, weakLive](uint32_t, UIAnimationController*) {
          if (synchronized_) return;
          button->setHidden(true);
          if (auto panel = weakLive.lock()) panel->removeFromParent(false);
          bar->setUserInteraction(UIView::UI_Self);
        },
        UIEasing::cubicInOut, 10, this);
  }
}

void UIVideoControlModeFocused::startInstantPlayback() {
  if (!session_) return;
  video::Device* device = session_->source().device;
  // A missing device gets the same access denied alert as a missing permission, and nothing has
  // been changed by then.
  if (!device || !device->hasPermissions(PERMISSION_PLAYBACK)) {
    auto alert = std::make_shared<UIAlertDialog>(UIAlertDialog::AK_AccessDenied, DDB_OK, DDB_OK, nullptr);
    alert->show(nullptr);
    return;
  }
  // The pane leaves the common playback before its own stream mode changes. The bar is not moved
  // here; that happens when setSynchronized is called.
  if (MultiViewPlaybackController* common = workspaceContext_ ? workspaceContext_->getMultiViewPlaybackController() : nullptr) {
    common->setSessionSynchronized(session_, false);
  }
  // In a connection state other than 0 the session keeps its stream mode and the replay speed
  // stays as set.
  if (session_->connectionState() == 0) {
    setReplaySpeed(true, 0.0f);
    session_->setStreamMode(1, nullptr);
  }
}

void UIVideoControlModeFocused::rejoinWorkspace() {
  if (!session_ || !workspaceContext_) return;
  if (MultiViewPlaybackController* common = workspaceContext_->getMultiViewPlaybackController()) {
    common->setSessionSynchronized(session_, true);
  }
  // The workspace's mode is taken over even when there is no common controller to tell.
  session_->setStreamMode(workspaceContext_->getMode(), nullptr);
}

void UIVideoControlModeFocused::syncToWorkspacePlayback(const void*, uint32_t) { rejoinWorkspace(); }

void UIVideoControlModeFocused::setReplaySpeed(bool continuous, float position) {
  replayPanel_->playbackView()->setReplaySpeedPosition(continuous, position, false);
}

void UIVideoControlModeFocused::centerTimeline(const uint64_t&) {
  const std::shared_ptr<UITimeline>& timeline = replayPanel_->playbackView()->timeline();
  if (!timeline) return;
  // The time passed in is not used; the timeline is centred on its own cursor.
  timeline->engine()->centerOnCursor(1, false);
  timeline->suspendFollowing(0.0f);
}

}  // namespace app
