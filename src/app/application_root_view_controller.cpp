/*
 * Drives the application from start to close: it owns the site selection, logon and session
 * controllers, the updater, and the records behind the global AppContext. A site choice or a
 * program URI becomes a SiteSelectionTransitionData for the logon, whose result goes through
 * enterSession, possibly by way of the convert dialog, to the session screen. Leaving runs the
 * other way through leaveSession, which may first ask about running exports. The flag
 * legalPending_ holds back logons until the legal documents are accepted, and openSiteId_
 * remembers which site to reopen when a route expires.
 */
#include "app/application_root_view_controller.h"

#include <cstring>

#include "about/legal_documents.h"
#include "app/about/app_about_dialog.h"
#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/convert_site_dialog.h"
#include "app/lobby/lobby_user_data.h"
#include "app/platform/app_services.h"
#include "app/platform/windows_app.h"
#include "app/session/mail_handoff.h"
#include "app/session/session_root_view_controller.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/siteselection/logon_credentials.h"
#include "app/siteselection/site_login_view_controller.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "app/start_values.h"
#include "app/update/auto_updater.h"
#include "app/user_settings.h"
#include "app/user_settings_dialog.h"
#include "foundation/io/io_manager.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_jobs_file.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

// Text and numbers state the same version and both go to the updater, so they have to be changed
// together.
constexpr char VERSION_TEXT[] = "2.2.0.36";
constexpr uint32_t VERSION_NUMBERS[4] = {2, 2, 0, 36};
constexpr char SETTINGS_FILE[] = "user.settings";
constexpr uint32_t PATH_CAPACITY = 256;
constexpr float LEGAL_DIALOG_HEIGHT = 500.0f;

// Remembered answers.
constexpr char CLOSE_KEY[] = "7E60D4F0-D7BD-4B3E-B8E7-886C74E8F3B8";
constexpr char URI_KEY[] = "4D7F2ECC-77B0-47F8-B94D-522DA3B42293";

// Close reasons: the export manager's veto, and none.
constexpr char REASON_EXPORTS[] = "Videos are exported";
constexpr char REASON_DEFAULT[] = "Default";

constexpr uint32_t TEXT_WARNING = 76;
constexpr uint32_t TEXT_EXPORTS_RUNNING = 40;
constexpr uint32_t TEXT_REALLY_CLOSE = 39;
constexpr uint32_t TEXT_LEAVE_FOR_URI = 38;
constexpr uint32_t TEXT_LEAVE = 41;
constexpr uint32_t TEXT_WAIT = 42;
constexpr uint32_t TEXT_CANCEL = 55;
constexpr uint32_t TEXT_BACK_HELP = 158;

// Animations of the root navigation.
constexpr uint32_t ANIMATE_NONE = 0;
constexpr uint32_t ANIMATE_POP = 1;
constexpr uint32_t ANIMATE_PUSH = 2;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The questions and the lookups of remembered answers both build their key here, so the same UUID
// text finds the stored answer again.
AppSettingsKey keyFromText(const char* keyText) {
  sys::UUID uuid;
  sys::uuidFromString(&uuid, keyText);
  AppSettingsKey key;
  std::memcpy(key.bytes, uuid.bytes, sizeof(key.bytes));
  return key;
}

bool isZeroMac(const uint8_t* mac) {
  for (int i = 0; i < 6; ++i) {
    if (mac[i]) return false;
  }
  return true;
}

// The source needs no terminator, and longer text is cut: a capacity of 8 keeps 7 characters.
// Capacity must be at least 1, since capacity - 1 would wrap at 0.
void copyBounded(char* destination, uint32_t capacity, const char* source, uint32_t length) {
  const uint32_t count = length < capacity - 1 ? length : capacity - 1;
  if (count) std::memcpy(destination, source, count);
  destination[count] = 0;
}

// Gives capacity when no terminator is found within it, so the search does not run past that many
// characters.
uint32_t boundedLength(const char* text, uint32_t capacity) {
  uint32_t length = 0;
  while (length < capacity && text[length]) ++length;
  return length;
}

