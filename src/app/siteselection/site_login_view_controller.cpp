/*
 * Runs the logon to one site, from the request in the transition data to the handover of the
 * opened lobby. viewDidAppear registers for lobby events and startLogon makes the first attempt;
 * the events then drive the status line, the bar and the next step. A loaded lobby leads to zone
 * detection and a selected zone to enterSite, which calls the transition callback; zone 0 puts the
 * question to the user. The confirm button, Return in the password field and a certificate
 * approval all retry through logon with what the fields hold. viewWillDisappear removes the
 * listeners and cancels remote logins.
 */
#include "app/siteselection/site_login_view_controller.h"

#include <cstring>
#include <string>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/platform/app_services.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/siteselection/logon_credentials.h"
#include "app/siteselection/site_load_status.h"
#include "app/user_settings.h"
#include "ui/commondialogs.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

constexpr UIColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kUrlBytes = 256;
// A remembered password is read back into 44 units (43 and the terminator).
constexpr uint32_t kStoredPasswordBytes = 88;
constexpr uint32_t kStoredUserUnits = 64;
constexpr uint32_t kZoneLocal = 1;
constexpr uint32_t kZoneInternet = 2;

// The zone question: tells a cancel from the keyboard (Escape, forced) from a press of its
// "Internet" button.
class ZoneQuestionDialog : public UIAlertDialog {
 public:
  ZoneQuestionDialog()
      : UIAlertDialog(text(426), text(427), DDB_OK | DDB_Cancel, DDB_OK, nullptr) {}

  // The flag is set before the base class handles the press, because the cancel callback reads it.
  // Escape arrives as Cancel with force and sets it; the "Internet" button is Cancel without force
  // and leaves it false.
  bool onButtonPressed(uint32_t button, AnyData* data, bool force) override {
    cancelledFromKeyboard = button == DDB_Cancel && force;
    return UIAlertDialog::onButtonPressed(button, data, force);
  }

  bool cancelledFromKeyboard = false;
};

// startLogon and enterSite take a zero id to mean that the request names no known site.
bool isZero(const sys::UUID& id) { return id == sys::UUID{}; }

}  // namespace

// Neither pointer is owned. The services are used without a test and must outlive the dialog,
// while the settings may be null.
SiteLoginViewController::SiteLoginViewController(AppServices* services, UserSettings* settings)
    : UIDialog(UISize{400.0f, 400.0f}, DDB_OK | DDB_Cancel, 0, nullptr, 0),
      services_(services),
      settings_(settings) {
  setTitle(text(0));
  setConfirmCallback([this](UIDialog*, AnyData*) { logon(); });
}

// Both managers hold this dialog as a raw context, so the listeners are also removed here, for a
// dialog destroyed without viewWillDisappear.
SiteLoginViewController::~SiteLoginViewController() {
  if (CertificateManager* certificates = getAppContext()->certificateManager) {
    certificates->removeApprovalListener(nullptr, this);
  }
  services_->lobbyManager->removeListener(&SiteLoginViewController::onLobbyEvent, this);
}

