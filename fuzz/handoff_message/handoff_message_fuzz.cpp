// Sends outside bytes over a connected socket to the running instance's message reader, and what
// it accepts to the program's root view controller, as the application hands a later start's
// text on: once on the start screen, once with a site open. The reader takes exactly one message:
// at most 255 bytes and their NUL, nothing after it; anything else is refused whole.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "about/legal_documents.h"
#include "app/application_root_view_controller.h"
#include "app/platform/app_services.h"
#include "app/platform/launch_channel.h"
#include "app/platform/windows_app.h"
#include "app/session/session_root_view_controller.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/siteselection/site_login_view_controller.h"
#include "app/user_settings.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "fakes/quiet_tile_provider.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "platform/linux/launch_socket.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/text_field_selection_helper.h"
#include "video/device/device_manager.h"
#include "video/lobby/launch_uri.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/video_manager/video_manager.h"
#include "video/video_test_device.h"

namespace fs = std::filesystem;

namespace {

// The URI-scheme warning's key: silenced, so that no question stands in the way.
constexpr char SCHEME_KEY[] = "F986D102-0621-405A-B6E4-28A3AB93D48A";
constexpr uint8_t SITE_MAC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The application as the root sees it: no window, no loop.
class HeadlessApplication : public app::Application {
 public:
  explicit HeadlessApplication(app::AppServices* services) : services_(services) {}
  void run() override {}
  app::AppServices* getServices() override { return services_; }
  UIWindow* getWindow() override { return nullptr; }
  void requestQuit(bool) override {}
  void handOff(const char* text, uint32_t length) {
    if (launchTextHandler_) launchTextHandler_(text, length);
  }

 private:
  app::AppServices* services_;
};

std::shared_ptr<UIViewController> makeStartScreen(app::AppServices*, UserSettings*, const app::StartScreenCallbacks&) {
  return std::make_shared<UIViewController>();
}

// The real root over a scratch home with the licence accepted, its lobby and device managers,
// the UI kit's view manager and a stored site with one camera behind the site's MAC, opened
// anew for each input. Made once:
// the process keeps it for every input.
class RootHarness {
 public:
  RootHarness() {
    char pattern[] = "/tmp/handoff_fuzz_XXXXXX";
    check(::mkdtemp(pattern) != nullptr);
    const fs::path home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    check(io_ != nullptr);
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-linux");
    LegalAppInfo info;
    check(LegalDocuments::instance().load(io_, &info, &catalogue));
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    const fs::path appData = io_->folderPath(io::FID_ApplicationData);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData / "user.keychain").c_str());
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_;
    services_.keychain = keychain_;
    services_.deviceManager = devices_;
    tiles_ = std::make_unique<fakes::QuietTileProvider>(home.string());
    services_.tileDataProvider = tiles_->provider.get();
    sys::setMainTaskQueue(queue_);
    video::VideoManagerDesc videoDesc;
    videoDesc.heap = utils::defaultHeap();
    videoDesc.texturePool = video_.pool;
    videoDesc.device = video_.device;
    videoDesc.deviceManager = devices_;
    services_.videoManager = video::createVideoManager(videoDesc);
    services_.texturePool = video_.pool;
    application_ = std::make_unique<HeadlessApplication>(&services_);

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.rootController = std::make_shared<UINavigationController>(2);
    views_.rootController->presentInView(views_.contentLayer, nullptr);
    views_.contentLayer->addSubview(views_.modalLayer);