// A failed load counts as revision 0. The caller casts the result to unsigned, where a negative
// number would become a huge revision.
int32_t legalRevision(uint32_t documentId) {
  const int32_t revision = LegalDocuments::instance().loadRevision(documentId, sys::currentLanguageTag());
  return revision < 0 ? 0 : revision;
}

// The text is looked up when help is requested, not when the provider is made, so it follows the
// language current at that moment.
UIView::ToolTipProvider helpOf(uint32_t id) {
  return [id](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (!maxCount) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(id);
    items[0].title = text(id);
    return 1;
  };
}

IUIViewManager* viewManager() { return UIViewManager::instance(); }

}  // namespace

// Settings come first because the updater, the URI check and the controllers are given them.
// Callbacks and the device listener capture this and are attached once the controllers exist; the
// destructor detaches the listener and the application's handlers again.
ApplicationRootViewController::ApplicationRootViewController(Application& application,
                                                             StartScreenFactory makeStartScreen)
    : app_(application), services_(application.getServices()) {
  // The context has room for one controller's objects. A second controller would overwrite the
  // pointers of the first, so both must still be null.
  AppContext* ctx = getAppContext();
  FATAL_ASSERT_MSG(ctx->certificateManager == nullptr && ctx->userSettings == nullptr,
                   "appCtx_.certificateManager == NULL && appCtx_.userSettings == NULL");
  applyStartValues();
  std::memset(&launchSite_, 0, sizeof(launchSite_));
  launchSite_.address.init();
  // Line -1 means that no line was named; onHandOffUri tests for it.
  launchSite_.line = -1;

  ctx->certificateManager = createCertificateManager(services_->heap, services_->deviceManager);
  // The copies that earlier runs handed to the mail client are read by now.
  if (services_->ioManager) app::clearMailFolder(services_->ioManager);

  char path[PATH_CAPACITY];
  if (services_->ioManager &&
      services_->ioManager->buildPath(io::FID_ApplicationData, SETTINGS_FILE, path, sizeof(path))) {
    // Owned through the context and deleted in the destructor.
    ctx->userSettings = new UserSettings(path);
    ctx->userSettings->load();
  }
  UserSettings* settings = ctx->userSettings;

  if (settings) {
    if (UIWindow* window = app_.getWindow()) settings->generalSettings().apply(*window);

    // The updater keeps its switch and last check in the general settings, so it needs them.
    AutoUpdaterDesc desc{};
    desc.setVersion(VERSION_TEXT);
    std::memcpy(desc.versionNumbers, VERSION_NUMBERS, sizeof(desc.versionNumbers));
    desc.setProductKey(VIRESKA_PRODUCT_KEY);
    desc.setInstallerPath(VIRESKA_INSTALLER_PATH);
    desc.setStoreURL(defaultUpdateStoreURL());
    // The updater gets a pointer into the settings, which is why the destructor destroys the
    // updater before it deletes them.
    desc.settings = &settings->generalSettings();
    char keyPath[PATH_CAPACITY];
    if (services_->ioManager &&
        services_->ioManager->buildPath(io::FID_ProgramData, "update/signing_key.pem", keyPath, sizeof(keyPath))) {
      desc.signingKeyLoaded = loadUpdateSigningKey(keyPath, desc.signingKey);
    }
    if (IUIViewManager* views = viewManager()) desc.runLoop = views->getRunLoop();
    updater_ = AutoUpdater::create(services_->heap, desc, services_, app_.getWindow());
  }

  uriSchemeCheck_.bindSettings(settings);

  StartScreenCallbacks callbacks;
  // Data of another type, or none, is ignored here.
  callbacks.siteChosen = [this](const std::shared_ptr<AnyData>& data) {
    if (auto* request = dynamic_cast<SiteSelectionTransitionData*>(data.get())) showLogon(*request);
  };
  callbacks.settingsRequested = [this] { showUserSettings(); };
  siteSelectionController_ = makeStartScreen(services_, settings, callbacks);
  loginController_ = std::make_shared<SiteLoginViewController>(services_, settings);
  sessionRootController_ = std::make_shared<SessionRootViewController>(services_);

  if (UINavigationController* navigation = rootNavigation()) {
    if (std::shared_ptr<UIButton> back = navigation->getBarBackButton()) back->setToolTipProvider(helpOf(TEXT_BACK_HELP));
    navigation->setBackCallback(
        [this](UINavigationController* nav, bool* handled) { onNavigationBack(nav, handled); });
  }

  // The warning that openLaunchUri put off is shown now. The flag is cleared first, so later
  // logons that close do not repeat it.
  loginController_->setClosedCallback([this] {
    if (!uriWarningPending_) return;
    uriWarningPending_ = false;
    uriSchemeCheck_.warn();
  });
  // The logon goes away before enterSession runs, since that may put up the convert dialog.
  loginController_->setTransitionCallback([this](const std::shared_ptr<AnyData>& data) {
    loginController_->dismiss({});
    enterSession(data);
  });
  // The text comes with a length, so a terminated copy is made. A URI longer than the launchUri_
  // buffer is cut.
  app_.setLaunchTextHandler([this](const char* uri, uint32_t length) {
    char copy[sizeof(launchUri_)];
    copyBounded(copy, sizeof(copy), uri, length);
    onHandOffUri(copy);
  });
  if (services_->deviceManager) services_->deviceManager->addListener(&onDeviceEvent, this);
  app_.setCloseRequestHandler(
      [this](Application& app, const char* reason) { confirmClose(app, reason); });

  // The values are matched by position: limit before used tiles here, used tiles before limit in
  // the destructor. Each order has to follow its own struct, or the two numbers trade places.
  if (settings && services_->tileDataProvider) {
    const TileContingent& stored = settings->tileContingent();
    services_->tileDataProvider->restoreTileContingent(
        map::TileContingent{stored.periodStart, stored.dailyLimit, stored.tilesUsed});
  }
}

