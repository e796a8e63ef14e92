/*
 * Runs the workspace's modes, its open site and its per-frame work. The mode buttons, a time
 * picked in the header and the view's appearance lead to enterMode, which swaps the page in the
 * navigation controller, shows or hides the replay pane, passes Live or Playback on to the context
 * and then reports the state to the owner. The child controllers work on the one context held here
 * by value, so the destructor releases them first. On screen, the run loop calls onRunLoopUpdate,
 * which updates sessions, map objects, common playback, exports and the header's time, in that
 * order.
 */
#include "app/session/session_workspace_controller.h"

#include <cmath>
#include <cwctype>
#include <string>

#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/session/header_bar.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/session_workspace_forensic_controller.h"
#include "app/session/session_workspace_replay_controller.h"
#include "app/session/session_workspace_view_controller.h"
#include "app/session/sharing_panel.h"
#include "app/session/site_session_data.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/video/single_view_playback_controller.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/platform/wall_clock.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/toggle_button.h"
#include "video/device/device.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"
#include "video/view/view_layout.h"

namespace app {

namespace {

constexpr uint32_t kAnimateNone = 0;
constexpr int32_t kBackground = 18;
constexpr uint8_t kStretch = 15;
constexpr uint8_t kInteraction = 3;
constexpr EIcon kSidebarIcon = static_cast<EIcon>(22);
constexpr uint8_t kFieldResizing = 35;
constexpr UISize kFieldSize{240.0f, 32.0f};
// Three buttons of 120 at a step of 123 need 2 * 123 + 120 = 366; a change to the button size, the
// step or the number of buttons has to be carried over here.
constexpr float kModeBarWidth = 366.0f;
constexpr uint8_t kModeBarResizing = 43;
constexpr UISize kModeButtonSize{120.0f, 60.0f};
constexpr float kModeButtonStep = 123.0f;
constexpr uint32_t kModeButtonStyle = 1;  // the checked mode filled, its title white
constexpr uint8_t kSharingResizing = 9;
constexpr UIPoint kSharingOffset{25.0f, 46.0f};  // from the bottom left
constexpr UISize kSharingSize{100.0f, 32.0f};
constexpr uint16_t kSnapshotsOnly = 1;
constexpr uint16_t kSnapshotsAndVideo = 3;
constexpr uint64_t kClockMask = 0x7ffffffffffffULL;

enum : uint32_t {
  TEXT_FORENSICS_HELP = 187,
  TEXT_TIMELINE_HELP = 188,
  TEXT_LIVE_HELP = 189,
  TEXT_PLAYBACK_HELP = 190,
  TEXT_SHARING_HELP = 191,
  TEXT_SHARING_TITLE = 192,
  TEXT_SIDEBAR_HELP = 193,
  TEXT_FORENSICS = 521,
  TEXT_LIVE = 522,
  TEXT_PLAYBACK = 523,
};

// Converts one UTF-16 unit at a time, so the length stays the same: a letter whose capital is
// written with two letters, such as the German sharp s, is not expanded. An id without a text
// gives an empty title.
std::u16string upperText(uint32_t id) {
  const char16_t* text = sys::localizedText(sys::currentLanguage(), id);
  std::u16string out = text ? text : u"";
  for (char16_t& c : out) c = static_cast<char16_t>(std::towupper(c));
  return out;
}

}  // namespace

// The children receive the address of context_, a member, so they may use it only as long as this
// object lives. The callbacks set here capture this and are taken back in the destructor.
SessionWorkspaceController::SessionWorkspaceController(AppServices* services)
    : services_(services), context_(services) {
  // The content starts one unit above the header's lower edge, and the space of the mode bar is
  // kept free at the bottom.
  setContentInsets(UIRect{0.0f, headerBarHeight() - 1.0f, 0.0f, kBarHeight});
  context_.activeSessionChanged_ = [](SessionEntry*, int64_t, uint64_t) {};

  forensicController_ = std::make_shared<SessionWorkspaceForensicController>(services_, &context_);
  viewController_ = std::make_shared<SessionWorkspaceViewController>(services_, &context_);
  viewController_->editingChanged = [this](bool editing) {
    // The first value tells the owner what changed: 1 is the editing state, sent from here, and 0
    // is the mode, sent from enterMode.
    const WorkspaceState state{1, editing ? 1u : 0u};
    if (stateChangedCallback_) stateChangedCallback_(&state);
  };
  context_.paneStateRequest_ = [this](const SessionEntry* entry) { onPaneState(entry); };
  context_.showMapPanelRequest_ = [this] {
    if (showMapPanelCallback_) showMapPanelCallback_();
  };
  replayController_ = std::make_shared<SessionWorkspaceReplayController>(services_, &context_);

  navigationController_ = std::make_shared<UINavigationController>(UINavigationBar::NBS_None);
  navigationController_->setContentInsets(UIRect{0.0f, 0.0f, 0.0f, 0.0f});
  navigationController_->pushViewController(viewController_, kAnimateNone, nullptr);

  // The order of these two calls matters: the replay pane is the second child, and enterMode shows
  // and hides it by its index 1.
  addChildWithSize(navigationController_, -1.0f);
  addChildWithSize(replayController_, UIStyle::metric250());

  exportsProvider_ = std::make_shared<SessionExportsDataProvider>(services_->deviceManager,
                                                                  services_->deviceExportManager);
}

// The run loop entry goes first, so that no frame reaches a half-dismantled object. The sessions
// are closed while paneStateRequest_ is still installed, so a pane's last state can still reach
// the owner. Only then are the callbacks emptied and the children released, all while context_,
// destroyed after this body, still exists.
SessionWorkspaceController::~SessionWorkspaceController() {
  if (inRunLoop_) {
    if (IUIViewManager* views = UIViewManager::instance()) views->getRunLoop()->removeItem(this);
  }
  // The panel holds a plain pointer to the provider, which is released further down; the panel
  // itself may live longer if its parent view still holds it.
  if (sharingPanel_) sharingPanel_->setExportsDataProvider(nullptr);
  context_.closeAllSessions();
  context_.paneStateRequest_ = {};
  context_.showMapPanelRequest_ = {};
  context_.activeSessionChanged_ = {};
  if (viewController_) viewController_->editingChanged = {};
  forensicController_.reset();
  viewController_.reset();
  replayController_.reset();
  navigationController_.reset();
  exportsProvider_.reset();
  if (dateTimeField_) dateTimeField_->timeChanged = {};
  if (sidebarButton_) sidebarButton_->onClick = {};
  modeButtons_.onChange = {};
  modeButtons_.removeAll();
}

// Null for any other number and while the view is not loaded, so callers have to test the result.
UIToggleButton* SessionWorkspaceController::modeButton(uint32_t mode) const {
  switch (mode) {
    case MODE_LIVE: return liveButton_.get();
    case MODE_PLAYBACK: return playbackButton_.get();
    case MODE_FORENSICS: return forensicsButton_.get();
    default: return nullptr;
  }
}

// ---- view ---------------------------------------------------------------------------------------

void SessionWorkspaceController::loadView(std::shared_ptr<UIView>* out) {
  // The base class creates the view, and the header controls and the mode bar are then added to
  // it. Positions are worked out once from the size at this moment; later changes of size are left
  // to the autoresizing masks.
  UISplitViewController::loadView(out);
  UIView* view = out->get();
  view->setAutoresizingMask(kStretch);
  view->setClipsToBounds(true);
  UIColor background;
  UIStyle::color(&background, kBackground);
  view->setBackgroundColor(background);
  view->setUserInteraction(kInteraction);
  const float width = view->getSize()->width;
  const float height = view->getSize()->height;
  const float header = headerBarHeight();

  sidebarButton_ = std::make_shared<UIButton>(iconGlyph(kSidebarIcon), UIPoint{1.0f, 1.0f},
                                              UISize{50.0f, header - 3.0f}, 0);
  UIStyle::styleButton(sidebarButton_.get(), 0, 8);
  sidebarButton_->setToolTipProvider(helpText(0, TEXT_SIDEBAR_HELP));
  sidebarButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (toggleSidebarCallback_) toggleSidebarCallback_();
  };
  view->addSubview(sidebarButton_);

