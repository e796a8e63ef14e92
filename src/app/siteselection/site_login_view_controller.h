#pragma once

#include <cstdint>
#include <memory>

#include "app/siteselection/site_selection_transition_data.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/callback_list.h"
#include "ui/core/dialog/ui_dialog.h"

class UIActivityIndicatorView;
class UITextBox;
class UITextField;
class UIToggleButton;
class UIView;
class UserSettings;

namespace lby {
class Lobby;
class LobbyManager;
struct LobbyEvent;
}  // namespace lby

namespace app {

struct AppServices;

// The logon dialog between the site selection and the session: logs on as soon as it is shown,
// reports the lobby manager's progress in a status line with an activity bar, offers user name,
// password and "Remember password" for a retry, runs the network-zone detection once the site is
// loaded (asking when it cannot decide) and hands the opened site on as a LobbyTransitionData.
// Made once by the root and shown many times; main thread only; held by a shared pointer.
class SiteLoginViewController : public UIDialog {
 public:
  using TransitionCallback = utils::Callback<void(const std::shared_ptr<AnyData>&)>;
  using ClosedCallback = utils::Callback<void()>;

  // Neither services nor settings are owned; both outlive the dialog.
  SiteLoginViewController(AppServices* services, UserSettings* settings);
  ~SiteLoginViewController() override;

  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  void setTransitionCallback(const TransitionCallback& callback) { transitionCallback_ = callback; }
  // Runs each time the dialog has left the screen, entered or cancelled.
  void setClosedCallback(const ClosedCallback& callback) { closedCallback_ = callback; }

  // The retry with the fields' current contents.
  void logon();
  // Makes the LobbyTransitionData; records the site and calls the transition callback when one
  // is installed.
  std::shared_ptr<AnyData> enterSite(lby::Lobby* lobby, uint32_t zone);

  const SiteSelectionTransitionData& getTransition() const { return transition_; }
  const std::shared_ptr<UITextBox>& getStatusText() const { return statusText_; }
  const std::shared_ptr<UITextField>& getUserNameField() const { return userNameField_; }
  const std::shared_ptr<UITextField>& getPasswordField() const { return passwordField_; }
  const std::shared_ptr<UIToggleButton>& getRememberToggle() const { return rememberToggle_; }
  const std::shared_ptr<UIActivityIndicatorView>& getActivityIndicator() const {
    return activityIndicator_;
  }
  const std::shared_ptr<UIView>& getForm() const { return form_; }
  // The zone question while it is up.
  const std::shared_ptr<UIDialog>& getZoneQuestion() const { return zoneQuestion_; }

 private:
  static void onLobbyEvent(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event);
  // An approval in the certificate dialog retries the logon.
  static void onCertificatesApproved(void* context, const void* approvedCount, const utils::CallbackList::Entry& entry);
  void handleLobbyEvent(const lby::LobbyEvent& event);
  void setStatus(const char16_t* text);
  void startLogon();
  void focusFirstField();
  void rememberCredentials(lby::Lobby* lobby);
  void onZoneSelected(lby::Lobby* lobby, uint32_t zone);
  void askForZone(lby::Lobby* lobby);
  bool isKnownWithoutRemoteAccess() const;

  AppServices* services_;
  UserSettings* settings_;
  TransitionCallback transitionCallback_;
  ClosedCallback closedCallback_;
  SiteSelectionTransitionData transition_;
  std::shared_ptr<UITextBox> statusText_;
  std::shared_ptr<UITextField> userNameField_;
  std::shared_ptr<UITextField> passwordField_;
  std::shared_ptr<UIToggleButton> rememberToggle_;
  std::shared_ptr<UIActivityIndicatorView> activityIndicator_;
  std::shared_ptr<UIView> form_;
  std::shared_ptr<UIDialog> zoneQuestion_;
};

}  // namespace app