// Dialogs and handlers go first, because their callbacks use this object. Window state and tile
// count are then gathered into the settings, which are saved before they are deleted.
ApplicationRootViewController::~ApplicationRootViewController() {
  AppContext* ctx = getAppContext();
  if (IUIViewManager* views = viewManager()) views->dismissAllModals();
  app_.setLaunchTextHandler({});
  app_.setCloseRequestHandler({});
  if (services_->deviceManager) services_->deviceManager->removeListener(&onDeviceEvent, this);

  AutoUpdater::destroy(updater_);
  updater_ = nullptr;

  // The stored jobs are written back only once they were read, so that a run that never opened
  // a site keeps the file as it was.
  if (exportJobsLoaded_ && services_->deviceExportManager) {
    services_->deviceExportManager->pauseAllJobs();
    video::saveExportJobsFile(services_->ioManager, *services_->deviceExportManager);
  }

  if (UserSettings* settings = ctx->userSettings) {
    if (UIWindow* window = app_.getWindow()) settings->generalSettings().capture(*window);
    if (services_->tileDataProvider) {
      map::TileContingent contingent{};
      services_->tileDataProvider->getTileContingent(&contingent);
      settings->tileContingent() = TileContingent{contingent.periodStart, contingent.tilesUsed, contingent.dailyLimit};
    }
    settings->save();
    delete settings;
    ctx->userSettings = nullptr;
  }

  if (services_->ioManager && services_->lobbyManager) {
    LobbyUserData::removeOrphanedSiteFolders(services_->ioManager, services_->lobbyManager);
  }

  destroyCertificateManager(ctx->certificateManager);
  ctx->certificateManager = nullptr;

  sessionRootController_.reset();
  siteSelectionController_.reset();
  loginController_.reset();
}

UINavigationController* ApplicationRootViewController::rootNavigation() const {
  IUIViewManager* views = viewManager();
  return views ? views->getRootNavigationController() : nullptr;
}

// Shows the site selection, then opens the launch URI at once or after the legal documents are
// accepted. Without settings it stops early: neither the documents nor the URI are handled.
void ApplicationRootViewController::start(const char* launchUri) {
  if (UINavigationController* navigation = rootNavigation()) {
    navigation->pushViewController(siteSelectionController_, ANIMATE_NONE, nullptr);
  }
  if (launchUri) {
    // A copy is kept because the URI may have to wait for the legal dialog.
    copyBounded(launchUri_, sizeof(launchUri_), launchUri, boundedLength(launchUri, sizeof(launchUri_)));
  } else {
    launchUri_[0] = 0;
  }
  UserSettings* settings = getAppContext()->userSettings;
  if (!settings) return;
  // One stored number covers both documents through their sum. Revisions 3 and 2 give 5; when
  // either rises by one, 6 exceeds the stored 5 and acceptance is asked for again.
  const uint32_t revision = static_cast<uint32_t>(legalRevision(LD_Eula)) + static_cast<uint32_t>(legalRevision(LD_DataPolicy));
  if (revision <= settings->generalSettings().legalRevision) {
    openLaunchUri();
    return;
  }
  showLegalAcceptance(revision);
}

