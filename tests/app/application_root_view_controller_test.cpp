#include "app/application_root_view_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "about/legal_documents.h"
#include "app/about/app_about_dialog.h"
#include "app/app_context.h"
#include "app/convert_site_dialog.h"
#include "app/platform/app_services.h"
#include "app/platform/windows_app.h"
#include "app/session/session_root_view_controller.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/siteselection/site_login_view_controller.h"
#include "app/user_settings.h"
#include "app/user_settings_dialog.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "fakes/quiet_tile_provider.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_jobs_file.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace fs = std::filesystem;

namespace {

constexpr char CLOSE_KEY[] = "7E60D4F0-D7BD-4B3E-B8E7-886C74E8F3B8";
constexpr char URI_KEY[] = "4D7F2ECC-77B0-47F8-B94D-522DA3B42293";
constexpr char SCHEME_KEY[] = "F986D102-0621-405A-B6E4-28A3AB93D48A";
constexpr uint8_t CAMERA_MAC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

app::AppSettingsKey keyOf(const char* text) {
  sys::UUID uuid;
  sys::uuidFromString(&uuid, text);
  app::AppSettingsKey key;
  std::memcpy(key.bytes, uuid.bytes, sizeof(key.bytes));
  return key;
}

// The application as the root sees it: no window, no loop, and the close requests it got.
class FakeApplication : public app::Application {
 public:
  explicit FakeApplication(app::AppServices* services) : services_(services) {}
  void run() override {}
  app::AppServices* getServices() override { return services_; }
  UIWindow* getWindow() override { return nullptr; }
  void requestQuit(bool force) override { quits.push_back(force); }

  void handOff(const char* text) {
    if (launchTextHandler_) launchTextHandler_(text, static_cast<uint32_t>(std::strlen(text)));
  }
  void close(const char* reason) {
    if (closeRequestHandler_) closeRequestHandler_(*this, reason);
  }

  std::vector<bool> quits;

 private:
  app::AppServices* services_;
};

// The start screen double: keeps the callbacks the root installs.
class FakeStartScreen : public UIViewController {
 public:
  app::StartScreenCallbacks callbacks;
};

std::shared_ptr<FakeStartScreen> g_screen;

std::shared_ptr<UIViewController> makeFakeScreen(app::AppServices*, UserSettings*,
                                                 const app::StartScreenCallbacks& callbacks) {
  g_screen = std::make_shared<FakeStartScreen>();
  g_screen->callbacks = callbacks;
  return g_screen;
}

// The export service as the root drives it: whether jobs run, and what the root asked of it.
class RecordingExports final : public video::DeviceExportManager {
 public:
  uint32_t startDeviceExport(uint32_t&, video::Device*, uint32_t, uint32_t, const uint32_t*) override { return 0; }
  uint32_t addLocalExportJob(uint32_t&, video::Device*, uint32_t, uint32_t, const char*, const sys::UUID&) override {
    return 0;
  }
  void addJob(video::LiveExportResult&, video::Device*, const char*, const sys::UUID&) override {}
  void findJobId(uint32_t&, const video::Device*) const override {}
  bool removeJob(uint32_t) override { return false; }
  bool cancelJob(uint32_t) override { return false; }
  bool pauseJob(uint32_t) override { return false; }
  bool resumeJob(uint32_t) override { return false; }
  uint32_t jobState(uint32_t) const override { return 0; }
  void pauseAllJobs() override { calls.push_back("pause"); }
  void stopDeviceJobs() override {
    calls.push_back("stop");
    jobs = false;
  }
  bool addListener(utils::CallbackList::Function, void*) override { return true; }
  void removeListener(utils::CallbackList::Function, void*) override {}
  void requestUpdate() override {}
  bool saveJobs(io::Archiver&) const override {
    calls.push_back("save");
    return true;
  }
  bool loadJobs(io::Unarchiver&) override {
    calls.push_back("load");
    return true;
  }
  void refreshDeviceJobs() override {}
  uint64_t jobCount() const override { return 0; }
  uint64_t activeLiveJobCount() const override { return 0; }
  void allocateJobHandle(uint32_t&, uint8_t) override {}
  uint32_t beginBatch(const sys::UUID&, char*, uint64_t) override { return 0; }
  void setBatchJobCount(const sys::UUID&, uint32_t) override {}
  uint32_t createExportFolder(char*, uint64_t) override { return 0; }
  void updateBatches(const video::ExportEvent&) override {}
  bool hasJobs() const override { return jobs; }