// Positions are worked out from the width the content view really has. The fields and the label
// then stretch with it, while the toggle keeps to the right edge.
void SiteLoginViewController::buildContent(std::shared_ptr<UIView>& contentView) {
  setButtonTitle(DDB_OK, text(420));
  const float w = contentView->getSize()->width;
  const uint8_t stretch = UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed;

  userNameField_ = std::make_shared<UITextField>(UIPoint{30.0f, 40.0f}, UISize{w - 60.0f, 30.0f},
                                                 UITextField::M_Plain, UITextField::B_Clear, UIRect{});
  userNameField_->setPlaceholder(text(74));
  userNameField_->setAutoresizingMask(stretch);
  contentView->addSubview(userNameField_);

  passwordField_ = std::make_shared<UITextField>(UIPoint{30.0f, 90.0f}, UISize{w - 60.0f, 30.0f},
                                                 UITextField::M_Password, UITextField::B_Clear,
                                                 UIRect{});
  passwordField_->setPlaceholder(text(66));
  passwordField_->setAutoresizingMask(stretch);
  passwordField_->onReturn = [this](UITextField*, const UIEvent&) {
    logon();
    return true;  // the field gives up the focus, as on Escape
  };
  contentView->addSubview(passwordField_);

  // Lined up with the fields and the label: at a width of 400 the label runs from 30 to 330, the
  // toggle from 330 to 370, and the fields also end at 370.
  rememberToggle_ = std::make_shared<UIToggleButton>(UIPoint{w - 70.0f, 140.0f},
                                                     UISize{40.0f, 40.0f}, 0u);
  rememberToggle_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  auto label = std::make_shared<UILabel>(UIPoint{30.0f, 140.0f}, UISize{w - 100.0f, 40.0f}, text(278));
  label->setTextAlignment(1);
  label->setVerticalAlignment(2);  // level with the box
  label->setAutoresizingMask(stretch);
  contentView->addSubview(label);
  contentView->addSubview(rememberToggle_);

  // The focus moves from user name to password to toggle.
  std::shared_ptr<UIView> next = passwordField_;
  userNameField_->setNextFirstResponder(next);
  next = rememberToggle_;
  passwordField_->setNextFirstResponder(next);
  // Kept so that viewWillAppear can hide the whole form at once.
  form_ = contentView;
}

// The status area above the form: 68 units of text with the 5 unit bar directly below, inside a
// height of 80.
void SiteLoginViewController::createContentView(std::shared_ptr<UIView>* out,
                                                const UISize* contentSize) {
  const float w = contentSize->width;
  auto area = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{w, 80.0f});
  statusText_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{w, 68.0f}, u"");
  statusText_->getLabel()->setTextColor(kWhite);
  statusText_->getLabel()->setVerticalAlignment(1);
  area->addSubview(statusText_);
  activityIndicator_ = std::make_shared<UIActivityIndicatorView>(
      UIPoint{20.0f, 68.0f}, UISize{w - 40.0f, 5.0f}, UIActivityIndicatorView::AS_Horizontal);
  activityIndicator_->setColor(kWhite);
  area->addSubview(activityIndicator_);
  *out = area;
}

// handleLobbyEvent leaves out the bar once this pointer is empty.
void SiteLoginViewController::viewDidUnload() {
  activityIndicator_.reset();
  UIDialog::viewDidUnload();
}

void SiteLoginViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  UIDialog::viewWillAppear(other, data);
  // The cast gives null for missing data or data of another type. The request of the last
  // appearance then stays in force and is tried again.
  if (auto* next = dynamic_cast<SiteSelectionTransitionData*>(data)) transition_ = *next;
  statusText_->setText(u"");
  userNameField_->setText(u"", false);
  passwordField_->setText(u"", false);
  // The tick is the shown site's: set below for a site with a remembered password, never carried
  // over from the logon before.
  rememberToggle_->setChecked(false, false);
  // A site the manager does not know gives null here, and the form stays visible.
  const lby::LobbyInfo* info = services_->lobbyManager->findLobbyInfo(transition_.siteId);
  form_->setHidden(info && info->type == lby::LOBBY_TYPE_CLOUD_ACCOUNT);
}

// The order matters. The listener is added before startLogon, so that events sent while the site
// is being opened are not missed. The user name is shown again first, because the previous site
// may have hidden it and startLogon only hides it for some. The focus comes after startLogon,
// which decides whether the name is visible.
void SiteLoginViewController::viewDidAppear() {
  UIDialog::viewDidAppear();
  lby::LobbyManager* lobbies = services_->lobbyManager;
  lobbies->addListener(&SiteLoginViewController::onLobbyEvent, this);
  userNameField_->setHidden(false);
  startLogon();
  focusFirstField();
  // The certificate manager is optional. Both calls have their counterpart in viewWillDisappear.
  if (CertificateManager* certificates = getAppContext()->certificateManager) {
    certificates->showPending(true);
    certificates->addApprovalListener(&SiteLoginViewController::onCertificatesApproved, this);
  }
}

// The retry takes its credentials from the fields, not from the keychain, so it includes whatever
// the user has typed since.
void SiteLoginViewController::onCertificatesApproved(void* context, const void*, const utils::CallbackList::Entry&) {
  static_cast<SiteLoginViewController*>(context)->logon();
}