    writeAcceptedSettings(appData / "user.settings");
    root_ = std::make_unique<app::ApplicationRootViewController>(*application_, &makeStartScreen);
    root_->start(nullptr);
    settle();
    check(!root_->isLegalPending());
    siteId_ = storedSite();
  }

  // One message on the start screen, then with the site open; back to the start screen after.
  void handOff(const char* text, uint32_t length) {
    application_->handOff(text, length);
    settle();
    checkRequest();
    backToStart();

    auto data = std::make_shared<app::LobbyTransitionData>();
    data->lobby = openStoredSite();
    data->zone = 1;
    root_->enterSession(data);
    settle();
    check(views_.rootController->getTopViewController() == root_->sessionRootController());
    application_->handOff(text, length);
    settle();
    checkRequest();
    backToStart();
  }

 private:
  void writeAcceptedSettings(const fs::path& path) {
    auto revision = [](uint32_t id) {
      const int32_t r = LegalDocuments::instance().loadRevision(id, "en-US");
      return r < 0 ? 0u : static_cast<uint32_t>(r);
    };
    fs::create_directories(path.parent_path());
    UserSettings settings(path.c_str());
    settings.generalSettings().legalRevision = revision(LD_Eula) + revision(LD_DataPolicy);
    sys::UUID uuid;
    sys::uuidFromString(&uuid, SCHEME_KEY);
    app::AppSettingsKey key;
    std::memcpy(key.bytes, uuid.bytes, sizeof(key.bytes));
    settings.appSettings().set(key, 1);
    check(settings.save());
  }

  // The site as the logon hands it on; leaving the session closes it again.
  lby::Lobby* openSite() {
    lby::Lobby* opened = nullptr;
    auto listener = [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
      if (event.kind == lby::LEK_Loaded) *static_cast<lby::Lobby**>(context) = event.object;
    };
    lobbies_->addListener(listener, &opened);
    if (siteId_ == sys::UUID{}) {
      check(lobbies_->createLobby(u"Depot", "") == 0);
    } else {
      check(lobbies_->openLobby(siteId_, nullptr, nullptr) == lby::LS_Success);
    }
    // Opening a stored site reads its file away from the main thread.
    for (int i = 0; i < 5000 && !opened; ++i) {
      drain();
      if (!opened) ::usleep(1000);
    }
    lobbies_->removeListener(listener, &opened);
    check(opened != nullptr);
    return opened;
  }

  // A site with one camera, kept on disk as a plain local site: one with a remote host would
  // open through the network.
  sys::UUID storedSite() {
    lby::Lobby* site = openSite();
    lby::LobbyDeviceEntry* entry = site->addDevice();
    entry->kind = lby::LDK_User;
    entry->line = 3;
    entry->deviceId = lby::DeviceKey(SITE_MAC, entry->line).id;
    lobbies_->saveLobby(site);
    const sys::UUID id = site->getInfo().siteId;
    lobbies_->destroyLobby(site);
    return id;
  }

  // The stored site as the logon hands it on, behind the remote host with the site's MAC.
  lby::Lobby* openStoredSite() {
    lby::Lobby* site = openSite();
    check(site->getDeviceCount() == 1);
    lby::LobbyInfo& info = site->getInfo();
    info.type = lby::LOBBY_TYPE_DEVICES;
    info.hasRemoteAccess = 1;
    std::memcpy(info.remoteAccess.mac, SITE_MAC, 6);
    return site;
  }

  // Whatever the text did, the root's records stay within their bounds.
  void checkRequest() const {
    const lby::LaunchRequest& request = root_->launchSite();
    check(std::strlen(root_->uriState().lastUri()) <= app::launch::LAUNCH_TEXT_MAX);
    check(std::memchr(request.address.hostname, 0, sizeof(request.address.hostname)) != nullptr);
    check(std::memchr(request.address.user, 0, sizeof(request.address.user)) != nullptr);
    check(std::memchr(request.address.password, 0, sizeof(request.address.password)) != nullptr);
  }

  void backToStart() {
    views_.dismissAllModals();
    settle();
    root_->leaveSession(views_.rootController.get(), false);
    settle();
    check(views_.rootController->getTopViewController() != root_->sessionRootController());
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

  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::Keychain* keychain_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  std::unique_ptr<fakes::QuietTileProvider> tiles_;
  VideoTestDevice video_;
  app::AppServices services_{};
  std::unique_ptr<HeadlessApplication> application_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_;
  std::unique_ptr<app::ApplicationRootViewController> root_;
  sys::UUID siteId_{};
};

bool isWholeMessage(const uint8_t* data, size_t size) {
  return size >= 1 && size <= app::launch::MESSAGE_MAX && std::memchr(data, 0, size) == data + size - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run: one root per process, as in the program.
  static RootHarness* const root = new RootHarness;
  // More than a socket buffer holds would block the writer; the reader never wants that much.
  if (size > 4096) return 0;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const bool written = size == 0 || ::write(pair[1], data, size) == static_cast<ssize_t>(size);
  ::shutdown(pair[1], SHUT_WR);
  char text[app::launch::MESSAGE_MAX];
  uint32_t length = 0;
  const bool taken = written && LaunchSocket::readMessage(pair[0], sys::deadlineFromNow(16), text, &length);
  ::close(pair[0]);
  ::close(pair[1]);
  if (!written) return 0;
  check(taken == isWholeMessage(data, size));
  if (!taken) return 0;
  check(length == size - 1 && text[length] == '\0' && std::memcmp(text, data, size) == 0);
  root->handOff(text, length);
  return 0;
}