void ApplicationRootViewController::checkForUpdates() {
  // There is no updater when the settings could not be set up.
  if (updater_) updater_->onCheckUpdateTimer();
}

// From here until onLegalAccepted, the pending flag makes logOnToLaunchSite, showLogon and
// onHandOffUri return without doing anything.
void ApplicationRootViewController::showLegalAcceptance(uint32_t revision) {
  legalPending_ = 1;
  legalDialog_ = std::make_shared<AppAboutDialog>(services_->ioManager, ADM_Acceptance, LEGAL_DIALOG_HEIGHT);
  legalDialog_->setDocumentFlag(LD_Eula, false);
  legalDialog_->setDocumentFlag(LD_DataPolicy, false);
  legalDialog_->setConfirmCallback([this, revision](UIDialog* dialog, AnyData*) { onLegalAccepted(dialog, revision); });
  legalDialog_->show(nullptr);
}

void ApplicationRootViewController::onLegalAccepted(UIDialog* dialog, uint32_t revision) {
  dialog->dismiss({});
  // A confirmation from a dialog that has since been replaced is closed but not counted.
  if (dialog != legalDialog_.get()) return;
  if (UserSettings* settings = getAppContext()->userSettings) settings->generalSettings().legalRevision = revision;
  // Must be cleared before the launch URI is opened, because logOnToLaunchSite gives up while it
  // is set.
  legalPending_ = 0;
  openLaunchUri();
}

// A URI that does not ask for a connection leads to no logon, so the warning about the URI
// registration can appear right away.
void ApplicationRootViewController::openLaunchUri() {
  if (launchUri_[0] == 0) return;
  const bool registered = uriSchemeCheck_.matches();
  if (lby::parseLaunchUri(&uriState_, launchUri_, &launchSite_) != lby::LUR_Connect) {
    if (!registered) uriSchemeCheck_.warn();
    return;
  }
  // The logon clears the screen of dialogs: the warning waits until the logon has closed.
  uriWarningPending_ = !registered;
  logOnToLaunchSite();
}

// Dismisses one dialog after another until the view manager reports that none was dismissed.
void ApplicationRootViewController::dismissEveryModal(uint32_t mode) {
  IUIViewManager* views = viewManager();
  if (!views) return;
  while (views->dismissModal(mode)) {
  }
}

// Builds the logon request from launchSite_, which the last parsed URI filled in. Callers have
// already left any open session.
void ApplicationRootViewController::logOnToLaunchSite() {
  if (legalPending_) return;
  dismissEveryModal(0);
  SiteSelectionTransitionData data;
  data.request.kind = SiteRequest::K_Address;
  data.request.address = launchSite_.address;
  data.request.typeCode = launchSite_.siteType;
  data.device.line = launchSite_.line;
  std::memcpy(data.device.mac, launchSite_.mac, sizeof(data.device.mac));
  data.device.connect = launchSite_.connect;
  // A recorder named without a user is a stored site: its id is its MAC and ten zero bytes.
  if (launchSite_.address.user[0] == 0 && launchSite_.siteType == lby::LOBBY_TYPE_RECORDER) {
    std::memcpy(data.siteId.bytes, launchSite_.mac, sizeof(launchSite_.mac));
  }
  showLogon(data);
}

void ApplicationRootViewController::showLogon(const SiteSelectionTransitionData& data) {
  if (legalPending_) return;
  // The dialog copies the record when it appears, which may be after this call.
  logonRequest_ = data;
  loginController_->show(&logonRequest_);
}

