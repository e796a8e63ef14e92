/*
 * Runs one video pane: a video view under an overlay with title bar, notice and mode panels. A
 * session is attached to the pane and then to the current mode; the modes put their views into the
 * pane through the context. setMode() chooses the presentation, setDisplayState() passes on
 * whether playback is shown, and setSynchronized() decides whether the pane's own date field
 * appears. Video events arrive through the view delegate calls and are handed to the modes. Views
 * fade in and out, so completions hold them weakly and the destructor stops running animations.
 */
#include "app/video/ui_video_control.h"

#include <algorithm>
#include <cmath>

#include "app/help_text.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/video/camera_key.h"
#include "app/video/i_playback_controller.h"
#include "app/video/multi_view_playback_controller.h"
#include "app/video/playback_notice.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_control_mode_focused.h"
#include "app/video/ui_video_control_mode_plain.h"
#include "app/video/ui_video_view_control_condensed.h"
#include "app/video/video_session_controller.h"
#include "app/video/video_texts.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/format_wide.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/toggle_button.h"
#include "ui/utils/ui_delayed_toggle.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/session/stream_mode.h"
#include "video/session/video_status_event.h"

namespace app {

namespace {

constexpr float BUTTON_WIDTH = 34.0f;
constexpr float NOTICE_HIDE_SECONDS = 1.0f;
constexpr size_t NOTICE_UNITS = 64;
constexpr float ZERO_INSETS[4] = {0, 0, 0, 0};

const char16_t* glyph(uint32_t icon) { return iconGlyph(static_cast<EIcon>(icon)); }

UIColor palette(int32_t id, float alphaFactor = 1.0f) {
  UIColor c;
  UIStyle::color(&c, id);
  c.a *= alphaFactor;
  return c;
}

// Falls back to 1 without a view manager, so callers can divide by the result.
float windowScale() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getWindowScale() : 1.0f;
}

}  // namespace

// ---- context ----

UIVideoControl::Context::~Context() { UIAnimation::manager()->stopAnimationsOf(this); }

UIVideoView* UIVideoControl::Context::videoView() { return pane_->videoView_.get(); }

IPlaybackController* UIVideoControl::Context::playbackController() { return pane_->playbackController_; }

// Swaps the view beside the title. The new view joins the overlay fully transparent, both fade
// together, and the old one leaves the overlay only when the fade has ended. With force and the
// same view nothing is swapped, but the title labels are laid out again, which callers use after a
// change of text or state.
void UIVideoControl::Context::setPanelView(const std::shared_ptr<UIView>& view, bool force) {
  UIVideoControl* pane = pane_;
  std::shared_ptr<UIView> old = pane->panelView_;
  if (view == old && !force) return;
  pane->panelView_ = view;
  const bool added = view && view != old;
  if (added) {
    view->setAlpha(0);
    pane->overlayView_->addSubview(view);
  }
  std::weak_ptr<UIView> weakOld = old;
  std::weak_ptr<UIView> weakPane = pane->weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025(),
      [pane, old, view, added](UIAnimationController* controller) {
        // The old view's alpha is set before the begin fraction, and the new view's alpha after
        // it; keep this order when changing the block.
        if (old && old != view) {
          old->setAlpha(0);
          if (!view && controller) controller->setBeginFraction(0.3f);
        }
        pane->layoutTitleLabels();
        if (added) {
          if (controller) controller->setBeginFraction(0.3f);
          view->setAlpha(1);
        }
      },
      [weakOld, weakPane, view](uint32_t, UIAnimationController*) {
        std::shared_ptr<UIView> o = weakOld.lock();
        if (!o || o == view) return;
        // A later call may have put it back (the mode left and taken up again within the fade).
        std::shared_ptr<UIView> p = weakPane.lock();
        if (p && static_cast<UIVideoControl*>(p.get())->panelView_ == o) return;
        o->removeFromParent(false);
      },
      UIEasing::cubicIn, 10, this);
}

// Slides a view in at the lower edge and the previous one out. In a pane 300 high, a view 40 high
// starts at 300, just below the edge, and ends at 259, one unit above it. A null view only moves
// the old one out.
void UIVideoControl::Context::setAccessoryView(const std::shared_ptr<UIView>& view) {
  UIVideoControl* pane = pane_;
  std::shared_ptr<UIView> old = pane->accessoryView_;
  if (view == old) return;
  const UISize& size = *pane->getSize();
  if (view) {
    view->setAlpha(0);
    view->setPosition({1, size.height});
    view->setSize({size.width - 2, view->getSize()->height});
  }
  std::weak_ptr<UIView> weakOld = old;
  // Empty while the pane is being destroyed: its modes leave their slots on the way out.
  std::weak_ptr<UIView> weakPane = pane->weak_from_this();
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025(),
      [pane, view, weakOld, size](UIAnimationController*) {
        // Clipping hides the parts that are below the pane's edge during the slide; the completion
        // turns it off again.
        pane->setClipsToBounds(true);
        if (view) {
          view->setAlpha(1);
          view->setPosition({1, size.height - view->getSize()->height - 1});
          pane->overlayView_->addSubview(view);
        }
        if (std::shared_ptr<UIView> o = weakOld.lock()) {
          o->setPosition({0, size.height});
          o->setAlpha(0);
        }
      },
      [weakOld, weakPane, view](uint32_t, UIAnimationController*) {
        std::shared_ptr<UIView> o = weakOld.lock();
        if (o && o != view) o->removeFromParent(false);
        if (std::shared_ptr<UIView> p = weakPane.lock()) p->setClipsToBounds(false);
      },
      UIEasing::cubicIn, 10, this);
  // From here on layoutSubviews() places the new view, and the old one is left to its animation.
  pane->accessoryView_ = view;
}

