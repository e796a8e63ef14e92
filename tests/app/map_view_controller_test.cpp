/*
 * Checks the map page at two levels: the static conversion between degrees and map points, and the
 * page as a whole, driven through its own calls and the map's drop handler. SetUp hooks the page's
 * two callbacks, so what it reports lands in locations_ and selections_. The page tests add sites
 * first, pass their indexes to setSites and then read pins, callout and hints back from the layer
 * and the page. Hints and delayed callouts change over time, so those checks follow a call to
 * settle().
 */
#include "app/siteselection/mapview/map_view_controller.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "app/siteselection/mapview/map_site_info.h"
#include "site_map_fixture.h"
#include "ui/button.h"
#include "ui/core/any_data_wrapper.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/label.h"
#include "ui/map/mappinlabel.h"

namespace {

using app::MapViewController;
using sitemaptest::SiteMapFixture;

TEST(GeoProjectionTest, DegreesToMapPointsAndBack) {
  const double top = MapViewController::kMaxLatitude;
  // Map points span 2^zoom units on each side, with y growing southwards, so x is (longitude +
  // 180) / 360 times that span. Longitude 11.575 gives 191.575 / 360 = 0.53215 at zoom 0 and eight
  // times as much at zoom 3.
  struct Case {
    double latitude, longitude;
    uint32_t zoom;
    double x, y;             // expected map point
    double backLatitude;     // what the reverse gives
  } cases[] = {
      {0.0, 0.0, 0, 0.5, 0.5, 0.0},
      {0.0, -180.0, 0, 0.0, 0.5, 0.0},
      {0.0, 180.0, 0, 1.0, 0.5, 0.0},
      {top, 0.0, 0, 0.5, 0.0, top},
      {-top, 0.0, 0, 0.5, 1.0, -top},
      // The poles have no image: they are held at the map's edge instead of going to infinity.
      {90.0, 10.0, 0, (10.0 + 180.0) / 360.0, 0.0, top},
      {-90.0, 10.0, 0, (10.0 + 180.0) / 360.0, 1.0, -top},
      {48.137, 11.575, 0, 0.5321527777777777, 0.3470449272697739, 48.137},
      {-33.8688, 151.2093, 0, 0.9200258333333333, 0.6000922514587762, -33.8688},
      {48.137, 11.575, 3, 8 * 0.5321527777777777, 8 * 0.3470449272697739, 48.137},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << " at zoom " << c.zoom);
    const UIMapViewPoint p = MapViewController::geoToMapPoint(c.latitude, c.longitude, c.zoom);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NEAR(p.x, c.x, 1e-8);
    EXPECT_NEAR(p.y, c.y, 1e-8);
    EXPECT_EQ(p.level, c.zoom);
    double latitude = 0.0, longitude = 0.0;
    // The reverse must take the level in p into account, or the zoom 3 point would not come back
    // as the same degrees as the zoom 0 one. Latitude has the looser tolerance because its formula
    // is not linear, while longitude is plain scaling.
    MapViewController::mapPointToGeo(p, &latitude, &longitude);
    EXPECT_NEAR(latitude, c.backLatitude, 1e-7);
    EXPECT_NEAR(longitude, c.longitude, 1e-9);
  }
}

class MapViewControllerTest : public SiteMapFixture {
 protected:
  // makePage() has to run before the callbacks are assigned, since they are members of the page.
  // The lambdas append instead of overwriting, so a test can count the reports as well as read
  // them.
  void SetUp() override {
    SiteMapFixture::SetUp();
    makePage();
    page_->onLocationChanged = [this](uint64_t index, double latitude, double longitude) {
      locations_.push_back({index, latitude, longitude});
    };
    page_->onSelectionChanged = [this](uint64_t index, bool selected) { selections_.emplace_back(index, selected); };
  }

  // Builds a drop at a view position whose payload names the site both by index and by id. The id
  // is looked up from the index here, so the two agree until a test changes one of them.
  std::shared_ptr<UIDragAndDropData> dropOf(uint64_t index, UIPoint at) {
    auto data = std::make_shared<UIDragAndDropData>();
    data->position = at;
    data->payload = std::make_shared<AnyDataWrapper<app::MapSiteInfo>>(
        app::MapSiteInfo{index, lobbies_->getLobbyInfo(static_cast<int>(index)).siteId});
    return data;
  }
  // Calls the handler directly, without pointer events. The result tells whether the drop was
  // accepted.
  bool drop(UIDragAndDropData* data) { return map().getDropHandler()(data); }

  struct Location {
    uint64_t index;
    double latitude, longitude;
  };
  std::vector<Location> locations_;
  std::vector<std::pair<uint64_t, bool>> selections_;
};