  const float metric32 = UIStyle::metric32();
  // The field sits 100 to the left of the centre: in a view 1000 wide its left edge is at 500 -
  // 120 - 100 = 280. Its height comes from the style metric and not from kFieldSize.
  dateTimeField_ = std::make_shared<UIDateTimeField>(
      UIPoint{width * 0.5f - kFieldSize.width * 0.5f - 100.0f, (header - metric32) * 0.5f},
      UISize{kFieldSize.width, metric32}, false);
  dateTimeField_->setAutoresizingMask(kFieldResizing);
  dateTimeField_->setToolTipProvider(helpText(0, TEXT_TIMELINE_HELP));
  dateTimeField_->timeChanged = [this](UIDateTimeField*, const uint64_t* time) {
    onDateTimePicked(*time);
    return true;
  };
  view->addSubview(dateTimeField_);

  // Rounded down to a whole coordinate: a width of 1001 gives 317.5, and the bar starts at 317.
  auto modeBar = std::make_shared<UIView>(UIPoint{std::floor((width - kModeBarWidth) * 0.5f), height - kBarHeight},
                                          UISize{kModeBarWidth, kBarHeight});
  modeBar->setAutoresizingMask(kModeBarResizing);
  const uint32_t titles[3] = {TEXT_LIVE, TEXT_PLAYBACK, TEXT_FORENSICS};
  const uint32_t helps[3] = {TEXT_LIVE_HELP, TEXT_PLAYBACK_HELP, TEXT_FORENSICS_HELP};
  std::shared_ptr<UIToggleButton>* buttons[3] = {&liveButton_, &playbackButton_, &forensicsButton_};
  // The view can be loaded again after an unload, and the group must not keep buttons of the
  // earlier view.
  modeButtons_.removeAll();
  for (uint32_t i = 0; i < 3; ++i) {
    auto button = std::make_shared<UIToggleButton>(UIPoint{kModeButtonStep * static_cast<float>(i), 0.0f},
                                                   kModeButtonSize, upperText(titles[i]));
    // The tag is the mode number that onChange hands to setMode. The three arrays above therefore
    // have to keep the order of MODE_LIVE, MODE_PLAYBACK and MODE_FORENSICS.
    button->setTag(i);
    button->setRadioBehavior(1);
    UIStyle::styleToggleButton(button.get(), kModeButtonStyle);
    button->setFontClass(1);
    button->setToolTipProvider(helpText(0, helps[i]));
    // This sets only the look of the button. mode_ stays as it is until viewWillAppear enters
    // Live.
    button->setChecked(i == MODE_LIVE, false);
    modeBar->addSubview(button);
    modeButtons_.addButton(button);
    *buttons[i] = std::move(button);
  }
  modeButtons_.onChange = [this](UIToggleButton* chosen) {
    if (chosen) setMode(static_cast<uint32_t>(chosen->getTag()));
  };
  view->addSubview(modeBar);
  modeBar->sendToBack();