// Handles a URI that arrives while the program runs. With no site open it goes to the logon; if
// the URI names the open site, the session just shows the device; otherwise the user is asked
// whether to leave.
void ApplicationRootViewController::onHandOffUri(const char* uri) {
  if (legalPending_ || !uri) return;
  if (lby::parseLaunchUri(&uriState_, uri, &launchSite_) != lby::LUR_Connect) return;
  UINavigationController* navigation = rootNavigation();
  lby::Lobby* lobby = sessionRootController_->currentLobby();
  if (!lobby) {
    // False means that the export question is open. Its confirm callback then does the logon, so
    // it must not be started here as well.
    if (leaveSession(navigation, true)) logOnToLaunchSite();
    return;
  }
  // A URI without a line can be completed when the site has exactly one device that is not a cloud
  // entry. With two or more, the line stays at -1.
  if (launchSite_.line == -1) {
    int found = -1;
    int count = 0;
    for (int i = 0; i < lobby->getDeviceCount(); ++i) {
      const lby::LobbyDeviceEntry& entry = lobby->getDevice(i);
      if (entry.kind == lby::LDK_Cloud) continue;
      found = static_cast<int>(entry.line);
      ++count;
    }
    if (count == 1) launchSite_.line = found;
  }
  const lby::LobbyInfo& info = lobby->getInfo();
  const uint8_t* mac = info.remoteAccess.mac;
  // A stored site without remote access has no address of its own to compare, so the device that
  // the URI names is looked up in it, and its MAC is used instead.
  if (!info.hasRemoteAccess && info.isPersistent() && launchSite_.siteType == lby::LOBBY_TYPE_DEVICES) {
    const lby::DeviceKey key(launchSite_.mac, static_cast<uint32_t>(launchSite_.line));
    if (const lby::LobbyDeviceEntry* entry = lobby->findDevice(key.id)) mac = entry->mac;
  }
  // An unset MAC must not count as a match: two zero addresses would compare equal and pass for
  // the same site.
  if (!isZeroMac(mac) && std::memcmp(mac, launchSite_.mac, 6) == 0) {
    UriDeviceRef device;
    device.line = launchSite_.line;
    std::memcpy(device.mac, launchSite_.mac, sizeof(device.mac));
    device.connect = launchSite_.connect;
    sessionRootController_->showDeviceFromUri(device);
    return;
  }
  askLeaveForUri(navigation);
}

// The device manager takes a plain function; the context pointer given to addListener leads back
// to the object.
void ApplicationRootViewController::onDeviceEvent(void* context, const video::DeviceEvent* events, uint32_t count) {
  static_cast<ApplicationRootViewController*>(context)->handleDeviceEvents(events, count);
}

// The batch is scanned before anything is done, so several expired routes in one call cause a
// single reopen.
void ApplicationRootViewController::handleDeviceEvents(const video::DeviceEvent* events, uint32_t count) {
  bool devicesAdded = false;
  bool routeExpired = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i].kind == video::DE_DeviceAdded) devicesAdded = true;
    if (events[i].kind == video::DE_RouteExpired) routeExpired = true;
  }
  if (devicesAdded && !exportJobsLoaded_ && services_->deviceExportManager) {
    // Set before loading, so the file is read once per run. The destructor also relies on it to
    // decide whether the jobs may be written back.
    exportJobsLoaded_ = true;
    video::loadExportJobsFile(services_->ioManager, *services_->deviceExportManager);
  }
  if (routeExpired) reopenSiteAfterSuspend();
}

// Goes back to the site selection and logs on again by site id. Unlike leaveSession it does not
// ask about running exports.
void ApplicationRootViewController::reopenSiteAfterSuspend() {
  // The site that was open is logged on to again; with none open there is nothing to restore.
  if (openSiteId_ == sys::UUID{}) return;
  // Copied because the member is cleared before the logon request is built.
  const sys::UUID siteId = openSiteId_;
  dismissEveryModal(0);
  if (UINavigationController* navigation = rootNavigation()) navigation->popToRootViewController(ANIMATE_POP);
  openSiteId_ = sys::UUID{};
  uriState_.reset();
  if (legalPending_) return;
  dismissEveryModal(0);
  SiteSelectionTransitionData data;
  data.siteId = siteId;
  showLogon(data);
}

