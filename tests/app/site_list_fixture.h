#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/platform/app_services.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "scratch_home_test.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_view.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace sitelist_test {

// The site list's and the map tab's tests: a real lobby manager on a scratch home, the UI kit's
// view manager with a 1024 x 600 content layer, and helpers to make sites and press on views.
class SiteListFixture : public ScratchHomeTest {
 protected:
  void SetUp() override {
    ScratchHomeTest::SetUp();
    if (HasFatalFailure()) return;
    // A new site arrives opened in its event 2; the fixture closes it again.
    lobbies_->addListener(
        [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
          if (event.kind == lby::LEK_Loaded && event.object) static_cast<SiteListFixture*>(context)->opened_ = event.object;
        },
        this);

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    setGraphicsContext(&graphics_);
  }

  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    views_.dragRequests.clear();
    views_.contentLayer->removeAllSubviews(true);
    drain();
    setGraphicsContext(nullptr);
    ScratchHomeTest::TearDown();
  }

  // A new user-managed site; located when latitude and longitude are given. Returns its index.
  int makeSite(const char16_t* name, double latitude = 1000.0, double longitude = 1000.0) {
    const int index = lobbies_->getLobbyCount();
    EXPECT_EQ(lobbies_->createLobby(name, nullptr), 0);
    drain();
    if (opened_) lobbies_->destroyLobby(opened_);
    opened_ = nullptr;
    EXPECT_EQ(lobbies_->getLobbyCount(), index + 1);
    if (latitude <= 90.0) {
      EXPECT_EQ(lobbies_->setLobbyLocation(siteId(index), latitude, longitude), 0);
    }
    return index;
  }

  const lby::LobbyInfo& site(int index) { return lobbies_->getLobbyInfo(index); }
  sys::UUID siteId(int index) { return lobbies_->getLobbyInfo(index).siteId; }

  static UIInputEvent pointer(uint32_t type, const UIPoint& window) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].id = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(window.x);
    e.pointer.touches[0].y = static_cast<int16_t>(window.y);
    return e;
  }

  // The centre of the view in window coordinates.
  static UIPoint centreOf(const UIView* view) {
    UIPoint p;
    view->convertToWindow(&p, UIPoint{view->getSize()->width / 2.0f, view->getSize()->height / 2.0f});
    return p;
  }

  lby::Lobby* opened_ = nullptr;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_;
};

}  // namespace sitelist_test