TEST_F(MapViewControllerTest, LaysOutTheMapButtonsAndHints) {
  EXPECT_EQ(*map().getSize(), (UISize{774, 480}));
  EXPECT_EQ(map().getAutoresizingMask(), 15);
  // The origins assume the 774 by 480 map. The rightmost button spans 726 to 759, leaving 15 to
  // the edge, and the bottom buttons end at 442 + 33 = 475, leaving 5: the same margins the
  // sidebar button has at the top left.
  struct Case {
    UIView* view;
    UIPoint origin;
    uint8_t mask;
  } cases[] = {
      {page_->getSidebarButton(), {15, 5}, 5},
      {page_->getMyPositionButton(), {774 - 96, 480 - 38}, 10},
      {page_->getShowAllButton(), {774 - 48, 480 - 38}, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*c.view->getPosition(), c.origin);
    EXPECT_EQ(*c.view->getSize(), (UISize{33, 33}));
    EXPECT_EQ(c.view->getAutoresizingMask(), c.mask);
    EXPECT_EQ(c.view->getParentView(), &map());
  }
  EXPECT_EQ(page_->getSidebarButton()->getTitle(), u"\u2261");
  for (UILabel* hint : {page_->getEditHintLabel(), page_->getDragHintLabel()}) {
    EXPECT_TRUE(hint->isHidden());
    EXPECT_EQ(hint->getSize()->height, 33.0f);
    // The centre belongs at 387. Half a point of slack admits an origin rounded to whole points.
    EXPECT_NEAR(hint->getPosition()->x + hint->getSize()->width / 2.0f, 774 / 2.0f, 0.5f);
  }
  EXPECT_EQ(page_->getEditHintLabel()->getText(), u"Select a pin to edit the corresponding site");
  EXPECT_EQ(page_->getDragHintLabel()->getText(), u"Drag a site to the map");
  EXPECT_EQ(map().getLayerCount(), 1u);
  EXPECT_EQ(layer().getCallout()->getParentView(), &map());
}

TEST_F(MapViewControllerTest, WithoutALocationServiceMyPositionStaysDisabled) {
  EXPECT_EQ(page_->getLocationStatus(), sys::LOC_None);
  EXPECT_FALSE(page_->getMyPositionButton()->isEnabled());
  EXPECT_TRUE(page_->getShowAllButton()->isEnabled());
}

TEST_F(MapViewControllerTest, ShowsOnlyLocatedSitesAndTheDragHintWhenNoneIs) {
  const uint64_t located = addSite(u"Harbour", 53.54, 9.98);
  // DBL_MAX in both coordinates marks a site without a location. Latitude 90 is a real location,
  // so the polar site still gets a pin.
  const uint64_t unlocated = addSite(u"Nowhere", DBL_MAX, DBL_MAX);
  const uint64_t polar = addSite(u"Station", 90.0, 0.0);
  page_->setSites({located, unlocated, polar});
  EXPECT_EQ(page_->getSitePinCount(), 2u);
  EXPECT_EQ(layer().getSiteCount(), 2u);
  EXPECT_EQ(layer().findPinOfSite(unlocated), -1);
  // The pole is held at the map's top edge.
  EXPECT_NEAR(layer().getPins()[layer().findPinOfSite(polar)].y, 0.0, 1e-9);
  EXPECT_TRUE(page_->getDragHintLabel()->isHidden());

  // setSites replaces the earlier list, so both pins go, and with none left the drag hint appears.
  page_->setSites({unlocated});
  EXPECT_EQ(page_->getSitePinCount(), 0u);
  EXPECT_EQ(layer().getSiteCount(), 0u);
  EXPECT_FALSE(page_->getDragHintLabel()->isHidden());
}

TEST_F(MapViewControllerTest, ADropPlacesASiteAndADropOfAPlacedSiteMovesIt) {
  const uint64_t site = addSite(u"Depot", DBL_MAX, DBL_MAX);
  page_->setSites({site});
  ASSERT_FALSE(page_->getDragHintLabel()->isHidden());

  const UIPoint first{200, 150};
  EXPECT_TRUE(drop(dropOf(site, first).get()));
  EXPECT_EQ(page_->getSitePinCount(), 1u);
  ASSERT_EQ(locations_.size(), 1u);
  // The expected degrees come from the map's own conversion of the drop point, so no fixed
  // viewport is needed. The conversion runs after the drop and therefore relies on the drop
  // leaving the view where it was.
  UIMapViewPoint expected;
  map().viewPointToMap(&expected, &first, 0);
  double latitude = 0.0, longitude = 0.0;
  MapViewController::mapPointToGeo(expected, &latitude, &longitude);
  EXPECT_EQ(locations_[0].index, site);
  EXPECT_NEAR(locations_[0].latitude, latitude, 1e-9);
  EXPECT_NEAR(locations_[0].longitude, longitude, 1e-9);
  EXPECT_EQ(selections_, (std::vector<std::pair<uint64_t, bool>>{{site, true}}));
  EXPECT_TRUE(layer().isCalloutOpen());
  settle();
  EXPECT_TRUE(page_->getDragHintLabel()->isHidden());

  // The site has a pin by now, so this drop must move that pin: the counts stay at 1, while the
  // location is reported a second time.
  const UIPoint second{400, 300};
  EXPECT_TRUE(drop(dropOf(site, second).get()));
  EXPECT_EQ(page_->getSitePinCount(), 1u);
  EXPECT_EQ(layer().getSiteCount(), 1u);
  map().viewPointToMap(&expected, &second, 0);
  EXPECT_NEAR(layer().getPins()[0].x, expected.x, 1e-12);
  EXPECT_NEAR(layer().getPins()[0].y, expected.y, 1e-12);
  EXPECT_EQ(locations_.size(), 2u);
}