  sharingPanel_ = std::make_shared<SharingPanel>(UIPoint{kSharingOffset.x, height - kSharingOffset.y}, kSharingSize,
                                                 services_, &context_);
  sharingPanel_->setAutoresizingMask(kSharingResizing);
  sharingPanel_->setToolTipProvider(helpText(TEXT_SHARING_TITLE, TEXT_SHARING_HELP));
  view->addSubview(sharingPanel_);
}

// The handlers capture this and are emptied before the references go, because another holder may
// keep a control alive. The controller can live on without a view, which is why the other methods
// test these members for null.
void SessionWorkspaceController::viewDidUnload() {
  if (dateTimeField_) dateTimeField_->timeChanged = {};
  dateTimeField_.reset();
  if (sidebarButton_) sidebarButton_->onClick = {};
  sidebarButton_.reset();
  modeButtons_.removeAll();
  liveButton_.reset();
  playbackButton_.reset();
  forensicsButton_.reset();
  if (sharingPanel_) sharingPanel_->setExportsDataProvider(nullptr);
  sharingPanel_.reset();
  UISplitViewController::viewDidUnload();
}

// ---- appearance ---------------------------------------------------------------------------------

void SessionWorkspaceController::viewWillAppear(UIViewController* other, AnyData* data) {
  UISplitViewController::viewWillAppear(other, data);
  // viewDidDisappear leaves MODE_NONE behind, so the workspace comes back in Live, whichever mode
  // it was left in.
  if (mode_ != MODE_LIVE) enterMode(MODE_LIVE);
}

void SessionWorkspaceController::viewDidAppear() {
  UISplitViewController::viewDidAppear();
  // A false result does not clear a flag that is already set; otherwise an earlier registration
  // would never be removed and the run loop would keep a dangling pointer.
  if (IUIViewManager* views = UIViewManager::instance()) inRunLoop_ = views->getRunLoop()->addItem(this) || inRunLoop_;
  if (sharingPanel_) sharingPanel_->setExportsDataProvider(exportsProvider_.get());
}

void SessionWorkspaceController::viewWillDisappear(UIViewController* other) {
  if (sharingPanel_) sharingPanel_->setExportsDataProvider(nullptr);
  if (inRunLoop_) {
    if (IUIViewManager* views = UIViewManager::instance()) views->getRunLoop()->removeItem(this);
    inRunLoop_ = false;
  }
  UISplitViewController::viewWillDisappear(other);
}