bool ApplicationRootViewController::isSessionOnTop(UINavigationController* navigation) const {
  return navigation && navigation->getTopViewController() == sessionRootController_;
}

// Marking the event as handled lets leaveSession decide whether to go back, since a running export
// may call for a question first. On other screens the flag is left alone.
void ApplicationRootViewController::onNavigationBack(UINavigationController* navigation, bool* handled) {
  if (!isSessionOnTop(navigation)) return;
  *handled = true;
  leaveSession(navigation, false);
}

// True means the session has been left and the caller may go on. False means a question is open;
// its confirmation leaves later and, with logOnAfterwards, starts the logon itself.
bool ApplicationRootViewController::leaveSession(UINavigationController* navigation, bool logOnAfterwards) {
  video::DeviceExportManager* exports = services_->deviceExportManager;
  if (isSessionOnTop(navigation) && exports && exports->hasJobs()) {
    showExportWarning(exports, navigation, logOnAfterwards);
    // Resetting the URI state lets the same URI be accepted again. launchSite_ is not touched, so
    // a later logon still finds its target.
    uriState_.reset();
    return false;
  }
  leaveNow(navigation);
  uriState_.reset();
  return true;
}

void ApplicationRootViewController::leaveNow(UINavigationController* navigation) {
  dismissEveryModal(0);
  if (navigation) navigation->popToRootViewController(ANIMATE_POP);
  // With no site recorded, an expired route has nothing to reopen.
  openSiteId_ = sys::UUID{};
}

// May run twice for one site: the first pass can stop at the convert dialog, and convertSite calls
// it again after a successful conversion. Sites opened with connect set to 1 skip that dialog.
void ApplicationRootViewController::enterSession(const std::shared_ptr<AnyData>& data) {
  auto transition = std::dynamic_pointer_cast<LobbyTransitionData>(data);
  lby::Lobby* lobby = transition ? transition->lobby : nullptr;
  if (lobby && lobby->checkRemoteDevices() && transition->device.connect != 1) {
    convertDialog_ = std::make_shared<ConvertSiteDialog>(transition, lobby->getInfo().label);
    convertDialog_->setConfirmCallback([this](UIDialog* dialog, AnyData*) {
      convertSite(static_cast<ConvertSiteDialog*>(dialog));
    });
    // Cancel only gives up entering: the opened site goes, the stored one and its file stay.
    convertDialog_->setCancelCallback([this](UIDialog* dialog, AnyData*) {
      auto* convert = static_cast<ConvertSiteDialog*>(dialog);
      // convertSite sets this pointer to null once it has destroyed the site, which keeps it from
      // being destroyed a second time here.
      if (convert->transitionData()->lobby) {
        services_->lobbyManager->destroyLobby(convert->transitionData()->lobby);
        convert->transitionData()->lobby = nullptr;
      }
    });
    convertDialog_->show(nullptr);
    return;
  }
  dismissEveryModal(1);
  // A password from a program URI serves the one logon it came with.
  if (transition && transition->device.connect == 1) {
    // The URI's password lies in two places, the parsed site and the request kept for the logon
    // dialog, and both are wiped.
    std::memset(launchSite_.address.password, 0, sizeof(launchSite_.address.password));
    std::memset(logonRequest_.request.address.password, 0, sizeof(logonRequest_.request.address.password));
  }
  if (UINavigationController* navigation = rootNavigation()) {
    navigation->pushViewController(sessionRootController_, ANIMATE_PUSH, data);
  }
  // Read by reopenSiteAfterSuspend; without a lobby the empty id means that no site is open.
  openSiteId_ = lobby ? lobby->getInfo().siteId : sys::UUID{};
}