// ---- construction ----

UIVideoControl::UIVideoControl(AppServices* services, IVideoSessionMultiViewContext* workspaceContext,
                               UIPoint origin, UISize size, bool plainOnly)
    : UIView(origin, size), services_(services), workspaceContext_(workspaceContext) {
  // The overlay is added to the pane after the video view, so titles, notices and panels lie above
  // the video. Positions are computed from the initial size; the autoresizing masks and
  // layoutSubviews() take over later.
  sys::ProfileZone zone("UIVideoControl::UIVideoControl");
  const float w = size.width;
  const float h = size.height;
  overlayView_ = std::make_shared<UIView>(UIPoint{0, 0}, size);
  overlayView_->setAutoresizingMask(15);
  titleBar_ = std::make_shared<UIView>(UIPoint{1, 1}, UISize{w - 2, TITLE_HEIGHT});
  titleBar_->setAutoresizingMask(3);

  videoView_ = std::make_shared<UIVideoView>(services, UIPoint{0, 0}, size);
  videoView_->setBackgroundColor(UIColor{0, 0, 0, 0});
  videoView_->setViewDelegate(this);
  // The tap is passed on only while a session with a device is attached, since the receiver gets
  // the device along with the object's id.
  videoView_->vcaObjectCallback_ = [this](uint8_t id) {
    video::Device* device = sessionDevice();
    if (device && vcaObjectTappedCallback_) vcaObjectTappedCallback_(device, id);
  };
  addSubview(videoView_);

  // Centred in the pane, for example at 225 in a width of 600. It starts hidden and transparent;
  // setSynchronized() brings it in when the pane runs on its own time.
  dateTimeField_ = std::make_shared<UIDateTimeField>(UIPoint{(w - 150) / 2, 0}, UISize{150, TITLE_HEIGHT}, false);
  dateTimeField_->setAutoresizingMask(39);
  dateTimeField_->setTitleVerticalAlignment(1);
  dateTimeField_->setTitleAlignment(2);
  dateTimeField_->setTitleStyle(palette(22), 2, 0, UBS_All);
  dateTimeField_->setHidden(true);
  dateTimeField_->setAlpha(0);
  dateTimeField_->setUserInteraction(UI_Ignore);
  titleBar_->addSubview(dateTimeField_);

  titleLabel_ = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{w - 78, TITLE_HEIGHT}, u"");
  titleLabel_->setAutoresizingMask(5);
  titleLabel_->setTextAlignment(2);
  titleLabel_->setFont(1, 0);
  titleLabel_->setCacheMode(0);
  titleBar_->addSubview(titleLabel_);
  // Takes the same rectangle as the title and stays transparent until a stream mode event reports
  // transcoding.
  transcodingLabel_ =
      std::make_shared<UILabel>(UIPoint{0, 0}, UISize{w - 78, TITLE_HEIGHT}, videoText(VT_DynamicTranscoding));
  transcodingLabel_->setAutoresizingMask(5);
  transcodingLabel_->setTextAlignment(1);
  transcodingLabel_->setFont(2, 0);
  transcodingLabel_->setAlpha(0);
  transcodingLabel_->setCacheMode(0);
  titleBar_->addSubview(transcodingLabel_);

  noticeLabel_ = std::make_shared<UILabel>(UIPoint{1, TITLE_HEIGHT}, UISize{w - 2, NOTICE_HEIGHT}, u"");
  noticeLabel_->setAutoresizingMask(3);
  noticeLabel_->setTextAlignment(2);
  noticeLabel_->setVerticalAlignment(2);
  noticeLabel_->setFont(1, 12.0f);
  // Added to the overlay before the title bar, so the label slides out from behind the bar when a
  // notice is shown.
  overlayView_->addSubview(noticeLabel_);
  noticeActivity_ = std::make_shared<UIActivityIndicatorView>(UIPoint{88, 21}, UISize{w - 176, 3},
                                                              UIActivityIndicatorView::AS_Horizontal);
  noticeActivity_->setAutoresizingMask(3);
  noticeLabel_->addSubview(noticeActivity_);
  noticeToggle_ = std::make_unique<UIDelayedToggle>(0.2f, UIEasing::cubicInOut);
  // The toggle's callbacks keep this plain pointer, so the destructor empties them before the
  // label can go.
  UILabel* notice = noticeLabel_.get();
  noticeToggle_->onHidden = [notice] {
    notice->setPosition({1, TITLE_HEIGHT - NOTICE_HEIGHT});
    notice->setAlpha(0);
  };
  noticeToggle_->onShown = [notice] {
    notice->setPosition({1, TITLE_HEIGHT});
    notice->setAlpha(1);
  };
  // Called directly once to put the label into its hidden place without an animation.
  noticeToggle_->onHidden();

  // A plain pane gets no close, full-screen or map button and no condensed mode. Those members
  // stay null, which is why the other methods test them before use.
  if (plainOnly) {
    mainMode_ = std::make_unique<UIVideoControlModePlain>(services, this);
  } else {
    // The bar is w - 2 wide and the button 34, so a position of w - 36 puts it flush with the
    // bar's right end. The full-screen and map buttons follow to its left.
    closeButton_ = std::make_shared<UIButton>(glyph(91), UIPoint{w - 36, 0}, UISize{BUTTON_WIDTH, TITLE_HEIGHT}, 0);
    fullScreenButton_ =
        std::make_shared<UIButton>(glyph(92), UIPoint{w - 76, 0}, UISize{BUTTON_WIDTH, TITLE_HEIGHT}, 0);
    fullScreenButton_->setToolTipProvider(helpText(0, VT_FullScreenHelp));
    for (UIButton* b : {closeButton_.get(), fullScreenButton_.get()}) {
      b->setAutoresizingMask(6);
      UIStyle::styleButton(b, 1, 9);
      titleBar_->addSubview(b->shared_from_this());
    }
    closeButton_->onClick = [this](UIButton*, const UIEvent&) { closeClicked(); };
    fullScreenButton_->onClick = [this](UIButton*, const UIEvent&) { setExpanded(!expanded_, true); };
    mapFlyout_ = std::make_shared<UIFlyout>(UIPoint{0, 0}, UISize{100, 100});
    mapMenu_ = std::make_shared<UIModalFlyout>(mapFlyout_);
    mapFlyout_->itemChosenCallback_ = [this](UIFlyout* flyout, const std::shared_ptr<UIView>& item) {
      if (item && showOnMapCallback_) {
        VideoSourceInfo info{};
        videoView_->getVideoInfo(&info);
        // The tag is the map's index in the list that showMapMenu() collected.
        showOnMapCallback_(info, static_cast<int32_t>(item->getTag()));
      }
      if (flyout->dismissRequestCallback_) flyout->dismissRequestCallback_(flyout);
      return false;
    };
    mapButton_ = std::make_shared<UIButton>(glyph(85), UIPoint{w - 111, 0}, UISize{BUTTON_WIDTH, TITLE_HEIGHT}, 0);
    mapButton_->setToolTipProvider(helpText(0, VT_MapButtonHelp));
    mapButton_->setAutoresizingMask(6);
    UIStyle::styleButton(mapButton_.get(), 1, 9);
    mapButton_->setHidden(true);
    mapButton_->onClick = [this](UIButton*, const UIEvent&) { showMapMenu(); };
    titleBar_->addSubview(mapButton_);
    mainMode_ = std::make_unique<UIVideoControlModeFocused>(services, this, workspaceContext);
    condensedMode_ = std::make_unique<UIVideoViewControlCondensed>();
  }

  // Needs the title, transcoding and notice labels to exist, as it sets their colours without
  // testing them.
  applyTheme();
  overlayView_->addSubview(titleBar_);
  addSubview(overlayView_);
  (void)h;
}