void SessionWorkspaceController::viewDidDisappear() {
  // Without this, a workspace left in Live would look unchanged to viewWillAppear, and enterMode
  // would not run for the next appearance.
  mode_ = MODE_NONE;
  UISplitViewController::viewDidDisappear();
  context_.closeAllSessions();
}

// ---- modes --------------------------------------------------------------------------------------

void SessionWorkspaceController::setMode(uint32_t mode) {
  // A click on the current mode's button does nothing. enterMode has no such test and runs its
  // steps again when it is called directly.
  if (mode == mode_) return;
  enterMode(mode);
}

// Brings the buttons in line with a mode that was not chosen by a click, for example when a picked
// time turns Live into Playback.
void SessionWorkspaceController::checkModeButtons(uint32_t mode) {
  for (uint32_t m = MODE_LIVE; m <= MODE_FORENSICS; ++m) {
    if (UIToggleButton* button = modeButton(m)) button->setChecked(m == mode, false);
  }
}

// mode_ changes only after the pages, the replay pane and the context have been switched, so code
// called during the switch still reads the old mode through mode(). The state callback comes last
// and sees the new one.
void SessionWorkspaceController::enterMode(uint32_t mode) {
  checkModeButtons(mode);
  if (viewController_->isEditing()) viewController_->setEditing(false, false);
  switch (mode) {
    case MODE_LIVE:
    case MODE_PLAYBACK:
      // Takes the forensic page off the stack if it is there. Its viewWillDisappear ends its own
      // session and returns the videos lent to it, so this stands before the context changes the
      // mode of the sessions.
      navigationController_->popToRootViewController(kAnimateNone);
      setChildHidden(1, mode == MODE_LIVE);
      // Panes whose user may not play back stay live; one alert says so for all of them.
      if (context_.setMode(mode) > 0) {
        auto alert = std::make_shared<UIAlertDialog>(UIAlertDialog::AK_AccessDenied, DDB_OK, DDB_OK, nullptr);
        alert->show(nullptr);
      }
      if (sharingPanel_) sharingPanel_->setActionFlags(mode == MODE_LIVE ? kSnapshotsOnly : kSnapshotsAndVideo);
      break;
    case MODE_FORENSICS:
      setChildHidden(1, false);
      // The page may be on the stack only once; entering Forensics again leaves it in place.
      if (navigationController_->getTopViewController() != forensicController_) {
        navigationController_->pushViewController(forensicController_, kAnimateNone, nullptr);
      }
      if (sharingPanel_) sharingPanel_->setActionFlags(kSnapshotsAndVideo);
      break;
    default:
      break;
  }
  mode_ = mode;
  const WorkspaceState state{0, mode};
  if (stateChangedCallback_) stateChangedCallback_(&state);
}

// In Playback and Forensics the mode stays as it is and only the bar moves. If there is no
// playback bar yet, the time is dropped, though Live has still turned into Playback.
void SessionWorkspaceController::onDateTimePicked(uint64_t time) {
  if (mode_ == MODE_LIVE) enterMode(MODE_PLAYBACK);
  if (UIPlaybackView* bar = context_.playbackView()->get()) bar->setCurrentTime(time, true, true);
}

// ---- sites --------------------------------------------------------------------------------------

void SessionWorkspaceController::openSite(SiteSessionData* siteData) {
  // siteData must not be null. Without a lobby the sharing panel and the export list are left out,
  // but the context and the view still get the site. The context comes before the view controller,
  // so that the view controller finds the site there.
  if (sharingPanel_ && siteData->lobby()) sharingPanel_->openSite(siteData->lobby()->getInfo(), siteData->userData());
  if (siteData->lobby()) exportsProvider_->openSite(siteData->lobby()->getInfo(), siteData->userData());
  context_.openSite(siteData);
  viewController_->openSite(siteData);
}

void SessionWorkspaceController::closeSite(SiteSessionData* siteData) {
  // The order matters: the forensic page goes first, so that its own session is not among those
  // saved; the layout is saved while the panes still have their sessions; and the context loses
  // the site only when the sessions have ended.
  navigationController_->popToRootViewController(kAnimateNone);
  forensicController_->reset();
  viewController_->saveLastSession(siteData);
  context_.closeAllSessions();
  context_.closeSite();
  exportsProvider_->closeSite();
}

void SessionWorkspaceController::openFavorite(uint32_t handle) { viewController_->applyFavorite(handle); }

// ---- per frame ----------------------------------------------------------------------------------