// Gives the opened site a name and password, turns it into a local one, moves its keychain entry
// and enters the session.
void ApplicationRootViewController::convertSite(ConvertSiteDialog* dialog) {
  const bool withPassword = dialog->isPasswordSectionOpen();
  const char16_t* passwordText = dialog->passwordField()->getText();
  // A password that is too short leaves the dialog open with nothing changed, so the user can
  // correct it.
  if (withPassword && dialog->passwordField()->getTextLength() < ConvertSiteDialog::MIN_PASSWORD_LENGTH) return;
  const LogonCredentials credentials = makeLogonCredentials(nullptr, withPassword ? passwordText : nullptr);

  // Holding the shared record here keeps it alive after the dialog is dismissed; enterSession
  // still needs it at the end.
  std::shared_ptr<LobbyTransitionData> transition = dialog->transitionData();
  lby::Lobby* lobby = transition->lobby;
  if (!lobby) {
    dialog->dismiss({});
    return;
  }
  char16_t name[ConvertSiteDialog::MAX_NAME_LENGTH + 1] = {};
  lby::copyText(name, ConvertSiteDialog::MAX_NAME_LENGTH + 1, dialog->nameField()->getText());
  lobby->getInfo().setLabel(name);
  lobby->setPassword(credentials.password);

  // Saved before the conversion, which may give the site another id; the old keychain entry is
  // found by this one.
  const sys::UUID formerId = lobby->getInfo().siteId;
  if (services_->lobbyManager->convertToLocalLobby(lobby, -1, name) != 0) {
    // The session is not entered, so nobody else would give the opened site back.
    services_->lobbyManager->destroyLobby(lobby);
    transition->lobby = nullptr;
    dialog->dismiss({});
    return;
  }
  // The entry under the former id goes only once the site has its new one.
  if (sys::Keychain* keychain = services_->keychain) {
    keychain->remove(formerId.bytes, sizeof(formerId.bytes));
    const sys::UUID& siteId = lobby->getInfo().siteId;
    // The password is stored when automatic logon is checked and a password was entered. In the
    // other cases, an entry already present under the new id is removed.
    if (dialog->autoLogonToggle()->isChecked() && withPassword) {
      // The size is in bytes and includes the terminator: 8 characters of 2 bytes give 18.
      // passwordText belongs to the dialog's field, so it is used before the dialog is dismissed.
      const uint32_t valueBytes = (dialog->passwordField()->getTextLength() + 1) * 2;
      keychain->set(siteId.bytes, sizeof(siteId.bytes), passwordText, valueBytes, u"");
    } else {
      keychain->remove(siteId.bytes, sizeof(siteId.bytes));
    }
  }
  dialog->dismiss({});
  lobby->setPassword(credentials.password);
  // Enters through the usual path, which would show the convert dialog again if checkRemoteDevices
  // still reported true.
  enterSession(transition);
}

void ApplicationRootViewController::showUserSettings() {
  UserSettings* settings = getAppContext()->userSettings;
  if (!settings) return;  // the dialog works on the settings' records
  UIWindow* window = app_.getWindow();
  // The window's present state is taken over first, so that the dialog works on current values
  // instead of those from the last start.
  if (window) settings->generalSettings().capture(*window);
  userSettingsDialog_ = std::make_shared<UserSettingsDialog>(services_, updater_);
  userSettingsDialog_->applyCallback_ = [this](AppSettings* applied) {
    if (UIWindow* target = app_.getWindow()) applied->apply(*target);
  };
  userSettingsDialog_->show(nullptr);
}

// OK carries the "leave" title and the second button a title chosen by the caller. Without keyText
// no option key is passed, which is how the export questions avoid a remembered answer.
std::shared_ptr<UIAlertDialog> ApplicationRootViewController::makeQuestion(uint32_t messageId,
                                                                           uint32_t secondButtonId,
                                                                           const char* keyText) {
  UIDialogOptionKey option;
  if (keyText) {
    const AppSettingsKey key = keyFromText(keyText);
    std::memcpy(option.bytes, key.bytes, sizeof(option.bytes));
  }
  auto question = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), text(messageId), DDB_OK | DDB_Cancel, DDB_OK,
                                                  keyText ? &option : nullptr);
  question->setButtonTitle(DDB_OK, text(TEXT_LEAVE));
  question->setButtonTitle(DDB_Cancel, text(secondButtonId));
  return question;
}

void ApplicationRootViewController::showQuestion(const std::shared_ptr<UIAlertDialog>& question) {
  // The member keeps the dialog alive after this call; the next question takes its place.
  question_ = question;
  question->show(nullptr);
}