  bool jobs = false;
  mutable std::vector<std::string> calls;
};

void press(UIDialog& dialog, uint32_t button) {
  std::shared_ptr<UIButton> control = dialog.getButton(button);
  ASSERT_NE(control, nullptr);
  control->onClick(control.get(), UIEvent(UIInputEvent()));
}

// The root over a real lobby manager, keychain, device and export managers on a scratch home,
// the UI kit's view manager with a root navigation, and the shipped legal documents.
class ApplicationRootTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/app_root_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "etc").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "share").c_str(), 1);
    createServices();

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.rootController = std::make_shared<UINavigationController>(2);
    views_.rootController->presentInView(views_.contentLayer, nullptr);
    views_.contentLayer->addSubview(views_.modalLayer);
  }

  void TearDown() override {
    views_.dismissAllModals();
    destroyRoot();
    views_.rootController->popAllViewControllers(0);
    clock_.advanceFrames(40, 0.016f);
    views_.rootController.reset();
    UITextFieldSelectionHelper::releaseInstance();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    // The layers and the kit's records keep views of the session (removed subviews leave at the
    // next layout), whose panes hold the services.
    views_.modalLayer.reset();
    views_.contentLayer.reset();
    views_.helpRequests.clear();
    views_.dragRequests.clear();
    views_.shownPopup.reset();
    views_.popupOwner.reset();
    g_screen.reset();
    destroyServices();
    std::error_code error;
    fs::remove_all(root_, error);
  }

  void createServices() {
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-linux");
    LegalAppInfo info;
    ASSERT_TRUE(LegalDocuments::instance().load(io_, &info, &catalogue));
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    const fs::path appData = io_->folderPath(io::FID_ApplicationData);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData / "user.keychain").c_str());
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);
    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_;
    services_.keychain = keychain_;
    services_.deviceManager = devices_;
    services_.deviceExportManager = &exports_;
    tiles_ = std::make_unique<fakes::QuietTileProvider>(root_.string());
    services_.tileDataProvider = tiles_->provider.get();
    // The session's panes open cameras through the video manager and fetch on the main queue.
    sys::setMainTaskQueue(queue_);
    video::VideoManagerDesc videoDesc;
    videoDesc.heap = utils::defaultHeap();
    videoDesc.texturePool = video_.pool;
    videoDesc.device = video_.device;
    videoDesc.deviceManager = devices_;
    videos_ = video::createVideoManager(videoDesc);
    services_.videoManager = videos_;
    services_.texturePool = video_.pool;
    application_ = std::make_unique<FakeApplication>(&services_);
  }

  void destroyServices() {
    // The kit's request log keeps the dialogs, which hold the services.
    views_.modalRequests.clear();
    drain();
    lby::destroyLobbyManager(lobbies_);
    video::destroyVideoManager(videos_);
    video::destroyDeviceManager(devices_);
    sys::setMainTaskQueue(nullptr);
    sys::destroyKeychain(keychain_);
    sys::destroyTaskQueueManaged(queue_);
    io::destroyIOManager(io_);
  }

  void makeRoot() { root = std::make_unique<app::ApplicationRootViewController>(*application_, &makeFakeScreen); }

  void destroyRoot() {
    if (!root) return;
    views_.rootController->popAllViewControllers(0);
    clock_.advanceFrames(40, 0.016f);
    root.reset();
  }

  void drain() {
    while (sys::processTasks(queue_, sys::UNLIMITED_BUDGET) == 0) {
    }
  }
  void settle() {
    drain();
    clock_.advanceFrames(40, 0.016f);
    drain();
  }

  fs::path settingsPath() const { return fs::path(io_->folderPath(io::FID_ApplicationData)) / "user.settings"; }

  static uint32_t currentRevision() {
    auto revision = [](uint32_t id) {
      const int32_t r = LegalDocuments::instance().loadRevision(id, "en-US");
      return r < 0 ? 0u : static_cast<uint32_t>(r);
    };
    return revision(LD_Eula) + revision(LD_DataPolicy);
  }

  // A settings file as an earlier run left it: the accepted revision, the URI-scheme warning
  // silenced, and any remembered answers.
  void writeSettings(uint32_t acceptedRevision, const std::vector<std::pair<const char*, uint32_t>>& answers = {},
                     bool schemeWarningSilenced = true) {
    fs::create_directories(settingsPath().parent_path());
    UserSettings settings(settingsPath().c_str());
    settings.generalSettings().legalRevision = acceptedRevision;
    if (schemeWarningSilenced) settings.appSettings().set(keyOf(SCHEME_KEY), 1);
    for (const auto& [key, value] : answers) settings.appSettings().set(keyOf(key), value);
    ASSERT_TRUE(settings.save());
  }

  void startAccepted(const char* uri = nullptr, const std::vector<std::pair<const char*, uint32_t>>& answers = {}) {
    writeSettings(currentRevision(), answers);
    makeRoot();
    root->start(uri);
    settle();
  }

  bool logonShown() const {
    return root->loginController()->getCurrentState() == UIViewController::AS_DidAppear;
  }
  UIViewController* top() const { return views_.rootController->getTopViewController().get(); }
  bool questionShown(uint32_t messageId) const {
    const std::shared_ptr<UIAlertDialog>& question = root->question();
    if (!question || question->getCurrentState() != UIViewController::AS_DidAppear) return false;
    return question->getMessageBox()->getLabel()->getText() ==
           std::u16string(sys::localizedText(sys::currentLanguage(), messageId));
  }
  UserSettings& settings() { return *app::getAppContext()->userSettings; }

  // A stored device site, opened as the logon would hand it on, and the session entered.
  lby::Lobby* enterStoredSite(bool remoteAccessMac = true, int devices = 1) {
    lby::Lobby* lobby = createStored(u"Depot");
    if (!lobby) return nullptr;
    lby::LobbyInfo& info = lobby->getInfo();
    info.type = lby::LOBBY_TYPE_DEVICES;
    if (remoteAccessMac) {
      info.hasRemoteAccess = 1;
      std::memcpy(info.remoteAccess.mac, CAMERA_MAC, 6);
    }
    for (int i = 0; i < devices; ++i) {
      lby::LobbyDeviceEntry* entry = lobby->addDevice();
      entry->kind = lby::LDK_User;
      entry->line = static_cast<uint16_t>(3 + i);
      entry->mac[5] = static_cast<uint8_t>(0x60 + i);
      // Cameras behind the site's own host are keyed by its MAC and their line.
      entry->deviceId = lby::DeviceKey(remoteAccessMac ? CAMERA_MAC : entry->mac, entry->line).id;
    }
    auto data = std::make_shared<app::LobbyTransitionData>();
    data->lobby = lobby;
    data->zone = 1;
    root->enterSession(data);
    settle();
    return lobby;
  }

  // A new stored site, opened: the lobby the manager hands on when it is created.
  lby::Lobby* createStored(const char16_t* name) {
    lby::Lobby* opened = nullptr;
    auto listener = [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
      if (event.kind == lby::LEK_Loaded) *static_cast<lby::Lobby**>(context) = event.object;
    };
    lobbies_->addListener(listener, &opened);
    EXPECT_EQ(lobbies_->createLobby(name, ""), 0);
    drain();
    lobbies_->removeListener(listener, &opened);
    EXPECT_NE(opened, nullptr);
    return opened;
  }

  fs::path root_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::Keychain* keychain_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  RecordingExports exports_;
  lby::LobbyManager* lobbies_ = nullptr;
  // Goes after the kit's view manager, whose records keep views of the session.
  std::unique_ptr<fakes::QuietTileProvider> tiles_;
  VideoTestDevice video_;
  video::VideoManager* videos_ = nullptr;
  app::AppServices services_;
  std::unique_ptr<FakeApplication> application_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_;
  std::unique_ptr<app::ApplicationRootViewController> root;
};

