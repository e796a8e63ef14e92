/*
 * Drives a site's map pane together with the site data it shares with the sidebar. Device events
 * from a fake manager put camera pins into the site's storage, and a pane opened on that site
 * registers its own camera layer with the pin model. The cases follow the pane from opening
 * through titling, fitting to the cameras, setting and reading its bounds and dragging a camera
 * out, to closing. Much of this takes effect only in a layout pass, so the tests run layouts
 * explicitly between a change and its check.
 */
#include "app/session/session_map_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/platform/app_services.h"
#include "app/session/map_pin.h"
#include "app/session/site_session_data.h"
#include "camera_pin_fixture.h"
#include "kit/recording_draw_context.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/label.h"

namespace {

// Owns the service table, the site data and at most one current pane. The site points at the table
// and the pane at both, so they are built in that order and taken down in reverse.
class SessionMapControlTest : public pintest::CameraPinFixture {
 protected:
  void SetUp() override {
    CameraPinFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked before
    // the base's members are used.
    if (HasFatalFailure()) return;
    // Services not assigned below stay zero.
    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.deviceManager = &devices_;
    services_.tileDataProvider = provider_.get();
    services_.tileRenderer = renderer;
    site_ = std::make_unique<app::SiteSessionData>(&services_);
  }
  // The pane is closed and released first, then the layout pass lets the parent drop its
  // reference, and only then does the site go, which the pane refers to by raw pointer. A test may
  // already have released the pane, hence the null check.
  void TearDown() override {
    if (pane_) pane_->close(true);
    pane_.reset();
    // Removed views leave their parent at the next layout pass.
    manager.contentLayer->updateLayout(false);
    site_.reset();
    CameraPinFixture::TearDown();
  }
  // Opens an 800 by 500 pane under the content layer. The returned reference does not keep the
  // pane alive, so it must not be used after pane_ is reset and the parent has let go.
  app::SessionMapControl& open(uint64_t number) {
    pane_ = std::make_shared<app::SessionMapControl>(&services_, site_.get(), UIPoint{0, 0}, UISize{800, 500}, number);
    manager.contentLayer->addSubview(pane_);
    return *pane_;
  }