// A tap reaches a field only from inside its focus chain, which starts at the user name: the
// focus goes there first, and on to the password when a user-managed site hides the name.
void SiteLoginViewController::focusFirstField() {
  userNameField_->becomeFirstResponder();
  if (userNameField_->isHidden()) passwordField_->becomeFirstResponder();
}

// A known site id comes first and is opened with the remembered credentials, if there are some.
// Without an id the request decides: an address is opened as a remote site, a new site is created.
// For other kinds nothing is started.
void SiteLoginViewController::startLogon() {
  lby::LobbyManager* lobbies = services_->lobbyManager;
  if (!isZero(transition_.siteId)) {
    if (const lby::LobbyInfo* info = lobbies->findLobbyInfo(transition_.siteId)) {
      // A user-managed site asks for its personal password only.
      userNameField_->setHidden(!info->hasRemoteAccess);
    }
    char16_t password[kStoredPasswordBytes / 2] = {};
    char16_t user[kStoredUserUnits] = {};
    // Without a keychain this stays at not found, so the toggle is cleared and the site is opened
    // without credentials.
    sys::KeychainResult stored{0, 0};
    if (services_->keychain) {
      stored = services_->keychain->get(transition_.siteId.bytes, sizeof(transition_.siteId.bytes),
                                        password, kStoredPasswordBytes, user, kStoredUserUnits);
    }
    rememberToggle_->setChecked(stored.found != 0, false);
    // An entry whose value does not fit counts as found with empty fields.
    if (stored.found && stored.valueSize > 0) {
      // Ends both texts whatever the keychain wrote: unit 43 of the password and unit 63 of the
      // user name are forced to zero.
      password[kStoredPasswordBytes / 2 - 1] = 0;
      user[kStoredUserUnits - 1] = 0;
      userNameField_->setText(user, false);
      passwordField_->setText(password, false);
      const LogonCredentials credentials = makeLogonCredentials(user, password);
      lobbies->openLobby(transition_.siteId, credentials.user, credentials.password);
    } else {
      // Nulls, not empty texts, tell the manager that no credentials are given.
      lobbies->openLobby(transition_.siteId, nullptr, nullptr);
    }
    return;
  }
  const SiteRequest& request = transition_.request;
  if (request.kind == SiteRequest::K_Address) {
    char url[kUrlBytes];
    request.address.toURL(url, sizeof(url), false);
    // The user name decides for both: an address with a password but no user name is opened
    // without credentials, and the fields stay empty.
    const bool hasUser = request.address.user[0] != 0;
    if (hasUser) {
      // One buffer serves the user name and then the password, so USER_BYTES must not be smaller
      // than PASSWORD_BYTES. Text of n UTF-8 bytes never needs more than n UTF-16 units.
      char16_t wide[LogonCredentials::USER_BYTES];
      utils::utf8ToWide(request.address.user, wide, LogonCredentials::USER_BYTES);
      userNameField_->setText(wide, false);
      utils::utf8ToWide(request.address.password, wide, LogonCredentials::PASSWORD_BYTES);
      passwordField_->setText(wide, false);
    }
    if (transition_.device.connect == 1 && !lobbies->findLobbyInfo(transition_.siteId)) {
      // A program URI to an address of its own waits for Retry with host and user shown.
      char16_t host[net::MAX_HOSTNAME_LENGTH + 1];
      utils::utf8ToWide(request.address.hostname, host, net::MAX_HOSTNAME_LENGTH + 1);
      setStatus(host);
      return;
    }
    lobbies->openRemoteSite(url, hasUser ? request.address.user : nullptr,
                            hasUser ? request.address.password : nullptr, request.typeCode);
    // The bar is started here by hand; from then on the lobby events control it.
    activityIndicator_->startAnimating();
  } else if (request.kind == SiteRequest::K_NewSite) {
    const int result = lobbies->createLobby(request.name, request.password);
    // The toggle is set only if the site was created (result 0), the request asks for it and the
    // password is not empty. The password goes into the field because rememberCredentials reads it
    // from there once the site has loaded.
    const bool remember = result == 0 && request.rememberPassword && request.password[0] != 0;
    if (remember) {
      char16_t wide[LogonCredentials::PASSWORD_BYTES];
      utils::utf8ToWide(request.password, wide, LogonCredentials::PASSWORD_BYTES);
      passwordField_->setText(wide, false);
    }
    rememberToggle_->setChecked(remember, false);
  }
}