TEST_F(ApplicationRootTest, FirstStartShowsTheScreenThenTheAcceptanceAndTheLaunchUriOnlyAfterIt) {
  ASSERT_GT(currentRevision(), 0u);
  makeRoot();
  // Silence the URI-scheme warning so that only the acceptance and the logon come up.
  settings().appSettings().set(keyOf(SCHEME_KEY), 1);
  root->start("tavikvireska://site.example.test/connect");
  settle();
  EXPECT_EQ(top(), g_screen.get());
  ASSERT_NE(root->legalDialog(), nullptr);
  EXPECT_TRUE(root->isLegalPending());
  EXPECT_EQ(root->legalDialog()->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_FALSE(logonShown());

  // A hand-off while the acceptance is up is dropped.
  application_->handOff("tavikvireska://other.example.test/connect");
  settle();
  EXPECT_FALSE(logonShown());
  // So is a site chosen behind it.
  auto chosen = std::make_shared<app::SiteSelectionTransitionData>();
  chosen->siteId.bytes[0] = 1;
  g_screen->callbacks.siteChosen(chosen);
  settle();
  EXPECT_FALSE(logonShown());

  root->legalDialog()->getAcceptToggle()->setChecked(true, true);
  for (int page = 0; page < 4 && root->isLegalPending(); ++page) press(*root->legalDialog(), DDB_OK);
  settle();
  EXPECT_FALSE(root->isLegalPending());
  EXPECT_EQ(settings().generalSettings().legalRevision, currentRevision());
  ASSERT_TRUE(logonShown());
  const app::SiteSelectionTransitionData& request = root->loginController()->getTransition();
  EXPECT_EQ(request.request.kind, app::SiteRequest::K_Address);
  EXPECT_STREQ(request.request.address.hostname, "site.example.test");
  EXPECT_EQ(request.device.connect, 1u);
}

// A launch URI while the desktop names no program for the scheme: the logon comes first, and the
// warning, with the Linux remedy, once the logon has closed (the logon clears the screen).
TEST_F(ApplicationRootTest, TheUriRegistrationWarningFollowsTheLogonItOpened) {
  writeSettings(currentRevision(), {}, false);
  makeRoot();
  root->start("tavikvireska://site.example.test/connect");
  settle();
  ASSERT_TRUE(logonShown());
  // The warning's message as shown in the modal layer, or empty.
  auto warning = [this]() -> std::u16string {
    std::vector<UIView*> pending{views_.modalLayer.get()};
    while (!pending.empty()) {
      UIView* view = pending.back();
      pending.pop_back();
      auto* box = dynamic_cast<UITextBox*>(view);
      if (box && box->isVisibleInHierarchy(false) && box->getLabel()->getText().find(u"xdg-mime") != std::u16string::npos) {
        return box->getLabel()->getText();
      }
      for (const UISubviewEntry& entry : view->getSubviews()) pending.push_back(entry.view.get());
    }
    return {};
  };
  EXPECT_TRUE(warning().empty());
  root->loginController()->dismiss({});
  settle();
  const std::u16string message = warning();
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.find(u"xdg-mime default vireska.desktop x-scheme-handler/tavikvireska"), std::u16string::npos);
  EXPECT_NE(message.find(u"~/.local/share/applications"), std::u16string::npos);
  EXPECT_EQ(message.find(u"reinstall"), std::u16string::npos);
}

