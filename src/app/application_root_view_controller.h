#pragma once

#include <cstdint>
#include <memory>

#include "app/site_selection_screen.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "app/uri_scheme_check.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/launch_uri.h"

class AnyData;
class UIAlertDialog;
class UIDialog;
class UINavigationController;
class UIViewController;

namespace video {
class DeviceExportManager;
struct DeviceEvent;
}  // namespace video

namespace app {

class Application;
class AppAboutDialog;
class AutoUpdater;
class ConvertSiteDialog;
class SessionRootViewController;
class SiteLoginViewController;
class UserSettingsDialog;

// The spine of the user interface: owns the application context (user settings, certificate
// approval), the start screen, the logon dialog and the session root, the auto-updater and the
// URI-scheme check, and leads the user from the start screen through the logon into a session
// and back: the legal acceptance at the first start, program URIs from the command line and from
// a second instance, the return after a long suspend, the back button, the close request and
// the saving at teardown. Exactly one exists, made by the program's entry after the application
// is initialised and destroyed after its main loop. Main thread only.
class ApplicationRootViewController {
 public:
  ApplicationRootViewController(Application& application,
                                StartScreenFactory makeStartScreen = &makeSiteSelectionScreen);
  ~ApplicationRootViewController();
  ApplicationRootViewController(const ApplicationRootViewController&) = delete;
  ApplicationRootViewController& operator=(const ApplicationRootViewController&) = delete;

  // Shows the start screen, then the legal acceptance when the documents changed, then the
  // logon for the launch URI (at most 255 bytes; null for none).
  void start(const char* launchUri);
  // The updater's daily check, at once.
  void checkForUpdates();
  void openLaunchUri();
  void logOnToLaunchSite();
  // A URI a second instance handed over.
  void onHandOffUri(const char* uri);
  static void onDeviceEvent(void* context, const video::DeviceEvent* events, uint32_t count);
  void onNavigationBack(UINavigationController* navigation, bool* handled);
  // True when the session was left at once, false when the export warning came up instead.
  bool leaveSession(UINavigationController* navigation, bool logOnAfterwards);
  // The logon's result: the session is entered, or the site is offered for conversion first.
  void enterSession(const std::shared_ptr<AnyData>& data);
  void showUserSettings();

  // The questions.
  void showExportWarning(video::DeviceExportManager* exports, UINavigationController* navigation,
                         bool logOnAfterwards);
  void askLeaveForUri(UINavigationController* navigation);
  // The application's close request with the reason of the veto ("Default" when none).
  void confirmClose(Application& application, const char* reason);
  void convertSite(ConvertSiteDialog* dialog);

  const std::shared_ptr<UIViewController>& siteSelectionController() const { return siteSelectionController_; }
  const std::shared_ptr<SiteLoginViewController>& loginController() const { return loginController_; }
  const std::shared_ptr<SessionRootViewController>& sessionRootController() const {
    return sessionRootController_;
  }
  const lby::LaunchRequest& launchSite() const { return launchSite_; }
  const lby::LaunchUriState& uriState() const { return uriState_; }
  bool isLegalPending() const { return legalPending_ != 0; }
  // The dialogs while they are up.
  const std::shared_ptr<AppAboutDialog>& legalDialog() const { return legalDialog_; }
  const std::shared_ptr<UIAlertDialog>& question() const { return question_; }
  const std::shared_ptr<ConvertSiteDialog>& convertDialog() const { return convertDialog_; }
  const std::shared_ptr<UserSettingsDialog>& userSettingsDialog() const { return userSettingsDialog_; }
  AutoUpdater* updater() const { return updater_; }

 private:
  void showLegalAcceptance(uint32_t revision);
  void onLegalAccepted(UIDialog* dialog, uint32_t revision);
  void runLaunchUri();
  void showLogon(const SiteSelectionTransitionData& data);
  void dismissEveryModal(uint32_t mode);
  void handleDeviceEvents(const video::DeviceEvent* events, uint32_t count);
  void reopenSiteAfterSuspend();
  void leaveNow(UINavigationController* navigation);
  bool isSessionOnTop(UINavigationController* navigation) const;
  std::shared_ptr<UIAlertDialog> makeQuestion(uint32_t messageId, uint32_t secondButtonId, const char* keyText);
  void showQuestion(const std::shared_ptr<UIAlertDialog>& question);
  UINavigationController* rootNavigation() const;

  Application& app_;
  AppServices* services_;
  std::shared_ptr<SiteLoginViewController> loginController_;
  std::shared_ptr<UIViewController> siteSelectionController_;
  std::shared_ptr<SessionRootViewController> sessionRootController_;
  lby::LaunchRequest launchSite_;
  lby::LaunchUriState uriState_{1};
  char launchUri_[256] = {};
  // What the logon dialog is shown with; it copies the record when it appears.
  SiteSelectionTransitionData logonRequest_;
  uint8_t legalPending_ = 0;
  AutoUpdater* updater_ = nullptr;
  UriSchemeCheck uriSchemeCheck_;
  // A mismatch found for a launch URI, warned about once the logon it opened has closed.
  bool uriWarningPending_ = false;
  // The site of the session on screen (all zero when none), opened again after a long suspend.
  sys::UUID openSiteId_{};
  // The stored export jobs are read once, when the first devices arrive.
  bool exportJobsLoaded_ = false;
  std::shared_ptr<AppAboutDialog> legalDialog_;
  std::shared_ptr<UIAlertDialog> question_;
  std::shared_ptr<ConvertSiteDialog> convertDialog_;
  std::shared_ptr<UserSettingsDialog> userSettingsDialog_;
};

}  // namespace app