// Takes the pane down while its views still exist. The current mode leaves first, because it works
// on the pane through the context; then the modes, the notice toggle and the session go, and the
// callbacks that captured this pane are emptied before its animations are stopped.
UIVideoControl::~UIVideoControl() {
  if (currentMode_) {
    currentMode_->deactivate(&context_);
    currentMode_->detachSession(sessionCtrl_);
    currentMode_ = nullptr;
  }
  if (accessoryView_) {
    accessoryView_->setPosition({0, getSize()->height - accessoryView_->getSize()->height});
    accessoryView_->setSize({getSize()->width, accessoryView_->getSize()->height});
  }
  if (closeButton_) closeButton_->setHidden(true);
  if (fullScreenButton_) fullScreenButton_->setHidden(true);
  titleLabel_->setHidden(true);
  // With both modes gone, detachSession() below cannot activate the condensed mode again.
  mainMode_.reset();
  condensedMode_.reset();
  // A running notice animation must end before its callbacks are emptied and the toggle is
  // destroyed.
  UIAnimation::manager()->stopAnimationsOf(noticeToggle_.get());
  noticeToggle_->onHidden = {};
  noticeToggle_->onShown = {};
  noticeToggle_.reset();
  // Bit 0 is not set in 2, so the pane does not try to remove itself from its parent while being
  // destroyed.
  detachSession(2);
  for (UIButton* b : {closeButton_.get(), fullScreenButton_.get(), mapButton_.get()}) {
    if (b) b->onClick = {};
  }
  if (mapFlyout_) mapFlyout_->itemChosenCallback_ = {};
  videoView_->setViewDelegate(nullptr);
  videoView_->vcaObjectCallback_ = {};
  UIAnimation::manager()->stopAnimationsOf(this);
}