uint32_t SessionWorkspaceController::onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) {
  sys::ProfileZone zone("SessionWorkspaceController::onRunLoopUpdate");
  // A pane's update may close sessions; walk by index over the list as it stands.
  const std::vector<SessionEntry>& sessions = context_.sessions();
  for (size_t i = 0; i < sessions.size(); ++i) {
    // A copy, because a reference into the list would dangle once an update adds or removes a
    // session. The copied shared pointer also keeps the pane alive while its own update runs.
    const SessionEntry entry = sessions[i];
    if (entry.videoControl) entry.videoControl->onRunLoopUpdate(elapsedMs, timeMs);
    // Repeated after each step that may end the session. If B of A, B, C is removed during its
    // update and C moves up to index 1, the controllers differ and B is not touched again; the
    // loop goes on at index 2, so C waits for the next frame.
    if (i >= sessions.size() || sessions[i].controller != entry.controller) continue;
    // A session whose video is lent to the forensic page is not driven from here until the page
    // returns it.
    if (!entry.controller->isVideoLent()) entry.controller->onRunLoopUpdate(elapsedMs, timeMs);
    if (i >= sessions.size() || sessions[i].controller != entry.controller) continue;
    if (entry.playbackController) entry.playbackController->update(elapsedMs);
    if (i >= sessions.size() || sessions[i].controller != entry.controller) continue;
    feedMapDataLayer(entry);
  }
  // The tracked objects' dots move once a frame, whatever the number of maps that draw them.
  if (SiteSessionData* site = context_.siteData()) {
    site->mapDataLayer()->advance(static_cast<float>(elapsedMs) / 1000.0f);
  }
  if (context_.getMode() == MODE_PLAYBACK) context_.getMultiViewPlaybackController()->update(elapsedMs);
  // Finished exports reach the site's list file within a second, not only when the site is left.
  exportsProvider_->update(timeMs);

  // While the picker is open the field is left alone, or each frame would overwrite what the user
  // is setting. Otherwise Live shows the clock and Playback the position of the bar, with 0 if
  // there is no bar.
  if (dateTimeField_ && !dateTimeField_->isPickerOpen()) {
    sys::ProfileZone label("Update global DT label");
    uint64_t time = 0;
    if (context_.getMode() != MODE_LIVE) {
      if (UIPlaybackView* bar = context_.playbackView()->get()) time = bar->currentTime();
    } else {
      sys::timeNow(&time, true);
      time &= kClockMask;
    }
    dateTimeField_->setTime(&time);
  }
  if (frameCallback_) frameCallback_(timeMs);
  return 0;
}

// Hands the tracked positions of one session's latest frame to the map. Without a site the frame
// is not taken from the video at all. At most MAX_POSITIONS entries are copied, the size of the
// array on the stack. A frame without positions is still passed on with a count of 0, so the layer
// hears of it.
void SessionWorkspaceController::feedMapDataLayer(const SessionEntry& entry) {
  SiteSessionData* site = context_.siteData();
  video::IVideo* video = entry.controller->video();
  if (!site || !video) return;
  const video::VcaShapeList* frame = video->takeVcaFrame();
  if (!frame) return;
  TrackedObjectReport reports[video::VcaShapeList::MAX_POSITIONS];
  uint32_t count = 0;
  for (uint32_t i = 0; i < frame->geoCount && i < video::VcaShapeList::MAX_POSITIONS; ++i) {
    const video::VcaGeoPosition& p = frame->geo[i];
    reports[count++] = TrackedObjectReport{p.objectId, p.latitude, p.longitude};
  }
  site->mapDataLayer()->onStreamMetadata(entry.id, frame->frameNumber, reports, count);
}

// The id, the layout and the VCA flag are copies on this stack frame, and the record only points
// to the latter two. The receiver must copy what it wants to keep before it returns. Without a
// pane the position keeps its default and both pointers stay null.
void SessionWorkspaceController::onPaneState(const SessionEntry* entry) {
  if (!paneStateChangedCallback_ || !entry || !entry->controller) return;
  video::Device* device = entry->controller->source().device;
  if (!device || !device->getId()) return;
  const sys::UUID id = *device->getId();
  video::ViewLayout layout;
  uint8_t showVca = 0;
  PaneStateRecord record;
  if (entry->videoControl) {
    record.position = *entry->videoControl->getPosition();
    if (UIVideoView* view = entry->videoControl->videoView()) {
      record.viewLayout = view->getViewLayout(&layout);
      record.showVca = view->isVcaDisplayEnabled(&showVca);
    }
  }
  record.streamMode = &entry->controller->streamModeParams();
  paneStateChangedCallback_(&id, &record);
}

}  // namespace app