TEST_F(MapViewControllerTest, RefusesDropsThatAreNotOfASiteOrNameAnotherOne) {
  const uint64_t a = addSite(u"Alpha", DBL_MAX, DBL_MAX);
  const uint64_t b = addSite(u"Beta", DBL_MAX, DBL_MAX);
  page_->setSites({a, b});
  UIDragAndDropData other;
  other.position = {100, 100};
  // A bare AnyData is a payload that carries no site; the drop after it has no payload at all.
  other.payload = std::make_shared<AnyData>();
  EXPECT_FALSE(drop(&other));
  UIDragAndDropData empty;
  EXPECT_FALSE(drop(&empty));
  // A drag that began before the list changed: its index names another site now.
  auto stale = dropOf(a, {100, 100});
  // The cast is valid because dropOf() made exactly this type. The payload now pairs the index of
  // Beta with the id of Alpha, and that mismatch is what gets it refused.
  static_cast<AnyDataWrapper<app::MapSiteInfo>*>(stale->payload.get())->value.lobbyIndex = b;
  EXPECT_FALSE(drop(stale.get()));
  auto gone = dropOf(a, {100, 100});
  // Two sites were added, so index 7 lies past the end and has no id to compare with.
  static_cast<AnyDataWrapper<app::MapSiteInfo>*>(gone->payload.get())->value.lobbyIndex = 7;
  EXPECT_FALSE(drop(gone.get()));
  // A refused drop leaves no trace: neither a pin nor a location report.
  EXPECT_EQ(layer().getSiteCount(), 0u);
  EXPECT_TRUE(locations_.empty());
}

TEST_F(MapViewControllerTest, EditModeDisablesTheSidebarButtonAndSwitchesTheHints) {
  const uint64_t site = addSite(u"Gate", 52.52, 13.40);
  page_->setSites({site});
  page_->setEditing(true);
  EXPECT_TRUE(page_->isEditing());
  EXPECT_TRUE(layer().isEditing());
  EXPECT_FALSE(page_->getSidebarButton()->isEnabled());
  // The hint fades in, and 0.6 seconds is enough for its alpha to reach exactly 1.
  settle(0.6f);
  EXPECT_FALSE(page_->getEditHintLabel()->isHidden());
  EXPECT_EQ(page_->getEditHintLabel()->getAlpha(), 1.0f);
  page_->setEditing(false);
  EXPECT_TRUE(page_->getSidebarButton()->isEnabled());
  settle(0.6f);
  EXPECT_TRUE(page_->getEditHintLabel()->isHidden());

  // With the drag hint up, editing keeps it and shows no edit hint.
  page_->setSites({});
  page_->setEditing(true);
  settle(0.6f);
  EXPECT_FALSE(page_->getDragHintLabel()->isHidden());
  EXPECT_TRUE(page_->getEditHintLabel()->isHidden());
}

TEST_F(MapViewControllerTest, FocusingASiteOutOfViewOpensItsCalloutASecondLater) {
  const uint64_t near = addSite(u"Near", 48.14, 11.58);
  const uint64_t far = addSite(u"Far", -33.87, 151.21);
  page_->setSites({near, far});
  // An animation still running after setSites could move the view away from the rectangle set
  // below.
  UIAnimation::manager()->cancelAll();
  const UIMapViewPoint nearPoint = MapViewController::geoToMapPoint(48.14, 11.58, 0);
  const UIMapViewPoint farPoint = MapViewController::geoToMapPoint(-33.87, 151.21, 0);
  // Close in on the first site so that the second lies outside.
  const double span = 0.01;
  const double w = 1.0 / span;
  // This is where the whole map lies, measured in view sizes: 100 wide, shifted so that the near
  // site sits at half the width and a third of the height. Its x is 0.53217, so the left edge
  // shows 0.52717 and the site lands at 0.5. The far site, at x 0.92003, lands about 39 view
  // widths to the right.
  const UIMapViewRectF64 rect{-(nearPoint.x - span / 2) * w, -(nearPoint.y - span / 3) * w,
                              -(nearPoint.x - span / 2) * w + w, -(nearPoint.y - span / 3) * w + w};
  map().setViewRect(&rect, false, nullptr);

  // This site is already in view, so its callout opens within the call, with no settle() between.
  page_->focusSite(nearPoint, near, false);
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_EQ(layer().getCallout()->getTag(), near);

  page_->focusSite(farPoint, far, false);
  // The tag holds the index of the callout's site. It is compared instead of isCalloutOpen(),
  // which cannot tell the near site's callout from the far one's.
  EXPECT_NE(layer().getCallout()->getTag(), far);
  settle(0.5f);
  EXPECT_NE(layer().getCallout()->getTag(), far);
  // Together with the 0.5 seconds before, 1.2 seconds have passed, which is beyond the one-second
  // delay.
  settle(0.7f);
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_EQ(layer().getCallout()->getTag(), far);
}

}  // namespace