// ---- session ----

video::Device* UIVideoControl::sessionDevice() const { return sessionCtrl_ ? sessionCtrl_->source().device : nullptr; }

// True only while the workspace's common controller drives this session. A pane without a session
// or a workspace, or one under its own controller, does not follow.
bool UIVideoControl::followsWorkspace() const {
  if (!sessionCtrl_ || !workspaceContext_) return false;
  MultiViewPlaybackController* common = workspaceContext_->getMultiViewPlaybackController();
  return common && sessionCtrl_->isControlledBy(common);
}

UIVideoControlLivePanel* UIVideoControl::livePanel() const { return mainMode_ ? mainMode_->livePanel() : nullptr; }

video::VideoViewControl* UIVideoControl::viewInstanceHolder() const {
  FATAL_ASSERT(videoView_);
  return videoView_->viewControl();
}

// Gives the pane its session. The session is set before the mode, so that switchMode() can attach
// it to the mode it activates, and the display state comes last because it goes to the current
// mode.
void UIVideoControl::attachSession(VideoSessionController* session, IPlaybackController* playbackController) {
  playbackController_ = playbackController;
  // Cleared first because setSessionController() accepts a new session only when none is set.
  sessionCtrl_ = nullptr;
  setSessionController(session);
  setMode(condensedMode_ ? P_Condensed : P_Main, false);
  setDisplayState(2);
}

// A null or already attached session is ignored. Another session while one is attached is a fatal
// error, so the earlier one has to be detached first.
void UIVideoControl::setSessionController(VideoSessionController* session) {
  if (!session || session == sessionCtrl_) return;
  FATAL_ASSERT(!sessionCtrl_);
  sessionCtrl_ = session;
  sessionCtrl_->playbackNoticeCallback_ = [this](VideoSessionController*, const PlaybackNotice& notice) {
    showPlaybackNotice(notice);
  };
  if (currentMode_) currentMode_->attachSession(session);
  if (video::Device* device = sessionDevice()) titleLabel_->setText(device->getName());
}

void UIVideoControl::cancelLiveRecording() {
  // Only the live recording this pane's panel started stops with the pane; another pane's
  // recording and every export of the camera's recordings go on.
  if (UIVideoControlLivePanel* panel = livePanel()) panel->cancelOwnLiveRecording();
}

// Ends the pane's use of its session and, with bit 0 of flags set, takes the pane out of its
// parent unless it is to stay there. Without a session only that last step is done. The local
// reference keeps the pane alive while the owner's callback runs.
void UIVideoControl::detachSession(uint32_t flags) {
  std::shared_ptr<UIView> keep = weak_from_this().lock();
  if (VideoSessionController* session = sessionCtrl_) {
    cancelLiveRecording();
    if (currentMode_) currentMode_->detachSession(session);
    if (condensedMode_) {
      // Returns the pane to its condensed look for the next session; a plain pane has no such mode
      // and keeps its main one.
      switchMode(condensedMode_.get(), true);
      presentation_ = P_Condensed;
    }
    session->playbackNoticeCallback_ = {};
    // The owner ends the session and its playback controller; what its callback does to the pane
    // meanwhile (a full-screen pane put back and focused) must not take them up again.
    sessionCtrl_ = nullptr;
    playbackController_ = nullptr;
    if (sessionDetachedCallback_) sessionDetachedCallback_(this, session);
  }
  if ((flags & 1) && !staysInParent_) removeFromParent(false);
}

void UIVideoControl::sessionSourceChanged() {
  if (UIVideoControlLivePanel* panel = livePanel()) panel->setVideo(nullptr, nullptr);
}

void UIVideoControl::resetDisplay() {
  titleLabel_->setText(u"");
  if (!sessionCtrl_ && mainMode_ && !mainMode_->session()) mainMode_->resetControls();
  // The same view with force set only lays the title labels out again.
  context_.setPanelView(panelView_, true);
}

// ---- presentation ----

void UIVideoControl::setMode(uint32_t presentation, bool force) {
  // Main and fitted share the main mode and differ in how layoutSubviews() sizes the pane. A value
  // that matches none of the three leaves the pane without a mode, which hides its title and
  // buttons. Condensed and fitted need the condensed mode to exist and end in a fatal error on a
  // plain pane.
  if (presentation == presentation_ && !force) return;
  IUIVideoControlMode* mode = nullptr;
  if (presentation == P_Main || presentation == P_Fitted) mode = mainMode_.get();
  if (presentation == P_Condensed) mode = condensedMode_.get();
  if (presentation == P_Condensed || presentation == P_Fitted) {
    FATAL_ASSERT_MSG(condensedMode_, "Video control created only with plain mode");
  }
  switchMode(mode, true);
  presentation_ = presentation;
}