  app::AppServices services_;
  std::unique_ptr<app::SiteSessionData> site_;
  std::shared_ptr<app::SessionMapControl> pane_;
};

TEST_F(SessionMapControlTest, TheSiteDataMakesTheSidebarLayerBeforeThePinModel) {
  app::SiteSessionData& site = *site_;
  EXPECT_EQ(site.cameraLayer()->model(), site.cameraPinModel());
  EXPECT_EQ(site.cameraPinModel()->storage(), site.pinStorage());
  // Addresses stand in for construction order: members of an object are built in declaration
  // order, which is also rising address order. The layer and the storage must therefore lie below
  // the model that uses them.
  EXPECT_LT(reinterpret_cast<const char*>(site.cameraLayer()), reinterpret_cast<const char*>(site.cameraPinModel()));
  EXPECT_LT(reinterpret_cast<const char*>(site.pinStorage()), reinterpret_cast<const char*>(site.cameraPinModel()));
  EXPECT_FLOAT_EQ(site.cameraLayer()->sizes().hitRadius, 12.0f);
  EXPECT_EQ(site.lobby(), nullptr);
  // The model listens to the devices from the start.
  camera(0, 0);
  // No pane has been opened, so the pin can only have arrived through the site's own model.
  devices_.emit({pintest::FakeDeviceManager::gathered(cameras_.back().get())});
  EXPECT_EQ(site.pinStorage()->pinsLength_, 1u);
}

TEST_F(SessionMapControlTest, ThePaneIsTitledByItsNumberAndClosesInOrder) {
  struct Case {
    // Counts from zero while the title counts from one, so 9 gives "Map 10".
    uint64_t number;
    std::u16string title;
  } cases[] = {{0, u"Map 1"}, {9, u"Map 10"}, {63, u"Map 64"}};
  app::SessionMapControl& pane = open(0);
  for (const Case& c : cases) {
    pane.setNumber(c.number);
    EXPECT_EQ(pane.titleLabel()->getText(), c.title);
  }
  EXPECT_TRUE(site_->cameraPinModel()->isRegistered(pane.cameraLayer()));
  EXPECT_EQ(pane.mapView()->getLayerCount(), 2u);
  std::vector<std::string> log;
  pane.onClose = [&](app::SessionMapControl& closing) {
    // Records what still holds at the moment of the callback. The expected text "close registered
    // placed" means that close notifies first, and only afterwards unregisters the layer and
    // leaves the parent, as the checks below confirm.
    log.push_back(std::string("close ") + (site_->cameraPinModel()->isRegistered(closing.cameraLayer()) ? "registered" : "") +
                  (closing.getParentView() ? " placed" : ""));
  };
  pane.close(true);
  EXPECT_EQ(log, std::vector<std::string>{"close registered placed"});
  EXPECT_FALSE(site_->cameraPinModel()->isRegistered(pane.cameraLayer()));
  EXPECT_EQ(pane.getParentView(), nullptr);
  // The callback captures the local log by reference, so it is cleared before the pane is let go.
  pane_->onClose = {};
  pane_.reset();
  manager.contentLayer->updateLayout(false);
  EXPECT_EQ(site_->mapDataLayer()->mapViewCount(), 0u);
}

TEST_F(SessionMapControlTest, ThePaneShowsAllCamerasOnceAtItsSecondLayout) {
  camera(-100, 0);
  camera(100, 50);
  for (auto& c : cameras_) devices_.emit({pintest::FakeDeviceManager::gathered(c.get())});
  app::SessionMapControl& pane = open(0);
  const UIMapViewRectF64 before = pane.mapView()->getTargetMapRect();
  pane.layoutSubviews({});
  // The first layout must leave the area alone; the fit comes with the second.
  EXPECT_FALSE(pane.isFitted());
  pane.layoutSubviews({});
  EXPECT_TRUE(pane.isFitted());
  const UIMapViewRectF64 fitted = pane.mapView()->getTargetMapRect();
  EXPECT_NE(fitted, before);
  // Lets the zoom of the fit finish, so that an animation seen after the next layout could only be
  // a new one.
  settle();
  // Later layouts keep the area: no zoom starts again.
  pane.layoutSubviews({});
  EXPECT_FALSE(pane.mapView()->isAnimating());
  EXPECT_EQ(pane.mapView()->getTargetMapRect(), fitted);
}

TEST_F(SessionMapControlTest, FittingToCamerasKeepsTheAreaWithoutLocatedCameras) {
  app::SessionMapControl& pane = open(1);
  UIMapViewRectF64 area{0.2, 0.2, 0.3, 0.3};
  pane.setMapBounds(area);
  UIMapViewRectF64 before;
  // Read back instead of compared with area: the given area is square and the pane is not, so the
  // pane shows more than was set.
  pane.getMapBounds(&before);
  pane.fitMapBoundsToCameras();
  UIMapViewRectF64 after;
  pane.getMapBounds(&after);
  EXPECT_EQ(after, before);
}

TEST_F(SessionMapControlTest, TheBoundsAreAnAreaOfTheWorldAndReadBackAsSet) {
  // The sidebar's visible area of a city block, in the pane's own aspect ratio (800 x 500 less
  // the header): the pane shows that block, not the whole world.
  app::SessionMapControl& pane = open(0);
  const UISize& size = *pane.mapView()->getSize();
  const double aspect = size.height / size.width;
  // Height is width times the map's aspect, so the area fills the view exactly and all four edges
  // can be compared. In a view twice as wide as tall it would be 0.0008 by 0.0004.
  const UIMapViewRectF64 area{0.5240, 0.3390, 0.5240 + 0.0008, 0.3390 + 0.0008 * aspect};
  pane.setMapBounds(area);
  EXPECT_TRUE(pane.isFitted());
  UIMapViewRectF64 shown;
  pane.getMapBounds(&shown);
  EXPECT_NEAR(shown.left, area.left, 1e-6);
  EXPECT_NEAR(shown.top, area.top, 1e-6);
  EXPECT_NEAR(shown.right, area.right, 1e-6);
  EXPECT_NEAR(shown.bottom, area.bottom, 1e-6);
  // The area is 1/1250 of the world's width, about ten doublings (2^10 = 1024) away from showing
  // the world whole.
  EXPECT_GE(pane.mapView()->getZoomLevel(), 10u);

  // A favorite keeps what getMapBounds read and gives it back to a new pane of the same size.
  pane.close(true);
  pane_.reset();
  app::SessionMapControl& again = open(1);
  // Sets the values that were read, not the original area, so a drift in the round trip would
  // show.
  again.setMapBounds(shown);
  UIMapViewRectF64 restored;
  again.getMapBounds(&restored);
  EXPECT_NEAR(restored.left, shown.left, 1e-6);
  EXPECT_NEAR(restored.top, shown.top, 1e-6);
  EXPECT_NEAR(restored.right, shown.right, 1e-6);
  EXPECT_NEAR(restored.bottom, shown.bottom, 1e-6);

  // An area of another aspect ratio is shown whole, centred.
  const UIMapViewRectF64 tall{0.30, 0.30, 0.31, 0.34};
  again.setMapBounds(tall);
  again.getMapBounds(&restored);
  EXPECT_LE(restored.top, tall.top + 1e-6);
  EXPECT_GE(restored.bottom, tall.bottom - 1e-6);
  EXPECT_NEAR((restored.left + restored.right) / 2.0, 0.305, 1e-6);
  EXPECT_NEAR((restored.top + restored.bottom) / 2.0, 0.32, 1e-6);
}

TEST_F(SessionMapControlTest, AnAreaGivenAtOneSizeIsShownWholeAtTheNextUntilTheMapMoves) {
  // A favorite's map pane is made at one size and then placed at another by the grid.
  app::SessionMapControl& pane = open(0);
  const UIMapViewRectF64 area{0.30, 0.30, 0.31, 0.31};
  pane.setMapBounds(area);
  pane.setSize({400, 600});
  manager.contentLayer->updateLayout(false);
  // Proves that the layout has resized the map before its bounds are read.
  ASSERT_EQ(pane.mapView()->getSize()->width, 398.0f);
  UIMapViewRectF64 shown;
  pane.getMapBounds(&shown);
  EXPECT_NEAR((shown.left + shown.right) / 2.0, 0.305, 1e-6);
  EXPECT_NEAR((shown.top + shown.bottom) / 2.0, 0.305, 1e-6);
  // The map is now taller than wide, so the square area fits by its width: left and right match,
  // while top and bottom reach beyond it.
  EXPECT_NEAR(shown.left, area.left, 1e-6);
  EXPECT_NEAR(shown.right, area.right, 1e-6);
  EXPECT_LE(shown.top, area.top);
  EXPECT_GE(shown.bottom, area.bottom);

  // Once the map was moved, a resize keeps what the user chose.
  UIMapViewRectF64 moved = pane.mapView()->getTargetMapRect();
  // Both edges shift by the same amount, so this is a pure pan. It goes straight to the map view
  // and not through setMapBounds, which is how the pane sees it as a move.
  moved.left -= 1.0;
  moved.right -= 1.0;
  pane.mapView()->setViewRect(&moved, false, nullptr);
  UIMapViewRectF64 before;
  pane.getMapBounds(&before);
  pane.setSize({800, 500});
  manager.contentLayer->updateLayout(false);
  UIMapViewRectF64 after;
  pane.getMapBounds(&after);
  // Only the top left corner is compared, because the other two edges change with the size.
  EXPECT_NEAR(after.left, before.left, 1e-9);
  EXPECT_NEAR(after.top, before.top, 1e-9);
}

TEST_F(SessionMapControlTest, AnAreaGivenBeforeTheMapHasASizeIsShownOnceItHasOne) {
  // Built by hand, since open() would give the pane a size.
  pane_ = std::make_shared<app::SessionMapControl>(&services_, site_.get(), UIPoint{0, 0}, UISize{0, 0}, 0);
  manager.contentLayer->addSubview(pane_);
  const UIMapViewRectF64 area{0.52, 0.33, 0.53, 0.34};
  pane_->setMapBounds(area);
  // Already counts as fitted, although nothing can be shown yet, so a later layout does not
  // replace the area with a fit to the cameras.
  EXPECT_TRUE(pane_->isFitted());
  pane_->setSize({600, 500});
  manager.contentLayer->updateLayout(false);
  UIMapViewRectF64 shown;
  pane_->getMapBounds(&shown);
  EXPECT_NEAR((shown.left + shown.right) / 2.0, 0.525, 1e-6);
  EXPECT_NEAR((shown.top + shown.bottom) / 2.0, 0.335, 1e-6);
  // The area is 0.01 wide and the view widens it by its width over height, so the result stays
  // below 0.02 unless the map is twice as wide as tall.
  EXPECT_LT(shown.right - shown.left, 0.02);
}

TEST_F(SessionMapControlTest, ACameraDraggedOutStartsADragOfItsTreeItem) {
  auto& device = camera(0, 0);
  devices_.emit({pintest::FakeDeviceManager::gathered(&device)});
  app::SessionMapControl& pane = open(0);
  app::UIMapCameraLayer& layer = *pane.cameraLayer();
  layer.setClock(&pintest::testClock);
  pane.mapView()->updateLayout(false);
  const UIRect& viewport = pane.mapView()->getViewport();
  home();
  // Borrows the view of the fixture's own map after home(), so that the camera at 0, 0 lies within
  // the pane's view.
  UIMapViewRectF64 rect = maps_[0]->getMapRect();
  pane.mapView()->setViewRect(&rect, false, nullptr);
  layer.update(pane.mapView().get(), &pane.mapView()->getVisibleRect(), &viewport, 19);
  // The drag needs a pin that is really shown, so the test stops here without one.
  ASSERT_EQ(layer.drawnCount(), 1u);
  // The atlas is made at the first draw.
  uitest::RecordingDrawContext ctx(&text, &graphics);
  ctx.beginFrame(800, 500, 1.0f);
  layer.draw(pane.mapView().get(), &ctx, nullptr);
  // The layer's drag-out (its recognizer's path is the layer's own test) reaches the pane.
  UIInputEvent form = pointer(UET_PointerDrag, {100, 100}, 2, time_);
  const app::CameraPinLocation location = site_->pinStorage()->pins_[0];
  // Set by the pane, not by this test; without it the drag could not reach the pane.
  ASSERT_TRUE(layer.onPinDragOut);
  layer.onPinDragOut(nullptr, &form, location, layer.atlas());
  ASSERT_EQ(manager.dragRequests.size(), 1u);
  const auto& drag = *manager.dragRequests[0];
  auto* payload = dynamic_cast<DeviceDataDragWrapper*>(drag.payload.get());
  ASSERT_NE(payload, nullptr);
  // Converted to the base type so that both sides of the comparison are tree::Data pointers.
  EXPECT_EQ(payload->item, static_cast<tree::Data*>(site_->treeDataModel()->findDeviceDataById(device.id_)));
  auto* image = dynamic_cast<app::UIMapPin*>(drag.dragImage.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getKind(), app::UIMapPin::kCameraPin);
  EXPECT_FLOAT_EQ(image->getSize()->height, layer.sizes().cell);
  EXPECT_EQ(image->getAtlas(), layer.atlas());
  EXPECT_EQ(drag.sourceView.get(), pane.mapView().get());
  // The drag image uses the layer's atlas, so the request holding it is dropped before the atlas
  // is released.
  manager.dragRequests.clear();
  layer.releasePinAtlas();
}

}  // namespace
