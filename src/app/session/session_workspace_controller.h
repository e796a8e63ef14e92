#pragma once

#include <cstdint>
#include <memory>

#include "app/session/session_workspace_context.h"
#include "app/session/workspace_state.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/split_view_controller.h"
#include "ui/toggle_button_group.h"

class UIButton;
class UINavigationController;
class UIToggleButton;

namespace app {

struct AppServices;
class SessionExportsDataProvider;
class SessionWorkspaceForensicController;
class SessionWorkspaceReplayController;
class SessionWorkspaceViewController;
class SharingPanel;
class SiteSessionData;
class UIDateTimeField;

// The right-hand side of the session screen: the workspace view (the wall with its panels) in a
// navigation controller, the replay pane beside it, a header with the sidebar toggle and the
// common timeline's date and time field, and a bottom bar with the Live, Playback and Forensics
// buttons and the sharing panel. It owns the session context and the site's export list and
// drives the panes once per frame while it is on screen. Made once by the session root, which
// fills the four callbacks; main thread only; held by a shared pointer.
class SessionWorkspaceController : public UISplitViewController, public IUIRunLoopItem {
 public:
  enum : uint32_t { MODE_LIVE = 0, MODE_PLAYBACK = 1, MODE_FORENSICS = 2, MODE_NONE = 0xFFFFFFFF };
  static constexpr float kBarHeight = 60.0f;
  static constexpr float kReplayWidth = 250.0f;

  // Set by the owner; each runs only when set.
  utils::Callback<bool()> toggleSidebarCallback_;
  utils::Callback<void(const WorkspaceState*)> stateChangedCallback_;
  utils::Callback<void(const sys::UUID* deviceId, const PaneStateRecord* state)> paneStateChangedCallback_;
  utils::Callback<void()> showMapPanelCallback_;
  // Once a frame while the workspace is on screen, after the panes (the run loop's time).
  utils::Callback<void(uint64_t timeMs)> frameCallback_;

  // The services are not owned and outlive the workspace.
  explicit SessionWorkspaceController(AppServices* services);
  ~SessionWorkspaceController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  void setMode(uint32_t mode);
  void openSite(SiteSessionData* siteData);
  void closeSite(SiteSessionData* siteData);
  void openFavorite(uint32_t handle);
  // The header field's picked time (90 kHz ticks): Live turns to Playback, then the bar seeks.
  void onDateTimePicked(uint64_t time);

  uint32_t mode() const { return mode_; }
  SessionWorkspaceContext* context() { return &context_; }
  SessionWorkspaceViewController* viewController() const { return viewController_.get(); }
  SessionWorkspaceReplayController* replayController() const { return replayController_.get(); }
  SessionWorkspaceForensicController* forensicController() const { return forensicController_.get(); }
  UINavigationController* navigationController() const { return navigationController_.get(); }
  SessionExportsDataProvider* exportsProvider() const { return exportsProvider_.get(); }
  UIDateTimeField* dateTimeField() const { return dateTimeField_.get(); }
  UIButton* sidebarButton() const { return sidebarButton_.get(); }
  UIToggleButton* modeButton(uint32_t mode) const;
  SharingPanel* sharingPanel() const { return sharingPanel_.get(); }
  bool isInRunLoop() const { return inRunLoop_; }

 private:
  void checkModeButtons(uint32_t mode);
  void enterMode(uint32_t mode);
  void onPaneState(const SessionEntry* entry);
  void feedMapDataLayer(const SessionEntry& entry);

  AppServices* services_;
  SessionWorkspaceContext context_;
  std::shared_ptr<UIDateTimeField> dateTimeField_;
  std::shared_ptr<SessionWorkspaceForensicController> forensicController_;
  std::shared_ptr<UINavigationController> navigationController_;
  std::shared_ptr<SessionWorkspaceViewController> viewController_;
  std::shared_ptr<SessionWorkspaceReplayController> replayController_;
  std::shared_ptr<UIButton> sidebarButton_;
  std::shared_ptr<UIToggleButton> liveButton_;
  std::shared_ptr<UIToggleButton> playbackButton_;
  std::shared_ptr<UIToggleButton> forensicsButton_;
  UIToggleButtonGroup modeButtons_;
  uint32_t mode_ = MODE_NONE;
  std::shared_ptr<SharingPanel> sharingPanel_;
  std::shared_ptr<SessionExportsDataProvider> exportsProvider_;
  bool inRunLoop_ = false;
};

}  // namespace app