// Replaces the current mode. The old one is deactivated before it loses the session, and the new
// one gets the session before it is activated and then the stored display state. With force the
// same mode goes through the whole cycle again, which setMode() relies on when main and fitted
// alternate.
void UIVideoControl::switchMode(IUIVideoControlMode* mode, bool force) {
  if (mode == currentMode_ && !force) return;
  if (currentMode_) {
    currentMode_->deactivate(&context_);
    currentMode_->detachSession(sessionCtrl_);
  }
  if (mode) {
    if (sessionCtrl_) mode->attachSession(sessionCtrl_);
    mode->activate(&context_);
    if (sessionCtrl_) {
      mode->setDisplayState(displayState_);
      // In playback the new mode must also learn whether the pane follows the workspace.
      if (displayState_ == 1) setSynchronized(followsWorkspace());
    }
  }
  currentMode_ = mode;
  const UISize& size = *getSize();
  if (accessoryView_) {
    accessoryView_->setPosition({0, size.height - accessoryView_->getSize()->height});
    accessoryView_->setSize({size.width, accessoryView_->getSize()->height});
  }
  const bool none = currentMode_ == nullptr;
  if (closeButton_) closeButton_->setHidden(none);
  if (fullScreenButton_) fullScreenButton_->setHidden(none);
  titleLabel_->setHidden(none);
  // The accessory view was put at the bottom over the full width only for now; the layout pass
  // fits it to the video and its border.
  setNeedsLayout(false);
}

void UIVideoControl::setDisplayState(uint32_t state) {
  // A switch to playback stops only this pane's own live recording; no state stops anything
  // else, and "none" (a new or closing pane) stops nothing.
  if (state == 1) cancelLiveRecording();
  if (currentMode_) {
    currentMode_->setDisplayState(state);
    // State 2, which attachSession() sets for a new session, leaves the date field and the modes'
    // synchronisation as they are.
    if (state != 2) setSynchronized(followsWorkspace());
  }
  if (video::Device* device = sessionDevice()) {
    titleLabel_->setText(device->getName());
    context_.setPanelView(panelView_, true);
    if (mapButton_) {
      video::DeviceDetails details{};
      // Preset to the value that is treated below as having no position, so a record that leaves
      // the field untouched keeps the map button hidden.
      details.positionKind = 1;
      const bool gathered = device->getGatheredDetails(details);
      // The location flag follows the position kind in the gathered record.
      mapButtonAllowed_ =
          gathered && details.installationA != 0 && details.positionKind != 1 && !device->hasTypeMismatch();
      mapButton_->setHidden(!mapButtonAllowed_);
    }
  }
  // Notices belong to playback, so changing to another state hides one that is still showing.
  if (state != 1) noticeToggle_->hide(0);
  // Kept so that switchMode() can hand the state to a mode activated later.
  displayState_ = state;
}

// Tells both modes, the main one just once if it is also the current one, and then shows or hides
// the date field. The field and the border appear together when the pane is not synchronised and
// not in the main presentation.
void UIVideoControl::setSynchronized(bool synchronized) {
  if (currentMode_ && currentMode_ != mainMode_.get()) currentMode_->setSynchronized(synchronized);
  if (mainMode_) mainMode_->setSynchronized(synchronized);
  const bool hide = synchronized || presentation_ == P_Main;
  // Where the field is headed: a fade out still running counts as hidden, so that a call the
  // other way within it (Sync, then Instant playback) brings the field back.
  const bool hidden = dateTimeField_->isHidden() || dateTimeField_->getAlpha() == 0.0f;
  // Nothing to do if the field is already where it should be or on its way there; repeated calls
  // do not restart the fade.
  if (hidden == hide) return;
  // Made visible before the fade in, whereas a fade out hides the field only on completion.
  if (!hide) dateTimeField_->setHidden(false);
  std::weak_ptr<UIView> weakField = dateTimeField_;
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025(),
      [this, hide](UIAnimationController*) {
        if (hide) {
          setBorder(0, UIColor{0, 0, 0, 0}, 0);
          dateTimeField_->setAlpha(0);
        } else {
          setBorder(15, palette(22), 1.0f);
          dateTimeField_->setAlpha(1);
        }
        layoutTitleLabels();
      },
      [weakField, hide](uint32_t, UIAnimationController*) {
        if (!hide) return;
        // Not when a later call shows it again.
        std::shared_ptr<UIView> field = weakField.lock();
        if (field && field->getAlpha() == 0.0f) field->setHidden(true);
      },
      UIEasing::cubicInOut, 10, this);
}

// Applies a speed of the workspace, so a pane with its own playback ignores it. The main mode gets
// it even while another mode is shown and therefore has the right speed when it returns.
void UIVideoControl::setReplaySpeed(bool continuous, float position) {
  if (!followsWorkspace()) return;
  if (currentMode_ && currentMode_ != mainMode_.get()) currentMode_->setReplaySpeed(continuous, position);
  if (mainMode_) mainMode_->setReplaySpeed(continuous, position);
}

// The modes are brought into step first; setDisplayState() then passes on the state and checks
// again whether the pane follows the workspace.
void UIVideoControl::syncToWorkspacePlayback(const void* source, uint32_t mode) {
  if (currentMode_ && currentMode_ != mainMode_.get()) currentMode_->syncToWorkspacePlayback(source, mode);
  if (mainMode_) mainMode_->syncToWorkspacePlayback(source, mode);
  setDisplayState(mode);
}