void ApplicationRootViewController::showExportWarning(video::DeviceExportManager* exports,
                                                      UINavigationController* navigation,
                                                      bool logOnAfterwards) {
  std::shared_ptr<UIAlertDialog> question = makeQuestion(TEXT_EXPORTS_RUNNING, TEXT_WAIT, nullptr);
  question->setConfirmCallback([this, exports, navigation, logOnAfterwards](UIDialog* dialog, AnyData*) {
    // Device jobs are stopped before the session is left, and the logon comes last because it
    // needs the former site gone.
    exports->stopDeviceJobs();
    dialog->dismiss({});
    leaveNow(navigation);
    if (logOnAfterwards) logOnToLaunchSite();
  });
  showQuestion(question);
}

// A remembered answer is used without asking. Even an agreed leave passes through leaveSession, so
// running exports can still raise their own question.
void ApplicationRootViewController::askLeaveForUri(UINavigationController* navigation) {
  auto leave = [this, navigation] {
    if (leaveSession(navigation, true)) logOnToLaunchSite();
  };
  const AppSettingsKey key = keyFromText(URI_KEY);
  UserSettings* settings = getAppContext()->userSettings;
  uint32_t stored = 0;
  if (settings && settings->appSettings().get(key, &stored)) {
    if (stored == DDB_OK) leave();
    // The URI was turned down by the remembered answer, so its state is reset just as after a
    // click on Cancel.
    if (stored == DDB_Cancel) uriState_.reset();
    return;
  }
  std::shared_ptr<UIAlertDialog> question = makeQuestion(TEXT_LEAVE_FOR_URI, TEXT_CANCEL, URI_KEY);
  question->setConfirmCallback([leave](UIDialog* dialog, AnyData*) {
    dialog->dismiss({});
    leave();
  });
  // Declined: the same URI may be sent again.
  question->setCancelCallback([this](UIDialog*, AnyData*) { uriState_.reset(); });
  // Either button can be remembered here, unlike in confirmClose.
  question->setOptionCallback([settings, key](UIDialog*, uint32_t button) {
    if (settings) settings->appSettings().set(key, button);
  });
  showQuestion(question);
}

// Each path ends in requestQuit, at once or from a button: true closes, false keeps the program
// running.
void ApplicationRootViewController::confirmClose(Application& application, const char* reason) {
  Application* app = &application;
  // Whatever is not asked re-arms the close, so that the window can still be closed later.
  if (!reason) {
    app->requestQuit(false);
    return;
  }
  // Running exports are asked about each time; neither a stored answer nor an option callback is
  // involved.
  if (std::strcmp(reason, REASON_EXPORTS) == 0) {
    std::shared_ptr<UIAlertDialog> question = makeQuestion(TEXT_EXPORTS_RUNNING, TEXT_WAIT, nullptr);
    question->setConfirmCallback([app](UIDialog* dialog, AnyData*) {
      dialog->dismiss({});
      app->requestQuit(true);
    });
    question->setCancelCallback([app](UIDialog*, AnyData*) { app->requestQuit(false); });
    showQuestion(question);
    return;
  }
  if (std::strcmp(reason, REASON_DEFAULT) != 0) {
    app->requestQuit(false);
    return;
  }
  const AppSettingsKey key = keyFromText(CLOSE_KEY);
  UserSettings* settings = getAppContext()->userSettings;
  uint32_t stored = 0;
  if (settings && settings->appSettings().get(key, &stored)) {
    // A stored value other than OK keeps the window open.
    app->requestQuit(stored == DDB_OK);
    return;
  }
  std::shared_ptr<UIAlertDialog> question = makeQuestion(TEXT_REALLY_CLOSE, TEXT_CANCEL, CLOSE_KEY);
  question->setConfirmCallback([app](UIDialog* dialog, AnyData*) {
    dialog->dismiss({});
    app->requestQuit(true);
  });
  question->setCancelCallback([app](UIDialog*, AnyData*) { app->requestQuit(false); });
  // Only "Leave" is remembered: a remembered "Cancel" would leave no way to close.
  question->setOptionCallback([settings, key](UIDialog*, uint32_t button) {
    if (settings && button == DDB_OK) settings->appSettings().set(key, button);
  });
  showQuestion(question);
}

}  // namespace app
