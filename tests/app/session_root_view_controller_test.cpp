#include "app/session/session_root_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/platform/app_services.h"
#include "app/siteselection/lobby_transition_data.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "scratch_home.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_view.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

class ShowingCertificates : public app::CertificateManager {
 public:
  void showPending(bool enabled) override { showing.push_back(enabled); }
  bool addApprovalListener(utils::CallbackList::Function, void*) override { return true; }
  void removeApprovalListener(utils::CallbackList::Function, void*) override {}
  std::vector<bool> showing;
};

// The session root pushed on a navigation with a lobby the test made; the lobby manager only
// destroys it.
class SessionRootTest : public ScratchHome {
 protected:
  void SetUp() override {
    app::getAppContext()->certificateManager = &certificates_;
    ScratchHome::SetUp();
    if (HasFatalFailure()) return;
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);
    services_ = {};
    services_.heap = utils::defaultHeap();
    services_.lobbyManager = lobbies_;
    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    navigation_ = std::make_shared<UINavigationController>(2);
    navigation_->presentInView(views_.contentLayer, nullptr);
    navigation_->pushViewController(std::make_shared<UIViewController>(), 0, nullptr);
    session_ = std::make_shared<app::SessionRootViewController>(&services_);
  }
  void TearDown() override {
    navigation_->popAllViewControllers(0);
    clock_.advanceFrames(40, 0.016f);
    session_.reset();
    navigation_.reset();
    views_.contentLayer->removeAllSubviews(true);
    lby::destroyLobbyManager(lobbies_);
    ScratchHome::TearDown();
    app::getAppContext()->certificateManager = nullptr;
  }

  lby::Lobby* makeSite(const char16_t* label) {
    lby::Lobby* lobby = lobbies_->allocLobby(true, nullptr);
    lobby->getInfo().setLabel(label);
    lby::LobbyDeviceEntry* camera = lobby->addDevice();
    camera->kind = lby::LDK_User;
    camera->line = 2;
    const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    std::copy(mac, mac + 6, camera->mac);
    camera->deviceId = lby::DeviceKey(camera->mac, camera->line).id;
    return lobby;
  }

  void enter(lby::Lobby* lobby) {
    auto data = std::make_shared<app::LobbyTransitionData>();
    data->lobby = lobby;
    data->zone = 1;
    navigation_->pushViewController(session_, 2, data);
    clock_.advanceFrames(40, 0.016f);
  }

  ShowingCertificates certificates_;
  lby::LobbyManager* lobbies_ = nullptr;
  app::AppServices services_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<app::SessionRootViewController> session_;
};

TEST_F(SessionRootTest, ShowsTheSiteUnderItsLabelWithTheApprovalOnAndGivesItBackWhenLeft) {
  lby::Lobby* lobby = makeSite(u"Depot");
  enter(lobby);
  EXPECT_EQ(session_->currentLobby(), lobby);
  EXPECT_EQ(session_->getTitle(), u"Depot");
  EXPECT_EQ(session_->transition().zone, 1u);
  EXPECT_EQ(certificates_.showing, std::vector<bool>{true});

  navigation_->popToRootViewController(1);
  clock_.advanceFrames(40, 0.016f);
  EXPECT_EQ(session_->currentLobby(), nullptr);
  EXPECT_EQ(certificates_.showing, (std::vector<bool>{true, false}));

  // Entered again with another site.
  enter(makeSite(u"Yard"));
  EXPECT_EQ(session_->getTitle(), u"Yard");
}

TEST_F(SessionRootTest, AUriOpensTheCameraOfThatMacAndLine) {
  enter(makeSite(u"Depot"));
  struct Case {
    uint8_t lastMacByte;
    int32_t line;
    bool found;
  } cases[] = {{5, 2, true}, {5, -1, true}, {5, 3, false}, {6, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.lastMacByte) << " line " << c.line);
    app::UriDeviceRef device;
    const uint8_t mac[6] = {0, 1, 2, 3, 4, c.lastMacByte};
    std::copy(mac, mac + 6, device.mac);
    device.line = c.line;
    EXPECT_EQ(session_->showDeviceFromUri(device), c.found);
    if (c.found) {
      ASSERT_NE(session_->shownDevice(), nullptr);
      EXPECT_EQ(session_->shownDevice()->line, 2);
    }
  }
}

}  // namespace