TEST_F(ApplicationRootTest, AnAcceptedRevisionGoesStraightToTheLogon) {
  startAccepted("tavikvireska://site.example.test/connect?type=mirt&line=2&mac=00-11-22-33-44-55");
  EXPECT_EQ(root->legalDialog(), nullptr);
  ASSERT_TRUE(logonShown());
  const app::SiteSelectionTransitionData& request = root->loginController()->getTransition();
  EXPECT_EQ(request.request.typeCode, lby::LOBBY_TYPE_DEVICES);
  EXPECT_EQ(request.device.line, 2);
  EXPECT_EQ(std::memcmp(request.device.mac, CAMERA_MAC, 6), 0);
  EXPECT_EQ(request.siteId, sys::UUID{});
}

TEST_F(ApplicationRootTest, AUriPasswordIsForgottenOnceItsSiteIsEntered) {
  startAccepted("tavikvireska://admin:S3cret@site.example.test/connect");
  ASSERT_TRUE(logonShown());
  EXPECT_STREQ(root->launchSite().address.password, "S3cret");
  EXPECT_EQ(std::strstr(root->uriState().lastUri(), "S3cret"), nullptr);
  // The logon hands on a site it opened; here one made aside stands for it.
  root->loginController()->dismiss({});
  settle();
  lby::Lobby* lobby = createStored(u"Depot");
  ASSERT_NE(lobby, nullptr);
  auto data = std::make_shared<app::LobbyTransitionData>();
  data->lobby = lobby;
  data->device.connect = 1;
  root->enterSession(data);
  settle();
  EXPECT_EQ(top(), root->sessionRootController().get());
  EXPECT_STREQ(root->launchSite().address.password, "");
  EXPECT_STREQ(root->launchSite().address.user, "admin");
}

TEST_F(ApplicationRootTest, ARecorderWithoutUserIsLoggedOnToByItsMac) {
  struct Case {
    const char* uri;
    bool byMac;
  } cases[] = {
      {"tavikvireska://rec.example.test/connect?type=kyvo&mac=00-11-22-33-44-55", true},
      {"tavikvireska://admin@rec.example.test/connect?type=kyvo&mac=00-11-22-33-44-55", false},
      {"tavikvireska://rec.example.test/connect?type=mirt&mac=00-11-22-33-44-55", false},
  };
  writeSettings(currentRevision());
  makeRoot();
  root->start(nullptr);
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    application_->handOff(c.uri);
    settle();
    ASSERT_TRUE(logonShown());
    const app::SiteSelectionTransitionData& request = root->loginController()->getTransition();
    sys::UUID expected{};
    if (c.byMac) std::memcpy(expected.bytes, CAMERA_MAC, 6);
    EXPECT_EQ(request.siteId, expected);
    EXPECT_STREQ(request.request.address.hostname, "rec.example.test");
    root->loginController()->dismiss({});
    settle();
  }
}

