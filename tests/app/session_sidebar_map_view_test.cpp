/*
 * Places a site on the sidebar's small map and reads back the area in view, in map coordinates
 * where 0 to 1 spans the world. One view of fixed size serves a whole test: locate() writes the
 * place into the lobby, hands the site to the view and settles, while drag() feeds it pointer
 * events whose drag requests the manager records. Since the view remembers the place it last
 * applied, the order of the cases in a loop is part of what is tested.
 */
#include "app/session/session_sidebar_map_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "app/platform/app_services.h"
#include "app/session/site_session_data.h"
#include "app/session/ui_map_location_drag_drop_data.h"
#include "camera_pin_fixture.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"

namespace {

// Stands for a site that has no location.
constexpr double NAN_DEGREES = std::numeric_limits<double>::quiet_NaN();

class SessionSidebarMapViewTest : public pintest::CameraPinFixture {
 protected:
  void SetUp() override {
    CameraPinFixture::SetUp();
    if (HasFatalFailure()) return;
    // Services that are not filled in below stay zero.
    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.deviceManager = &devices_;
    services_.tileDataProvider = provider_.get();
    services_.tileRenderer = renderer;
    site_ = std::make_unique<app::SiteSessionData>(&services_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    site_->setLobby(lobby_);
    view_ = std::make_shared<app::SessionSidebarMapView>(&services_);
    manager.contentLayer->addSubview(view_);
    // The size is set before the layout pass, which passes it on to the map inside; fitting a
    // place depends on it.
    view_->setSize({250, 240});
    view_->updateLayout(false);
  }
  void TearDown() override {
    // The view shows a layer that belongs to the site data, so it is removed and the content layer
    // laid out again before the site goes. The lobby is destroyed last, after the site that points
    // to it.
    if (view_) view_->removeFromParent(true);
    view_.reset();
    manager.contentLayer->updateLayout(false);
    site_.reset();
    if (lobby_) lby::destroyLobby(lobby_);
    CameraPinFixture::TearDown();
  }
  // The site at a place, then the map settled on it.
  void locate(double latitude, double longitude) {
    lobby_->getInfo().latitude = latitude;
    lobby_->getInfo().longitude = longitude;
    view_->setup(site_.get());
    settle();
  }
  // The middle of the visible area: edges at 0.2 and 0.3 give 0.25.
  UIMapViewPoint shownCentre() const {
    const UIMapViewRectF64& r = view_->mapView()->getVisibleRect();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0};
  }
  // Presses at (100, 100) in the view and moves sideways by dx, so 60 ends at x = 160 with y
  // unchanged. No release is sent; a drag has to be requested during the move. A failed assertion
  // leaves only this helper.
  void drag(float dx) {
    UIPoint origin;
    view_->convertToWindow(&origin, {100, 100});
    const UIInputEvent down = pointer(UET_PointerDown, origin, 1, time_);
    const UIInputEvent move = pointer(UET_PointerDrag, {origin.x + dx, origin.y}, 2, time_ + 160000);
    UIEvent pressed(down);
    view_->dispatchEvent(pressed, true);
    // The map lets the press through; the view manager sends the drag to the view that took it.
    ASSERT_EQ(pressed.handlingView.get(), view_.get());
    UIEvent moved(move);
    pressed.handlingView->dispatchEvent(moved, false);
  }

