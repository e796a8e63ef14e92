#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "recording_lobby_manager.h"
#include "scratch_home_test.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/text_field_selection_helper.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"

// The site settings over a real lobby manager in a scratch home (logged by a recording manager
// in front of it), a keychain, the real graphics context (so that pictures decode and encode as
// in the program) and the UI kit's view manager.
class SiteSettingsFixture : public ScratchHomeTest {
 protected:
  void SetUp() override {
    ScratchHomeTest::SetUp();
    if (HasFatalFailure()) return;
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
    ScratchHomeTest::TearDown();
  }

  lby::LobbyManager* servedLobbies(lby::LobbyManager* real) override {
    recording_ = std::make_unique<RecordingLobbyManager>(real);
    return recording_.get();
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
    EXPECT_TRUE(lobbies_->addListener(collect, &loaded));
    EXPECT_EQ(lobbies_->createLobby(name, personalPassword), 0);
    drain();
    lobbies_->removeListener(collect, &loaded);
    for (lby::Lobby* lobby : loaded) lobbies_->destroyLobby(lobby);
    for (int i = 0; i < lobbies_->getLobbyCount(); ++i) {
      const lby::LobbyInfo& info = lobbies_->getLobbyInfo(i);
      if (std::u16string_view(info.label) == name) return info.siteId;
    }
    ADD_FAILURE() << "the new site is not listed";
    return sys::UUID{};
  }
  // The manager's record of the site; valid until the next site is added.
  const lby::LobbyInfo* site(const sys::UUID& siteId) { return lobbies_->findLobbyInfo(siteId); }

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

  std::unique_ptr<RecordingLobbyManager> recording_;
  uitest::FakeTextContext text_;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
  UIGraphicsContext* previousGraphics_ = nullptr;
  uitest::FakeViewManager views_;
};