// Attempts still running are cancelled first, so that an old one does not compete with the retry.
// Unlike startLogon this looks at the address before the site id: a request with a host name is
// opened by URL, anything else by id.
void SiteLoginViewController::logon() {
  const LogonCredentials credentials =
      makeLogonCredentials(userNameField_->getText(), passwordField_->getText());
  lby::LobbyManager* lobbies = services_->lobbyManager;
  lobbies->cancelRemoteLogins();
  const SiteRequest& request = transition_.request;
  if (request.kind == SiteRequest::K_Address && request.address.hostname[0] != 0) {
    char url[kUrlBytes];
    request.address.toURL(url, sizeof(url), false);
    // No type code: a retry lets the manager probe every remote back-end.
    lobbies->openRemoteSite(url, credentials.user, credentials.password, 0);
  } else {
    lobbies->openLobby(transition_.siteId, credentials.user, credentials.password);
  }
}

// The lobby listener is removed before the remote logins are cancelled, so events caused by the
// cancelling do not reach a dialog that is closing.
void SiteLoginViewController::viewWillDisappear(UIViewController* other) {
  if (CertificateManager* certificates = getAppContext()->certificateManager) {
    certificates->removeApprovalListener(nullptr, this);
    certificates->showPending(false);
  }
  UIDialog::viewWillDisappear(other);
  services_->lobbyManager->removeListener(&SiteLoginViewController::onLobbyEvent, this);
  services_->lobbyManager->cancelRemoteLogins();
}

void SiteLoginViewController::viewDidDisappear() {
  UIDialog::viewDidDisappear();
  if (closedCallback_) closedCallback_();
}

void SiteLoginViewController::onLobbyEvent(void* context, lby::LobbyManager*,
                                           const lby::LobbyEvent& event) {
  static_cast<SiteLoginViewController*>(context)->handleLobbyEvent(event);
}

// Does nothing until createContentView has made the text box.
void SiteLoginViewController::setStatus(const char16_t* status) {
  if (statusText_) statusText_->setText(status);
}

// The screen is updated first and the event acted on afterwards, since acting can lead away from
// this dialog. SLI_Unchanged matches neither test and leaves the bar alone.
void SiteLoginViewController::handleLobbyEvent(const lby::LobbyEvent& event) {
  const SiteLoadStatus status = siteLoadStatus(event);
  if (status.hasText) setStatus(status.text.c_str());
  if (activityIndicator_) {
    if (status.indicator == SLI_Start) activityIndicator_->startAnimating();
    if (status.indicator == SLI_Stop) activityIndicator_->stopAnimating();
  }
  lby::LobbyManager* lobbies = services_->lobbyManager;
  switch (event.kind) {
    case lby::LEK_DeterminingType:
    case lby::LEK_Loading:
      // A site opened from a program URI is marked as not persistent while it is still loading.
      // setLobbyFlags is given the complete flags, so the present ones are carried along.
      if (transition_.device.connect == 1 && event.object) {
        const lby::LobbyInfo& info = event.object->getInfo();
        lobbies->setLobbyFlags(info.siteId, info.flags | lby::LOBBY_FLAG_NOT_PERSISTENT);
      }
      break;
    case lby::LEK_Loaded:
      if (event.object) {
        // Credentials are stored only once the site has loaded, so an attempt that fails before
        // that leaves the keychain entry as it was. They are stored before zone detection, which
        // can end with the dialog being left.
        rememberCredentials(event.object);
        lobbies->detectZone(event.object);
      }
      break;
    case lby::LEK_ZoneSelected: onZoneSelected(event.object, event.payload.zoneSelected.zone); break;
    case lby::LEK_DeviceLimit:
      // The text is also posted as a notification. Without a view manager or notification center
      // the status line is all there is.
      if (IUIViewManager* views = UIViewManager::instance()) {
        if (UINotificationCenter* center = views->getNotificationCenter()) {
          center->postNotificationDefault(status.text.c_str(), 4);
        }
      }
      break;
    default: break;
  }
}

