#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "recording_lobby_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/text_field_selection_helper.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

// The site settings over a real lobby manager in a scratch home (logged by a recording manager
// in front of it), a keychain, the real graphics context (so that pictures decode and encode as
// in the program) and the UI kit's view manager.
class SiteSettingsFixture : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/site_settings_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    const std::filesystem::path appData = io_->folderPath(io::FID_ApplicationData);
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData / "user.keychain").c_str());
    inner_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);
    lobbies_ = std::make_unique<RecordingLobbyManager>(inner_);

    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_.get();
    services_.keychain = keychain_;

    graphics_ = UIGraphicsContextImpl::create(nullptr, &text_);
    graphics_->setIOManager(io_);
    previousGraphics_ = getGraphicsContext();
    setGraphicsContext(graphics_.get());
    views_.graphicsContext = graphics_.get();
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    views_.contentLayer->addSubview(views_.modalLayer);
  }

  // Subclasses let go of their dialogs and pages first.
  void TearDown() override {
    views_.dismissAllModals();
    UITextFieldSelectionHelper::releaseInstance();
    views_.modalRequests.clear();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    drain();
    setGraphicsContext(previousGraphics_);
    graphics_.reset();
    lby::destroyLobbyManager(inner_);
    sys::destroyKeychain(keychain_);
    sys::destroyTaskQueueManaged(queue_);
    io::destroyIOManager(io_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void drain() {
    while (sys::processTasks(queue_, sys::UNLIMITED_BUDGET) == 0) {
    }
  }

  static const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

  // A new user-managed site in the site folder; its id. The opened site that the manager hands
  // out with its "loaded" event is closed at once.
  sys::UUID createSite(const char16_t* name, const char* personalPassword = nullptr) {
    std::vector<lby::Lobby*> loaded;
    const auto collect = [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
      if (event.kind == lby::LEK_Loaded && event.object)
        static_cast<std::vector<lby::Lobby*>*>(context)->push_back(event.object);
    };
    EXPECT_TRUE(inner_->addListener(collect, &loaded));
    EXPECT_EQ(inner_->createLobby(name, personalPassword), 0);
    drain();
    inner_->removeListener(collect, &loaded);
    for (lby::Lobby* lobby : loaded) inner_->destroyLobby(lobby);
    for (int i = 0; i < inner_->getLobbyCount(); ++i) {
      const lby::LobbyInfo& info = inner_->getLobbyInfo(i);
      if (std::u16string_view(info.label) == name) return info.siteId;
    }
    ADD_FAILURE() << "the new site is not listed";
    return sys::UUID{};
  }
  // The manager's record of the site; valid until the next site is added.
  const lby::LobbyInfo* site(const sys::UUID& siteId) { return inner_->findLobbyInfo(siteId); }

  // A site reached through a gateway at host:port, as a remote back-end hands it over.
  static lby::LobbyInfo gatewaySite(uint8_t idByte, const char* host, uint16_t port, bool https) {
    lby::LobbyInfo site;
    site.siteId.bytes[0] = idByte;
    site.setLabel(u"Gateway");
    site.hasRemoteAccess = 1;
    site.remoteAccess.init();
    lby::copyText(site.remoteAccess.externalHost, sizeof(site.remoteAccess.externalHost), host);
    site.remoteAccess.useHttps = https ? 1 : 0;
    (https ? site.remoteAccess.externalHttpsPort : site.remoteAccess.externalHttpPort) = port;
    return site;
  }

  bool keychainEntry(const sys::UUID& siteId, std::u16string* password, std::u16string* user) {
    char16_t value[129] = {};
    char16_t description[64] = {};
    const sys::KeychainResult found =
        keychain_->get(siteId.bytes, sizeof(siteId.bytes), value, 256, description, 64);
    if (password) *password = value;
    if (user) *user = description;
    return found.found != 0;
  }
  bool remember(const sys::UUID& siteId, const std::u16string& password, const char16_t* user) {
    return keychain_->set(siteId.bytes, sizeof(siteId.bytes), password.c_str(),
                          static_cast<uint32_t>((password.size() + 1) * 2), user);
  }

  std::filesystem::path root_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::Keychain* keychain_ = nullptr;
  lby::LobbyManager* inner_ = nullptr;
  std::unique_ptr<RecordingLobbyManager> lobbies_;
  app::AppServices services_;
  uitest::FakeTextContext text_;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
  UIGraphicsContext* previousGraphics_ = nullptr;
  uitest::FakeViewManager views_;
};