// Takes a point in the pane's coordinates. The left and top edges count as inside and the right
// and bottom ones do not: a view at 0 with a width of 400 contains 399 but not 400.
bool UIVideoControl::hitTestVideoArea(const UIPoint& point) const {
  const UIPoint& origin = *videoView_->getPosition();
  const UISize& size = *videoView_->getSize();
  return point.x >= origin.x && point.x < origin.x + size.width && point.y >= origin.y &&
         point.y < origin.y + size.height;
}

void UIVideoControl::centerTimeline(uint64_t time) {
  if (currentMode_) currentMode_->centerTimeline(time);
}

// Changes the buttons and colours only when the state really changes and the pane has buttons.
// With notify the callback runs even if the state was already the same.
void UIVideoControl::setExpanded(bool expanded, bool notify) {
  if (expanded != expanded_ && closeButton_) {
    closeButton_->setTitle(glyph(expanded ? 93 : 91));
    fullScreenButton_->setHidden(expanded);
    if (mapButton_) mapButton_->setHidden(expanded || !mapButtonAllowed_);
    expanded_ = expanded;
    fullScreenButton_->setNeedsDisplay(false);
    // Must follow the assignment of expanded_, from which applyTheme() picks its colours.
    applyTheme();
  }
  expanded_ = expanded;
  if (notify && expandedChangedCallback_) expandedChangedCallback_(this, expanded);
}

// The button has two meanings: in an expanded pane it goes back to the normal size and reports
// that, otherwise it detaches the session and removes the pane.
void UIVideoControl::closeClicked() {
  if (!expanded_) {
    detachSession(1);
    // Detaching may have released the last reference to the pane, so no member is touched
    // afterwards.
    return;
  }
  closeButton_->setTitle(glyph(91));
  fullScreenButton_->setHidden(false);
  if (mapButton_) mapButton_->setHidden(!mapButtonAllowed_);
  fullScreenButton_->setNeedsDisplay(false);
  expanded_ = false;
  applyTheme();
  if (expandedChangedCallback_) expandedChangedCallback_(this, false);
}

void UIVideoControl::applyTheme() {
  const bool e = expanded_;
  setBackgroundColor(palette(e ? 18 : 20));
  titleBar_->setBackgroundColor(palette(e ? 18 : 20));
  // The texts in the palette's text colour for the bar's background.
  titleLabel_->setTextColor(palette(e ? 0 : 39));
  transcodingLabel_->setTextColor(palette(e ? 0 : 39));
  // The notice keeps 60 percent of the palette colour's alpha, so the video shows through it.
  noticeLabel_->setBackgroundColor(palette(e ? 18 : 20, 0.6f));
  noticeLabel_->setTextColor(palette(e ? 38 : 40));
  if (fullScreenButton_) fullScreenButton_->setNeedsDisplay(false);
  if (panelView_) panelView_->setNeedsDisplay(true);
}

// The point is converted from the pane's coordinates to the button's. Points on the edges count as
// hits, and a hidden or missing button is not hit.
bool UIVideoControl::isPointOnMapButton(const UIPoint& point) const {
  if (!mapButton_ || mapButton_->isHidden()) return false;
  UIPoint local;
  mapButton_->convertPoint(&local, point, this);
  const UISize& size = *mapButton_->getSize();
  return local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height;
}

void UIVideoControl::showMapMenu() {
  std::vector<std::shared_ptr<UILabel>> labels;
  if (collectMapsCallback_) collectMapsCallback_(this, &labels);
  // A menu is needed only for a choice: with no map the callback gets -1, with one map it gets
  // index 0.
  if (labels.size() < 2) {
    VideoSourceInfo info{};
    videoView_->getVideoInfo(&info);
    if (showOnMapCallback_) showOnMapCallback_(info, labels.empty() ? -1 : 0);
    return;
  }
  mapFlyout_->clear();
  for (size_t i = 0; i < labels.size(); ++i) {
    auto entry = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{150, 20}, labels[i]->getText().c_str());
    entry->setFrameInsets(false, ZERO_INSETS);
    // The tag carries the index to the flyout's callback, where it becomes the chosen map.
    entry->setTag(i);
    mapFlyout_->insertItem(entry, ~0u);
    // Sections are added only between entries: three maps give two of them.
    if (i + 1 < labels.size()) mapFlyout_->addSection();
  }
  UIPoint origin;
  mapButton_->convertToWindow(&origin, UIPoint{0, 0});
  const UISize& size = *mapButton_->getSize();
  mapMenu_->present({origin.x, origin.y, origin.x + size.width, origin.y + size.height});
}

// ---- notices ----

