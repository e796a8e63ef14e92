#pragma once

#include <cstdint>
#include <memory>

#include "app/session/sharing_session_source.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/view/ui_view.h"

class LobbyUserData;
class UIIconButton;
class UIPopoverController;
class UIProgressBar;
class UIRunLoop;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;
struct ExportListEvent;
class SessionExportsDataProvider;
class SessionWorkspaceContext;
class SharingController;

// The "Exports" button of the workspace's bar: opens the sharing popover, shows the overall
// progress of the running exports in a small bar and lets its icon pulse while they run. Made and
// placed by the workspace controller, which outlives it together with the export-job list. Main
// thread only; in the run loop exactly while exports run.
class SharingPanel : public UIView, public IUIRunLoopItem {
 public:
  static constexpr uint16_t kDefaultActionFlags = 3;  // bit 0 "Save snapshots", bit 1 "Export video"
  static constexpr float kMinimumShownProgress = 0.06f;
  static constexpr uint32_t kSiteFolderCapacity = 256;

  SharingPanel(UIPoint origin, UISize size, AppServices* services, SessionWorkspaceContext* context);
  ~SharingPanel() override;

  // Moves the change handler from the former list to this one (null: none).
  void setExportsDataProvider(SessionExportsDataProvider* provider);
  void setActionFlags(uint16_t flags) { actionFlags_ = flags; }
  // Keeps the site's data folder for the dialogs' grab folder; empty when it does not fit.
  void openSite(const lby::LobbyInfo& site, const LobbyUserData& userData);

  void onExportsChanged(const ExportListEvent& event);
  // count: the export service's job count; a negative progress leaves the bar as it is.
  void updateActivity(uint32_t count, float progress);
  // The pulse of the icon; stays in the run loop.
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;
  // The icon's alpha after t ms of pulsing: the cubic in-out of 0.5 sin(pi t / 1000) + 0.5.
  static float pulseWeight(uint32_t timeMs);

  // The popover that shows this panel's jobs; it forgets the panel when the panel goes first.
  void setPopoverContent(const std::shared_ptr<SharingController>& content,
                         const std::shared_ptr<UIPopoverController>& popover);

  AppServices* services() const { return services_; }
  const char* siteDataFolder() const { return siteDataFolder_; }
  SessionWorkspaceContext* context() const { return context_; }
  // The panes the dialogs grab: the workspace's, unless another list was set (null: the
  // workspace's again).
  ISharingSessionSource* sessionSource() { return sessionSource_ ? sessionSource_ : &workspaceSessions_; }
  void setSessionSource(ISharingSessionSource* source) { sessionSource_ = source; }
  // The member itself, so that a popover always reads the panel's current list.
  SessionExportsDataProvider* const* exportsProviderSlot() const { return &exportsProvider_; }
  SessionExportsDataProvider* exportsProvider() const { return exportsProvider_; }
  uint16_t actionFlags() const { return actionFlags_; }
  UIIconButton* iconButton() const { return iconButton_.get(); }
  UIProgressBar* progressBar() const { return progressBar_.get(); }
  uint32_t runningCount() const { return runningCount_; }
  uint32_t pulseTime() const { return pulseTime_; }
  bool isInRunLoop() const { return runLoop_ != nullptr; }

 private:
  static void onListEvent(void* context, const ExportListEvent& event);
  void joinRunLoop();
  void leaveRunLoop();

  AppServices* services_;
  char siteDataFolder_[kSiteFolderCapacity] = {};
  SessionWorkspaceContext* context_;
  WorkspaceSharingSessions workspaceSessions_;
  ISharingSessionSource* sessionSource_ = nullptr;  // not owned
  SessionExportsDataProvider* exportsProvider_ = nullptr;
  uint16_t actionFlags_ = kDefaultActionFlags;
  std::shared_ptr<UIIconButton> iconButton_;
  std::shared_ptr<UIProgressBar> progressBar_;
  uint32_t runningCount_ = 0;
  uint32_t pulseTime_ = 0;
  std::weak_ptr<SharingController> popoverContent_;
  std::weak_ptr<UIPopoverController> popover_;
  UIRunLoop* runLoop_ = nullptr;  // the loop joined, while exports run
};

}  // namespace app