TEST_F(ApplicationRootTest, HandOffsWhileASiteIsOpen) {
  struct Case {
    const char* uri;
    bool remoteAccessMac;
    int devices;
    bool opensCamera;
    int line;  // what the URI's line becomes
  } cases[] = {
      // The open site's own MAC opens the camera without a question.
      {"tavikvireska://h/connect?line=3&mac=00-11-22-33-44-55", true, 2, true, 3},
      // No line and exactly one device entry: that entry's line.
      {"tavikvireska://h/connect?mac=00-11-22-33-44-55", true, 1, true, 3},
      // No line and two entries: the line stays unknown.
      {"tavikvireska://h/connect?mac=00-11-22-33-44-55", true, 2, true, -1},
      // Another MAC asks.
      {"tavikvireska://h/connect?line=3&mac=00-11-22-33-44-66", true, 1, false, 3},
      // A site without a MAC always asks, even for an all-zero one.
      {"tavikvireska://h/connect?line=3", false, 1, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    startAccepted();
    lby::Lobby* lobby = enterStoredSite(c.remoteAccessMac, c.devices);
    ASSERT_NE(lobby, nullptr);
    ASSERT_EQ(top(), root->sessionRootController().get());
    application_->handOff(c.uri);
    settle();
    EXPECT_EQ(root->launchSite().line, c.line);
    EXPECT_EQ(questionShown(38), !c.opensCamera);
    EXPECT_FALSE(logonShown());
    EXPECT_EQ(top(), root->sessionRootController().get());
    if (c.opensCamera && c.line >= 0) {
      ASSERT_NE(root->sessionRootController()->shownDevice(), nullptr);
      EXPECT_EQ(root->sessionRootController()->shownDevice()->line, c.line);
    }
    views_.dismissAllModals();
    destroyRoot();
    std::error_code error;
    fs::remove(settingsPath(), error);
  }
}

TEST_F(ApplicationRootTest, LeavingForAUriAsksAndLeaveLogsOn) {
  startAccepted();
  ASSERT_NE(enterStoredSite(), nullptr);
  application_->handOff("tavikvireska://other.example.test/connect");
  settle();
  ASSERT_TRUE(questionShown(38));
  press(*root->question(), DDB_OK);
  settle();
  EXPECT_EQ(top(), g_screen.get());
  EXPECT_EQ(root->sessionRootController()->currentLobby(), nullptr);
  ASSERT_TRUE(logonShown());
  EXPECT_STREQ(root->loginController()->getTransition().request.address.hostname, "other.example.test");
}

TEST_F(ApplicationRootTest, RememberedUriAnswers) {
  struct Case {
    uint32_t stored;
    bool leaves;
    bool forgetsUri;
  } cases[] = {{1, true, true}, {2, false, true}, {7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    startAccepted(nullptr, {{URI_KEY, c.stored}});
    ASSERT_NE(enterStoredSite(), nullptr);
    application_->handOff("tavikvireska://other.example.test/connect");
    settle();
    EXPECT_EQ(root->question(), nullptr);
    EXPECT_EQ(top() == g_screen.get(), c.leaves);
    EXPECT_EQ(logonShown(), c.leaves);
    EXPECT_EQ(root->uriState().lastUri()[0] == 0, c.forgetsUri);
    views_.dismissAllModals();
    destroyRoot();
    std::error_code error;
    fs::remove(settingsPath(), error);
  }
}

TEST_F(ApplicationRootTest, DecliningTheUriQuestionWithTheToggleDeclinesLaterOnesSilently) {
  startAccepted();
  ASSERT_NE(enterStoredSite(), nullptr);
  const char* uri = "tavikvireska://other.example.test/connect";
  application_->handOff(uri);
  settle();
  ASSERT_TRUE(questionShown(38));
  root->question()->getOptionToggle()->setChecked(true, false);
  press(*root->question(), DDB_Cancel);
  settle();
  uint32_t stored = 0;
  EXPECT_TRUE(settings().appSettings().get(keyOf(URI_KEY), &stored));
  EXPECT_EQ(stored, 2u);
  std::shared_ptr<UIAlertDialog> first = root->question();
  // The same URI again: accepted by the parser (the last one was forgotten), declined silently.
  application_->handOff(uri);
  settle();
  EXPECT_EQ(root->question(), first);
  EXPECT_NE(first->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_EQ(top(), root->sessionRootController().get());
  EXPECT_STREQ(root->uriState().lastUri(), "");
}

TEST_F(ApplicationRootTest, BackWithRunningExportsWarnsAndLeaveStopsThem) {
  startAccepted();
  ASSERT_NE(enterStoredSite(), nullptr);
  exports_.jobs = true;

  bool handled = false;
  root->onNavigationBack(views_.rootController.get(), &handled);
  settle();
  EXPECT_TRUE(handled);
  ASSERT_TRUE(questionShown(40));
  EXPECT_EQ(top(), root->sessionRootController().get());
  press(*root->question(), DDB_Cancel);  // Wait
  settle();
  EXPECT_EQ(top(), root->sessionRootController().get());
  EXPECT_TRUE(exports_.calls.empty());

  root->onNavigationBack(views_.rootController.get(), &handled);
  settle();
  ASSERT_TRUE(questionShown(40));
  press(*root->question(), DDB_OK);  // Leave
  settle();
  // The root, the session's export list and the session root each stop the device jobs as the
  // site goes; nothing else is asked of the exports.
  ASSERT_FALSE(exports_.calls.empty());
  EXPECT_EQ(std::count(exports_.calls.begin(), exports_.calls.end(), "stop"),
            static_cast<std::ptrdiff_t>(exports_.calls.size()));
  EXPECT_EQ(top(), g_screen.get());
  EXPECT_EQ(root->sessionRootController()->currentLobby(), nullptr);
  EXPECT_FALSE(logonShown());
}

TEST_F(ApplicationRootTest, StoredExportJobsAreReadWithTheFirstDevicesAndWrittenBackAtTeardown) {
  // A run that never saw a device leaves the job file alone.
  startAccepted();
  destroyRoot();
  EXPECT_TRUE(exports_.calls.empty());

  ASSERT_TRUE(video::saveExportJobsFile(io_, exports_));
  exports_.calls.clear();
  startAccepted();
  video::DeviceEvent added{};
  added.kind = video::DE_DeviceAdded;
  const video::DeviceEvent twice[2] = {added, added};
  app::ApplicationRootViewController::onDeviceEvent(root.get(), twice, 2);
  app::ApplicationRootViewController::onDeviceEvent(root.get(), &added, 1);
  EXPECT_EQ(exports_.calls, std::vector<std::string>{"load"});
  destroyRoot();
  EXPECT_EQ(exports_.calls, (std::vector<std::string>{"load", "pause", "save"}));
}

TEST_F(ApplicationRootTest, BackOnTheStartScreenIsLeftToTheNavigation) {
  startAccepted();
  bool handled = false;
  root->onNavigationBack(views_.rootController.get(), &handled);
  EXPECT_FALSE(handled);
  ASSERT_NE(enterStoredSite(), nullptr);
  root->onNavigationBack(views_.rootController.get(), &handled);
  settle();
  EXPECT_TRUE(handled);
  EXPECT_EQ(top(), g_screen.get());
}

TEST_F(ApplicationRootTest, ALongSuspendReopensTheSiteThatWasOpen) {
  startAccepted("tavikvireska://launch.example.test/connect");
  root->loginController()->dismiss({});
  settle();
  video::DeviceEvent expired{};
  expired.kind = video::DE_RouteExpired;
  // Nothing open: nothing happens, whatever the launch URI was.
  app::ApplicationRootViewController::onDeviceEvent(root.get(), &expired, 1);
  settle();
  EXPECT_FALSE(logonShown());

  lby::Lobby* lobby = enterStoredSite();
  ASSERT_NE(lobby, nullptr);
  const sys::UUID siteId = lobby->getInfo().siteId;
  app::ApplicationRootViewController::onDeviceEvent(root.get(), &expired, 1);
  settle();
  // The logon opened that stored site again (it needs no password) and the session came back
  // with a fresh lobby of it.
  EXPECT_EQ(root->loginController()->getTransition().siteId, siteId);
  EXPECT_EQ(root->loginController()->getTransition().request.kind, app::SiteRequest::K_None);
  EXPECT_EQ(top(), root->sessionRootController().get());
  ASSERT_NE(root->sessionRootController()->currentLobby(), nullptr);
  EXPECT_EQ(root->sessionRootController()->currentLobby()->getInfo().siteId, siteId);
}

TEST_F(ApplicationRootTest, RememberedCloseAnswers) {
  struct Case {
    const char* reason;
    int stored;  // -1: none
    bool asks;
    uint32_t messageId;
    std::vector<bool> quits;
  } cases[] = {
      {"Default", -1, true, 39, {}},
      {"Default", 1, false, 0, {true}},
      // Any other remembered answer keeps the window and lets a later close ask again.
      {"Default", 2, false, 0, {false}},
      // The export question comes even with a remembered close.
      {"Videos are exported", 1, true, 40, {}},
      {"Something else", -1, false, 0, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.stored));
    std::vector<std::pair<const char*, uint32_t>> answers;
    if (c.stored >= 0) answers.push_back({CLOSE_KEY, static_cast<uint32_t>(c.stored)});
    startAccepted(nullptr, answers);
    application_->quits.clear();
    application_->close(c.reason);
    settle();
    EXPECT_EQ(c.asks ? questionShown(c.messageId) : root->question() != nullptr, c.asks);
    EXPECT_EQ(application_->quits, c.quits);
    views_.dismissAllModals();
    destroyRoot();
    std::error_code error;
    fs::remove(settingsPath(), error);
  }
}

TEST_F(ApplicationRootTest, TheCloseQuestionRemembersOnlyLeave) {
  struct Case {
    uint32_t button;
    bool stored;
    bool force;
  } cases[] = {{DDB_OK, true, true}, {DDB_Cancel, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    startAccepted();
    application_->quits.clear();
    application_->close("Default");
    settle();
    ASSERT_TRUE(questionShown(39));
    root->question()->getOptionToggle()->setChecked(true, false);
    press(*root->question(), c.button);
    settle();
    EXPECT_EQ(application_->quits, std::vector<bool>{c.force});
    uint32_t value = 0;
    EXPECT_EQ(settings().appSettings().get(keyOf(CLOSE_KEY), &value), c.stored);
    views_.dismissAllModals();
    destroyRoot();
    std::error_code error;
    fs::remove(settingsPath(), error);
  }
}

TEST_F(ApplicationRootTest, TeardownSavesTheSettingsAndRemovesOrphanedSiteFolders) {
  startAccepted();
  const fs::path orphan = fs::path(io_->folderPath(io::FID_ApplicationData)) /
                          "0F8E1D2C-3B4A-5968-7766-554433221100.data";
  fs::create_directories(orphan);
  settings().addRecentSite(sys::UUID{{1, 2, 3}});
  destroyRoot();
  EXPECT_EQ(app::getAppContext()->userSettings, nullptr);
  EXPECT_EQ(app::getAppContext()->certificateManager, nullptr);
  EXPECT_FALSE(fs::exists(orphan));
  UserSettings reloaded(settingsPath().c_str());
  ASSERT_TRUE(reloaded.load());
  EXPECT_NE(UserSettings::findRecentSite(reloaded.recentSites(), sys::UUID{{1, 2, 3}}), nullptr);
}

TEST_F(ApplicationRootTest, WithoutASettingsPathNothingIsAskedNorSavedAndTheApprovalStillGoes) {
  // An application-data folder whose settings path exceeds 255 bytes.
  destroyServices();
  const fs::path deep = root_ / std::string(200, 'd') / std::string(60, 'e');
  ::setenv("XDG_DATA_HOME", deep.c_str(), 1);
  createServices();
  makeRoot();
  EXPECT_EQ(app::getAppContext()->userSettings, nullptr);
  EXPECT_NE(app::getAppContext()->certificateManager, nullptr);
  EXPECT_EQ(root->updater(), nullptr);
  root->start("tavikvireska://site.example.test/connect");
  settle();
  EXPECT_EQ(top(), g_screen.get());
  EXPECT_EQ(root->legalDialog(), nullptr);
  EXPECT_FALSE(logonShown());
  const fs::path appData = io_->folderPath(io::FID_ApplicationData);
  destroyRoot();
  EXPECT_FALSE(fs::exists(appData / "user.settings"));
  EXPECT_EQ(app::getAppContext()->certificateManager, nullptr);
}

TEST_F(ApplicationRootTest, ASiteChosenOnTheStartScreenOpensTheLogon) {
  startAccepted();
  auto chosen = std::make_shared<app::SiteSelectionTransitionData>();
  chosen->request.kind = app::SiteRequest::K_NewSite;
  std::u16string(u"Yard").copy(chosen->request.name, 64);
  g_screen->callbacks.siteChosen(chosen);
  settle();
  // The logon creates the new site and hands it on; the session root shows it under its label.
  EXPECT_FALSE(logonShown());
  EXPECT_EQ(top(), root->sessionRootController().get());
  ASSERT_NE(root->sessionRootController()->currentLobby(), nullptr);
  EXPECT_EQ(root->sessionRootController()->getTitle(), u"Yard");
}

TEST_F(ApplicationRootTest, OnlyOneRootMayExist) {
  startAccepted();
  EXPECT_DEATH(app::ApplicationRootViewController second(*application_, &makeFakeScreen),
               "appCtx_.certificateManager == NULL && appCtx_.userSettings == NULL");
}

TEST_F(ApplicationRootTest, TheSettingsButtonOpensTheUserSettings) {
  startAccepted();
  g_screen->callbacks.settingsRequested();
  settle();
  ASSERT_NE(root->userSettingsDialog(), nullptr);
  EXPECT_EQ(root->userSettingsDialog()->getCurrentState(), UIViewController::AS_DidAppear);
}

// The convert-site question: a stored device site reached remotely.
class ConvertSiteTest : public ApplicationRootTest {
 protected:
  lby::Lobby* offerConversion() {
    startAccepted();
    lby::Lobby* lobby = createStored(u"Remote depot");
    if (!lobby) return nullptr;
    formerId_ = lobby->getInfo().siteId;
    lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
    lobby->setRemoteAccess(true);
    lby::LobbyDeviceEntry* entry = lobby->addDevice();
    entry->kind = lby::LDK_User;
    entry->line = 1;
    EXPECT_TRUE(lobby->checkRemoteDevices());
    const char16_t old[] = u"old-secret";
    EXPECT_TRUE(keychain_->set(formerId_.bytes, 16, old, sizeof(old), u"admin"));
    auto data = std::make_shared<app::LobbyTransitionData>();
    data->lobby = lobby;
    data->zone = 2;
    root->enterSession(data);
    settle();
    return lobby;
  }

  bool hasEntry(const sys::UUID& id, std::u16string* value = nullptr) {
    char16_t buffer[128] = {};
    char16_t description[64] = {};
    const bool found = keychain_->get(id.bytes, 16, buffer, sizeof(buffer), description, 64).found != 0;
    if (value) *value = buffer;
    return found;
  }

  sys::UUID formerId_{};
};

TEST_F(ConvertSiteTest, TheDialogOffersTheSiteUnderItsName) {
  ASSERT_NE(offerConversion(), nullptr);
  const std::shared_ptr<app::ConvertSiteDialog>& dialog = root->convertDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_EQ(dialog->getTitle(), u"Create a user-managed site");
  EXPECT_EQ(dialog->getSize(), (UISize{500, 420}));
  EXPECT_EQ(std::u16string(dialog->nameField()->getText()), u"Remote depot");
  EXPECT_EQ(dialog->nameField()->getPlaceholder(), u"Site name");
  EXPECT_EQ(dialog->passwordField()->getPlaceholder(), u"New password (minimum 3 characters)");
  EXPECT_FALSE(dialog->isPasswordSectionOpen());
  EXPECT_TRUE(dialog->nameField()->isFirstResponder());
  EXPECT_NE(top(), root->sessionRootController().get());
  press(*dialog, DDB_Cancel);
}

TEST_F(ConvertSiteTest, ClosedSectionConvertsWithoutPasswordAndEnters) {
  lby::Lobby* lobby = offerConversion();
  ASSERT_NE(lobby, nullptr);
  const std::shared_ptr<app::ConvertSiteDialog> dialog = root->convertDialog();
  dialog->nameField()->setText(u"Depot north", false);
  press(*dialog, DDB_OK);
  settle();
  EXPECT_EQ(top(), root->sessionRootController().get());
  EXPECT_EQ(root->sessionRootController()->currentLobby(), lobby);
  EXPECT_NE(lobby->getInfo().siteId, formerId_);
  EXPECT_FALSE(lobby->isRemoteAccess());
  EXPECT_STREQ(lobby->getPassword(), "");
  EXPECT_EQ(std::u16string(lobby->getInfo().label), u"Depot north");
  EXPECT_NE(lobbies_->findLobbyInfo(lobby->getInfo().siteId), nullptr);
  EXPECT_FALSE(hasEntry(formerId_));
  EXPECT_FALSE(hasEntry(lobby->getInfo().siteId));
}

TEST_F(ConvertSiteTest, PasswordRulesAndAutoLogon) {
  struct Case {
    bool open;
    const char16_t* password;
    bool autoLogon;
    bool converts;
    bool remembered;
  } cases[] = {
      {true, u"ab", true, false, false},     // too short: nothing happens
      {true, u"abc", true, true, true},      // the shortest accepted, remembered
      {true, u"secret", false, true, false}, // not remembered without Auto-logon
      {false, u"ignored", true, true, false},  // a closed section: no password, no entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password, c.password + std::char_traits<char16_t>::length(c.password)));
    lby::Lobby* lobby = offerConversion();
    ASSERT_NE(lobby, nullptr);
    const std::shared_ptr<app::ConvertSiteDialog> dialog = root->convertDialog();
    dialog->setPasswordSectionOpen(c.open);
    dialog->passwordField()->setText(c.password, false);
    dialog->autoLogonToggle()->setChecked(c.autoLogon, false);
    press(*dialog, DDB_OK);
    settle();
    EXPECT_EQ(top() == root->sessionRootController().get(), c.converts);
    EXPECT_EQ(dialog->getCurrentState() == UIViewController::AS_DidAppear, !c.converts);
    if (c.converts) {
      const sys::UUID siteId = lobby->getInfo().siteId;
      std::u16string stored;
      EXPECT_EQ(hasEntry(siteId, &stored), c.remembered);
      if (c.remembered) {
        EXPECT_EQ(stored, c.password);
      }
      EXPECT_FALSE(hasEntry(formerId_));
      EXPECT_EQ(std::string(lobby->getPassword()).empty(), !c.open);
    } else {
      EXPECT_TRUE(hasEntry(formerId_));  // nothing removed before the conversion
      dialog->dismiss({});
      lobbies_->destroyLobby(lobby);
    }
    views_.dismissAllModals();
    destroyRoot();
    std::error_code error;
    fs::remove(settingsPath(), error);
  }
}

TEST_F(ConvertSiteTest, CancelKeepsTheStoredSite) {
  lby::Lobby* lobby = offerConversion();
  ASSERT_NE(lobby, nullptr);
  press(*root->convertDialog(), DDB_Cancel);
  settle();
  EXPECT_EQ(top(), g_screen.get());
  EXPECT_EQ(root->convertDialog()->transitionData()->lobby, nullptr);
  EXPECT_NE(lobbies_->findLobbyInfo(formerId_), nullptr);
  EXPECT_TRUE(fs::exists(lobbies_->getLobbyFilePath(formerId_)));
  EXPECT_TRUE(hasEntry(formerId_));
}

TEST_F(ConvertSiteTest, AUriConnectEntersWithoutTheQuestion) {
  startAccepted();
  lby::Lobby* lobby = createStored(u"Remote depot");
  ASSERT_NE(lobby, nullptr);
  lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
  lobby->setRemoteAccess(true);
  lobby->addDevice()->kind = lby::LDK_User;
  auto data = std::make_shared<app::LobbyTransitionData>();
  data->lobby = lobby;
  data->device.connect = 1;
  root->enterSession(data);
  settle();
  EXPECT_EQ(root->convertDialog(), nullptr);
  EXPECT_EQ(top(), root->sessionRootController().get());
}

}  // namespace