void UIVideoControl::showPlaybackNotice(const PlaybackNotice& notice) {
  char16_t text[NOTICE_UNITS];
  bool stays = false;
  switch (notice.kind) {
    case PlaybackNotice::Kind_Playing: {
      const float v = notice.value;
      if (v == 0.0f) {
        utils::snwprintf(text, NOTICE_UNITS, u"%s", glyph(70));
      } else if (std::fabs(v) >= 10.0f) {
        // From 10 up the speed is shown in steps of five, with half a unit added before cutting:
        // 19.6 gives 20.1 / 5, cut to 4 and shown as 20x, while 19 gives 3.9, cut to 3 and shown
        // as 15x.
        utils::snwprintf(text, NOTICE_UNITS, u"%s %dx", glyph(69), static_cast<int>(std::trunc((v + 0.5f) / 5.0f)) * 5);
      } else {
        utils::snwprintf(text, NOTICE_UNITS, u"%s %.1fx", glyph(69), static_cast<double>(v));
      }
      noticeActivity_->stopAnimating();
      noticeLabel_->setText(text);
      break;
    }
    case PlaybackNotice::Kind_NoRecording: {
      static char16_t noRecording[NOTICE_UNITS] = {};
      // The text is composed at the first such notice and reused from the static buffer.
      if (!noRecording[0]) utils::snwprintf(noRecording, NOTICE_UNITS, u"%s %s", glyph(44), videoText(VT_NoRecording));
      noticeActivity_->stopAnimating();
      noticeLabel_->setText(noRecording);
      stays = true;
      break;
    }
    case PlaybackNotice::Kind_Seeking:
    case PlaybackNotice::Kind_Synchronising:
      noticeLabel_->setText(videoText(notice.kind == PlaybackNotice::Kind_Seeking ? VT_Seeking : VT_Synchronizing));
      noticeActivity_->startAnimating();
      // Stays until another notice replaces it or the pane leaves playback, because a seek has no
      // known end.
      stays = true;
      break;
    default:
      break;
  }
  // A time of 0 keeps the notice up; a speed notice gets one second.
  noticeToggle_->show(stays ? 0.0f : NOTICE_HIDE_SECONDS, 0.0f);
}

// ---- video view delegate ----

void UIVideoControl::videoViewAspectChanged(UIVideoView* view, const UISize* size) {
  // Dewarping switched on ends the PTZ layers, as the video view does; the live panel's toggle follows.
  if (UIVideoControlLivePanel* panel = livePanel()) {
    if (view && panel->ptzToggle()->isChecked() && !view->isPtzStateEnabled()) panel->stopPtz();
  }
  // A height of zero would make the division below fail. The stored ratio is width by height, so
  // 1920 by 1080 gives about 1.78.
  if (!keepAspectRatio_ || !size || size->height == 0) return;
  videoAspect_ = size->width / size->height;
  setNeedsLayout(false);
}

void UIVideoControl::videoViewDidReceiveEvent(UIVideoView* view, const video::VideoStatusEvent* event) {
  if (!event) return;
  // Handling the event may lead to callbacks that release the pane; this reference holds it until
  // the method ends.
  std::shared_ptr<UIView> keep = weak_from_this().lock();
  // The event's first value is the display state. It is applied before the event goes to the
  // modes, so they already have the new state.
  if (event->kind == video::VideoStatusEvent::Kind_Connected) setDisplayState(event->get<uint32_t>(0));
  if (event->kind == video::VideoStatusEvent::Kind_StreamMode) {
    const video::StreamMode mode = video::StreamMode::fromStatusRecord(*event);
    const bool transcoded = mode.mode == 4 || mode.mode == 0x8000;
    UIAnimation::animate(
        UIAnimation::manager(), UIStyle::metric025(),
        [this, transcoded](UIAnimationController*) {
          // Both labels share one rectangle, so the title changes its alignment while the
          // transcoding text is visible.
          titleLabel_->setTextAlignment(transcoded ? 0 : 2);
          transcodingLabel_->setAlpha(transcoded ? 1.0f : 0.0f);
        },
        {}, UIEasing::cubicInOut, 10, this);
  }
  if (currentMode_) currentMode_->onVideoEvent(view, event);
  // The main mode also hears events while another mode is shown, so it does not fall behind; the
  // test keeps it from getting one twice.
  if (mainMode_ && currentMode_ != mainMode_.get()) mainMode_->onVideoEvent(view, event);
}

void UIVideoControl::videoViewSettingsChanged(UIVideoView*, bool a, bool b) {
  // Both flags have to be set for the controls to be refreshed.
  if (!a || !b || !mainMode_) return;
  if (mainMode_->modeVideoView()) mainMode_->refreshViewSettings();
  context_.setPanelView(panelView_, true);
}

// ---- layout ----