  app::AppServices services_;
  std::unique_ptr<app::SiteSessionData> site_;
  lby::Lobby* lobby_ = nullptr;
  std::shared_ptr<app::SessionSidebarMapView> view_;
};

TEST_F(SessionSidebarMapViewTest, TheMapShowsTheSiteOrTheWholeWorld) {
  EXPECT_EQ(*view_->mapView()->getSize(), (UISize{250, 240}));  // it follows its section
  const UIMapViewPoint berlin = pintest::mercator(52.52, 13.40);
  const UIMapViewPoint lima = pintest::mercator(-12.05, -77.04);
  // The last case repeats the place applied two cases earlier. If losing the location did not
  // clear the remembered place, the view would take it as unchanged and keep showing the world.
  const struct {
    const char* name;
    double latitude, longitude;
    UIMapViewPoint centre;
    bool whole;  // the whole world's width in view
  } cases[] = {
      {"a located site", 52.52, 13.40, berlin, false},
      {"another place", -12.05, -77.04, lima, false},
      {"no location", NAN_DEGREES, NAN_DEGREES, {0.5, 0.5, 0}, true},
      {"out of range", 91.0, 13.40, {0.5, 0.5, 0}, true},
      // Back at the place applied before the site lost its location: shown again.
      {"back to the last place", -12.05, -77.04, lima, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    locate(c.latitude, c.longitude);
    const UIMapViewPoint centre = shownCentre();
    // The whole world fits the view by its width; the view's edge keeps it a little off centre.
    const double tolerance = c.whole ? 0.05 : 1e-4;
    EXPECT_NEAR(centre.x, c.centre.x, tolerance);
    EXPECT_NEAR(centre.y, c.centre.y, tolerance);
    const UIMapViewRectF64& r = view_->mapView()->getVisibleRect();
    // The full width of the map is 1, so 0.99 separates the whole world from a view zoomed in on a
    // site.
    EXPECT_EQ(r.right - r.left >= 0.99, c.whole) << r.right - r.left;
  }
  // The loop has called setup() five times by now, so a layer added on each call would show here.
  EXPECT_EQ(view_->mapView()->getLayerCount(), 1u);  // the camera layer, added once
  EXPECT_TRUE(site_->cameraPinModel()->isRegistered(site_->cameraLayer()));
}

TEST_F(SessionSidebarMapViewTest, TheSamePlaceAgainLeavesTheMapWhereItIs) {
  locate(52.52, 13.40);
  // Moves the map away by hand, so that a refit to the same place would be noticed.
  UIMapViewRectF64 elsewhere{0.2, 0.2, 0.3, 0.3};
  view_->mapView()->setViewRect(&elsewhere, false, nullptr);
  const UIMapViewRectF64 before = view_->mapView()->getVisibleRect();
  locate(52.52, 13.40);
  EXPECT_EQ(view_->mapView()->getVisibleRect(), before);
  locate(52.53, 13.40);  // a move refits
  // A hundredth of a degree is enough to count as a move. Only the latitude changed, so only y is
  // checked.
  EXPECT_NEAR(shownCentre().y, pintest::mercator(52.53, 13.40).y, 1e-4);
}

TEST_F(SessionSidebarMapViewTest, ARightwardDragTakesTheShownAreaOut) {
  locate(52.52, 13.40);
  app::SidebarMapRect tapped{};
  view_->visibleRect(&tapped);
  // A reference to the map's own rectangle, so the comparison in the loop uses the area shown at
  // that moment.
  const UIMapViewRectF64& shown = view_->mapView()->getVisibleRect();
  EXPECT_EQ(tapped.top, shown.top);
  EXPECT_EQ(tapped.left, shown.left);
  EXPECT_EQ(tapped.bottom, shown.bottom);
  EXPECT_EQ(tapped.right, shown.right);
  // A leftward drag requests nothing even when dragging is enabled, and a rightward one requests
  // nothing once it is disabled.
  const struct {
    float dx;
    bool enabled, drags;
  } cases[] = {{60, true, true}, {-60, true, false}, {60, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << (c.enabled ? "" : " while editing"));
    manager.dragRequests.clear();
    view_->setDragEnabled(c.enabled);
    drag(c.dx);
    // An assertion, because the first request is read below.
    ASSERT_EQ(manager.dragRequests.size(), c.drags ? 1u : 0u);
    if (!c.drags) continue;
    const UIDragAndDropData& data = *manager.dragRequests[0];
    EXPECT_EQ(data.sourceView.get(), view_.get());
    auto* location = dynamic_cast<app::UIMapLocationDragDropData*>(data.payload.get());
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->rect, shown);
  }
  // A payload that was given no area covers the whole world.
  EXPECT_EQ(app::UIMapLocationDragDropData().rect, (UIMapViewRectF64{0, 0, 1, 1}));
}

}  // namespace

namespace {

// A site at a pole, which its location's range admits, is shown at the map's edge above its
// longitude, and one on the antimeridian at the map's side: a finite area of the map is in view.
TEST_F(SessionSidebarMapViewTest, ASiteAtAPoleOrOnTheAntimeridianIsShownAtTheMapsEdge) {
  const struct {
    const char* name;
    double latitude, longitude;
  } cases[] = {{"the north pole", 90.0, 13.40}, {"the south pole", -90.0, -77.04}, {"the antimeridian", 52.52, 180.0},
               {"the other side", -12.05, -180.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    locate(c.latitude, c.longitude);
    const UIMapViewRectF64& r = view_->mapView()->getVisibleRect();
    // The Mercator projection runs to infinity at a pole, so an unlimited latitude would give
    // edges that are not finite.
    ASSERT_TRUE(std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom));
    EXPECT_GT(r.right - r.left, 0.0);
    EXPECT_LT(r.right - r.left, 0.5) << "zoomed to the site, not the whole world";
    EXPECT_GT(r.bottom - r.top, 0.0);
    // The square map ends at about 85.05 degrees, where y reaches 0 in the north and 1 in the
    // south, so a pole is expected there. Longitudes 180 and -180 lie at x = 1 and x = 0.
    const UIMapViewPoint site = pintest::mercator(std::clamp(c.latitude, -85.05112878, 85.05112878), c.longitude);
    // The site lies on the map's border and the view may stop there, which puts the centre beside
    // the site; a distance of up to one view width or height is accepted.
    EXPECT_NEAR(shownCentre().x, site.x, r.right - r.left);
    EXPECT_NEAR(shownCentre().y, site.y, r.bottom - r.top);
  }
}

}  // namespace