// False for a site the manager does not know, so rememberCredentials then insists on a user name.
bool SiteLoginViewController::isKnownWithoutRemoteAccess() const {
  const lby::LobbyInfo* info = services_->lobbyManager->findLobbyInfo(transition_.siteId);
  return info && !info->hasRemoteAccess;
}

void SiteLoginViewController::rememberCredentials(lby::Lobby* lobby) {
  // A password from a program URI serves that one logon only.
  if (!rememberToggle_->isChecked() || transition_.device.connect == 1 || !services_->keychain) return;
  // A new site and a known one without remote access are stored with the password alone. For the
  // others an empty user name means that nothing is stored.
  const bool userRequired =
      transition_.request.kind != SiteRequest::K_NewSite && !isKnownWithoutRemoteAccess();
  if (userRequired && userNameField_->isEmpty()) return;
  const sys::UUID& siteId = lobby->getInfo().siteId;
  // UTF-16 bytes with the terminator: 43 characters make (43 + 1) * 2 = 88, which just fills the
  // buffer startLogon reads into.
  const uint32_t valueBytes = (passwordField_->getTextLength() + 1) * 2;
  // A password of more than 127 characters exceeds the keychain's value limit and is refused.
  services_->keychain->set(siteId.bytes, sizeof(siteId.bytes), passwordField_->getText(), valueBytes,
                           userNameField_->getText());
}

// Zone 0 means that detection gave no answer; other values lead straight into the site.
void SiteLoginViewController::onZoneSelected(lby::Lobby* lobby, uint32_t zone) {
  if (zone != 0) {
    enterSite(lobby, zone);
    return;
  }
  // The certificate dialog is answered first; its approval retries the logon.
  if (services_->deviceManager && services_->deviceManager->hasPendingCertificates()) return;
  askForZone(lobby);
}

// The confirm button enters the site as local and the "Internet" button as internet. Escape enters
// nothing: it shows a text on the status line and leaves this dialog open for another try.
void SiteLoginViewController::askForZone(lby::Lobby* lobby) {
  auto question = std::make_shared<ZoneQuestionDialog>();
  question->setButtonTitle(DDB_OK, text(428));
  question->setButtonTitle(DDB_Cancel, text(429));
  // The question can outlive this dialog, so both callbacks test the weak pointer before they
  // touch a member.
  std::weak_ptr<UIViewController> weakSelf = weak_from_this();
  question->setConfirmCallback([this, weakSelf, lobby](UIDialog* dialog, AnyData*) {
    if (weakSelf.expired()) return;
    enterSite(lobby, kZoneLocal);
    dialog->dismiss({});
    zoneQuestion_.reset();
  });
  // The callback is stored in the question itself, so capturing the shared pointer would make the
  // question own itself and never be freed. The raw pointer is valid whenever the question runs
  // its callback.
  ZoneQuestionDialog* raw = question.get();
  question->setCancelCallback([this, weakSelf, lobby, raw](UIDialog*, AnyData*) {
    if (weakSelf.expired()) return;
    if (raw->cancelledFromKeyboard) {
      setStatus(text(412));
    } else {
      enterSite(lobby, kZoneInternet);
    }
    zoneQuestion_.reset();
  });
  zoneQuestion_ = question;
  question->show(nullptr);
}

// Hands the lobby, its zone and the device data to the transition callback. The record is also
// returned, and it is filled in even when no callback is set.
std::shared_ptr<AnyData> SiteLoginViewController::enterSite(lby::Lobby* lobby, uint32_t zone) {
  auto record = std::make_shared<LobbyTransitionData>();
  record->lobby = lobby;
  record->zone = zone;
  record->isNewSite = isZero(transition_.siteId) ? 1 : 0;
  record->device = transition_.device;
  if (transitionCallback_) {
    // A site counts as recent only when it is really handed over. It is added before the callback,
    // which may lead away from this dialog.
    if (settings_ && lobby) settings_->addRecentSite(lobby->getInfo().siteId);
    transitionCallback_(record);
  }
  return record;
}

}  // namespace app