void UIVideoControl::layoutSubviews(const UILayoutChange& change) {
  // A copy, because setSize() further down changes the pane's size while the old one is still
  // needed.
  const UISize size = *getSize();
  const float W = size.width;
  const float H = size.height;
  // The top of the video area: a panel that reaches lower pushes it down, and a pane with neither
  // panel nor mode gives the video its full height.
  float T = gridEditing_ ? 1.0f : TOP_INSET;
  overlayView_->setAlpha(gridEditing_ ? 0.0f : 1.0f);
  videoView_->setOverlayVisible(!gridEditing_);
  if (panelView_) {
    T = std::max(T, panelView_->getPosition()->y + panelView_->getSize()->height);
  } else if (!currentMode_) {
    T = 0;
  }
  // The border is divided by the window scale to get layout units: a width of 2 at scale 2 takes 1
  // unit on each side.
  const float m = videoView_->borderWidth() / windowScale();
  const float availW = W - 2 * m;
  const float availH = H - T - 2 * m;
  float vw = availW;
  float vh = availH;
  if (videoView_->isDewarpInactive() && keepAspectRatio_ && videoAspect_ > 0) {
    // Fits the video by height first and by width if that is too wide: with 400 by 300 available
    // and a ratio of 16:9, the height asks for 533, so the result is 400 by 225.
    vw = videoAspect_ * vh;
    if (vw > availW) {
      vh = availW / videoAspect_;
      vw = availW;
    }
    if (vh > availH) {
      vw = videoAspect_ * availH;
      vh = availH;
    }
    if (videoAspect_ < 1) {
      // Keeps a portrait video's pane wide enough for its controls. In the fitted presentation the
      // minimum including both borders is 460; neither minimum goes beyond the available width.
      const float minimum = presentation_ == P_Fitted ? 460 - 2 * m : 136;
      if (vw < minimum) vw = std::min(minimum, availW);
    }
  }
  const float OW = vw + 2 * m;
  const float X0 = std::floor((W - OW) * 0.5f);
  float height = H;
  // In the main presentation the pane keeps its size and the video view gets the whole area. In
  // the others the pane shrinks to the fitted video and moves right by X0 to stay centred; the
  // next pass then finds no spare width, so the pane does not drift.
  if (presentation_ == P_Main) {
    videoView_->setPosition({m, T + m});
    videoView_->setSize({availW, availH});
  } else {
    videoView_->setPosition({0, T});
    videoView_->setSize({OW, vh + 2 * m});
    height = T + vh + 2 * m;
    const UIPoint* position = getPosition();
    setSize({OW, height});
    setPosition({position->x + X0, position->y});
  }
  if (accessoryView_) {
    const float ah = accessoryView_->getSize()->height;
    accessoryView_->setSize({OW - 2 * m, ah});
    accessoryView_->setPosition({m, height - ah - m});
  }
  UIView::layoutSubviews(change);
  // Runs after the base class has laid out the children, because it reads the positions of the
  // buttons and the date field.
  layoutTitleLabels();
}

// Gives the title and transcoding labels the space between the panel on the left and the first
// thing on the right: the date field if it shows, otherwise the buttons.
void UIVideoControl::layoutTitleLabels() {
  float L = getSize()->width;
  float X = 4;
  const float Y = 4;
  if (panelView_) {
    X = 4 + panelView_->getSize()->width;
    L = L - (X + 2);
  }
  if (dateTimeField_->getAlpha() > 0) {
    const UIButton* right = fullScreenButton_ ? fullScreenButton_.get() : closeButton_.get();
    const float B = (right ? right->getPosition()->x : titleBar_->getSize()->width) - 3;
    const float fx = dateTimeField_->getPosition()->x;
    const float fw = dateTimeField_->getSize()->width;
    // In a pane 300 wide the date field runs from 75 to 225 and the full-screen button starts at
    // 224, so they overlap. The field's text is hidden and the title, without a panel, gets 75 +
    // 75 - 8 - 4 = 138.
    const bool overlap = fx + fw > B;
    dateTimeField_->setTextVisible(!overlap);
    // Compares with the width beside the panel, so it must come before L is reduced to the title's
    // share.
    dateTimeField_->setHidden(fw > L);
    L = overlap ? fx + fw / 2 - 8 - X : fx + 3 - X;
  } else if (closeButton_) {
    const UIButton* right = fullScreenButton_ ? fullScreenButton_.get() : closeButton_.get();
    L = right->getPosition()->x - 3 - X;
  }
  if (mapButton_ && !mapButton_->isHidden()) L -= mapButton_->getSize()->width - 1;
  titleLabel_->setPosition({X, Y});
  titleLabel_->setSize({L, 36});
  transcodingLabel_->setPosition({X, Y});
  transcodingLabel_->setSize({L, 36});
}

// Accepts a press by the place of its first touch alone; further touches are not looked at.
bool UIVideoControl::onPointerDown(const UIInputEvent* form) {
  const UIPoint p{static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
  return containsWindowPoint(p);
}

// ---- per frame ----

int32_t UIVideoControl::onRunLoopUpdate(uint32_t elapsedMs, uint64_t value) {
  // The field follows the video only while it can be seen. An open picker is left alone so that
  // the time being entered is not overwritten, and a lent video does not supply the pane's time.
  if (sessionCtrl_ && dateTimeField_->isVisibleInHierarchy(true) && !dateTimeField_->isPickerOpen() &&
      !sessionCtrl_->isVideoLent()) {
    uint64_t now = 0;
    sessionCtrl_->currentTime(&now);
    dateTimeField_->setTime(&now);
  }
  return videoView_->onRunLoopUpdate(elapsedMs, value);
}

}  // namespace app
