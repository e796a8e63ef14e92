/*
 * Drives the site layer of a map page with taps, drags, hovers and keys and checks its pins,
 * groups, callout and drawing. siteAt() turns a pixel offset into a geographic place, and show()
 * hands the sites to the page and brings the map back to a known rectangle, so that pixel
 * distances hold. The layer's reports travel through the page's callbacks into reports_ and
 * selections_. Changes to the layer's pins must stand between beginPinUpdates() and
 * endPinUpdates().
 */
#include "app/siteselection/mapview/map_site_layer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "site_map_fixture.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/e_icon.h"
#include "ui/label.h"
#include "ui/map/mappinlabel.h"

namespace {

using sitemaptest::SiteMapFixture;

// The map is 774 x 480 and shows kSpan of the world's width around (kX, kY).
constexpr double kX = 0.53;
constexpr double kY = 0.35;
constexpr double kSpan = 0.001;
constexpr float kWidth = 774.0f;
constexpr float kHeight = 480.0f;
// Map units per view pixel, about 1.29e-6. It serves both axes, because home() scales the height
// of the rectangle by kHeight / kWidth.
constexpr double kPerPixel = kSpan / kWidth;

// One call of the page's onLocationChanged. A removed pin arrives the same way, with DBL_MAX in
// both coordinates.
struct Report {
  uint64_t index;
  double latitude;
  double longitude;
};

class MapSiteLayerTest : public SiteMapFixture {
 protected:
  void SetUp() override {
    SiteMapFixture::SetUp();
    makePage();
    home();
    // Through the page, which passes the layer's reports on.
    page_->onLocationChanged = [this](uint64_t index, double latitude, double longitude) {
      reports_.push_back({index, latitude, longitude});
    };
    page_->onSelectionChanged = [this](uint64_t index, bool selected) { selections_.emplace_back(index, selected); };
  }

  // A site whose pin lands dx, dy pixels from the map's centre.
  uint64_t siteAt(const char16_t* name, float dx, float dy) {
    // Sites are stored by latitude and longitude, so the pixel offset first becomes a map point
    // and is then projected back. For dx = 100 the point's x is 0.53 + 100 * 0.001 / 774, about
    // 0.530129.
    const UIMapViewPoint point{kX + dx * kPerPixel, kY + dy * kPerPixel, 0};
    double latitude = 0.0, longitude = 0.0;
    app::MapViewController::mapPointToGeo(point, &latitude, &longitude);
    return addSite(name, latitude, longitude);
  }
  // The pins of these sites over the test's part of the map (setSites fits the map to them).
  void show(const std::vector<uint64_t>& indices, int64_t zoom = 17) {
    // The fit to the sites is animated, so it has to be cancelled before home() sets the
    // rectangle, or it would go on moving the map. The zoom level is passed apart from the
    // rectangle, which lets a test change it without changing the distance between pins.
    page_->setSites(indices);
    UIAnimation::manager()->cancelAll();
    home();
    relayout(zoom);
  }
  // Passes the rectangle's corner, which lies half its extent from the centre: half of kSpan
  // across, and half of kSpan * 480 / 774, about 0.00062, down.
  void home() { showMapRect(kX - kSpan / 2.0, kY - kSpan * kHeight / kWidth / 2.0, kSpan); }
  UIPoint centre() const { return {kWidth / 2.0f, kHeight / 2.0f}; }

  std::vector<Report> reports_;
  std::vector<std::pair<uint64_t, bool>> selections_;
};

// Both conditions must hold for a group: 40 px groups at zoom 18 and 51 px does not, while from
// zoom 19 even two pins on one spot stay single.
TEST_F(MapSiteLayerTest, PinsCloserThanFiftyPixelsGroupBelowZoomNineteen) {
  struct Case {
    float distance;
    int64_t zoom;
    uint64_t groups;
    uint64_t singles;
  } cases[] = {{40, 18, 1, 0}, {49, 3, 1, 0}, {51, 18, 0, 2}, {40, 19, 0, 2}, {0, 20, 0, 2}};
  const uint64_t a = siteAt(u"North", 0, 0);
  const uint64_t b = siteAt(u"South", 0, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " px at zoom " << c.zoom);
    const UIMapViewPoint second{kX, kY + c.distance * kPerPixel, 0};
    double latitude = 0.0, longitude = 0.0;
    app::MapViewController::mapPointToGeo(second, &latitude, &longitude);
    // Only the second site moves and the first stays at the centre, so c.distance is the distance
    // between the pins. The value addSite() returned is also the site's index in the lobby
    // manager.
    lobbies_->setLobbyLocation(lobbies_->getLobbyInfo(static_cast<int>(b)).siteId, latitude, longitude);
    show({a, b}, c.zoom);
    EXPECT_EQ(layer().getGroupCount(), c.groups);
    EXPECT_EQ(layer().getSingleCount(), c.singles);
    if (c.groups == 1) EXPECT_EQ(layer().getGroups()[0].count, 2);
  }
}

// The cases bracket the margin around the view: it lies between 140 and 160 px on the left, right
// and bottom, and between 90 and 110 px at the top.
TEST_F(MapSiteLayerTest, PinsJustOutsideTheViewAreStillLaidOut) {
  struct Case {
    float dx, dy;
    bool laidOut;
  } cases[] = {
      {-kWidth / 2 - 140, 0, true}, {-kWidth / 2 - 160, 0, false}, {kWidth / 2 + 140, 0, true},
      {kWidth / 2 + 160, 0, false}, {0, -kHeight / 2 - 90, true},  {0, -kHeight / 2 - 110, false},
      {0, kHeight / 2 + 140, true}, {0, kHeight / 2 + 160, false},
  };
  std::vector<uint64_t> all;
  for (size_t i = 0; i < std::size(cases); ++i) {
    all.push_back(siteAt((u"Site " + std::u16string(1, u'A' + i)).c_str(), cases[i].dx, cases[i].dy));
  }
  // The two sites on each side are only 20 px apart and would group at a lower zoom.
  show(all, 19);
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool found = false;
    const int64_t pin = layer().findPinOfSite(all[i]);
    // The view pins are a selection of the pins, each with its pin's index, so the site's pin is
    // looked for by that index and not by position.
    for (uint64_t v = 0; v < layer().getViewPinCount(); ++v) found |= layer().getViewPins()[v].pinId == pin;
    EXPECT_EQ(found, cases[i].laidOut) << "case " << i;
  }
}

TEST_F(MapSiteLayerTest, TappingAGroupZoomsToItsAreaAndChoosingAMemberZoomsUntilItStandsAlone) {
  const uint64_t a = siteAt(u"Gate", 0, 0);
  const uint64_t b = siteAt(u"Yard", 30, 0);
  show({a, b});
  ASSERT_EQ(layer().getGroupCount(), 1u);
  // A copy, so the bounds stay those from before the tap, whatever the layer does to its groups
  // afterwards.
  const UIMapPinGroup group = layer().getGroups()[0];
  // Works out the expected view by hand: the group's bounds, widened with a factor of 0.25 and
  // then fitted to the proportions of the view.
  UIMapViewMapRect area{{group.minX, group.minY, 0}, {group.maxX, group.maxY, 0}};
  UIMapView::inflateMapRect(&area, 0.25f);
  UIMapViewRectF64 expected;
  map().fitRectToView(&expected, area);
  tap(group.centre);
  // Compares the target, because the map is still on its way there when the tap returns.
  EXPECT_EQ(map().getTargetMapRect(), expected);
  EXPECT_TRUE(selections_.empty());

  // Back out, then choose a member from the list.
  settle();
  home();
  relayout(17);
  ASSERT_EQ(layer().findGroupOfSite(b), 0);
  layer().selectSite(b, false);
  // -1 means the site is in no group. At home the pins are 30 px apart and group, so the choice
  // must have zoomed in on them.
  EXPECT_EQ(layer().findGroupOfSite(b), -1);
  EXPECT_EQ(layer().getCalloutPin(), layer().findPinOfSite(b));
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_EQ(layer().getCallout()->getTag(), b);
  EXPECT_GE(layer().getCalloutSingle(), 0);
  // The list chose it: no selection is reported back.
  EXPECT_TRUE(selections_.empty());
}

TEST_F(MapSiteLayerTest, ChoosingOneOfTwoSitesOnOneSpotEndsAndOpensItsCallout) {
  const uint64_t a = siteAt(u"Tower", 0, 0);
  const uint64_t b = siteAt(u"Tower annex", 0, 0);
  show({a, b});
  ASSERT_EQ(layer().getGroupCount(), 1u);
  // The two pins are 0 px apart at any scale, so zooming in never separates them by distance. The
  // choice must still come to an end, and the callout must belong to the site chosen and not to
  // its neighbour.
  layer().selectSite(a, false);
  EXPECT_EQ(layer().getCalloutPin(), layer().findPinOfSite(a));
  EXPECT_EQ(layer().getCallout()->getTag(), a);
}

TEST_F(MapSiteLayerTest, OnlyTheCalloutsPinCanBeDraggedAndOnlyInEditMode) {
  struct Case {
    const char* name;
    bool editing;
    bool openCallout;  // of the first site, before the drag
    bool dragFirst;    // else the second site's pin is dragged
    bool moves;
  } cases[] = {
      {"edit mode, the callout's pin", true, true, true, true},
      {"outside edit mode", false, true, true, false},
      {"edit mode without a callout", true, false, true, false},
      {"edit mode, another pin", true, true, false, false},
  };
  const uint64_t first = siteAt(u"First", -100, 0);
  const uint64_t second = siteAt(u"Second", 100, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the sites anew for each case, because a case that moves a pin changes its place in the
    // layer.
    show({first, second}, 19);
    page_->setEditing(c.editing);
    if (c.openCallout) tap(viewOf(first));
    // Opening the callout reports a selection, so the lists are emptied here and what follows
    // counts for the drag alone.
    reports_.clear();
    selections_.clear();
    const uint64_t dragged = c.dragFirst ? first : second;
    const UIPoint from = viewOf(dragged);
    const double mapXBefore = layer().getPins()[layer().findPinOfSite(dragged)].x;
    const UIMapViewRectF64 rectBefore = map().getMapRect();
    const UIPoint to{from.x + 60.0f, from.y + 40.0f};
    press(from);
    moveTo({from.x + 4.0f, from.y});  // inside the 8 px threshold: nothing yet
    EXPECT_FALSE(layer().isDraggingPin());
    // About 22 px from the press and so past the threshold: from here on the gesture is a pin drag
    // or a pan of the map.
    moveTo({from.x + 20.0f, from.y + 10.0f});
    moveTo({from.x + 40.0f, from.y + 20.0f});
    moveTo(to);
    release(to);
    if (c.moves) {
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0].index, dragged);
      // The map itself converts the drop point. This works after the release because dragging a
      // pin leaves the map's rectangle as it was, which is checked below.
      UIMapViewPoint dropped;
      map().viewPointToMap(&dropped, &to, 0);
      double latitude = 0.0, longitude = 0.0;
      app::MapViewController::mapPointToGeo(dropped, &latitude, &longitude);
      EXPECT_NEAR(reports_[0].latitude, latitude, 1e-9);
      EXPECT_NEAR(reports_[0].longitude, longitude, 1e-9);
      EXPECT_NEAR(layer().getPins()[layer().findPinOfSite(dragged)].x, dropped.x, 1e-12);
      EXPECT_EQ(map().getMapRect(), rectBefore);
      // The callout opens again over the pin's new place.
      EXPECT_TRUE(layer().isCalloutOpen());
      EXPECT_EQ(layer().getCallout()->getTag(), dragged);
    } else {
      EXPECT_TRUE(reports_.empty());
      EXPECT_EQ(layer().getPins()[layer().findPinOfSite(dragged)].x, mapXBefore);
      // The map panned instead.
      EXPECT_FALSE(map().getMapRect() == rectBefore);
    }
    EXPECT_FALSE(layer().isDraggingPin());
    page_->setEditing(false);
    // Closed for the next case, since one of them needs to start without a callout.
    layer().hideCallout(false);
  }
}

TEST_F(MapSiteLayerTest, OverlappingPinsGiveTheCalloutsPinToPressesAndHovers) {
  // From zoom 19 pins never group, so two can lie on top of each other.
  const uint64_t under = siteAt(u"Under", 0, 0);
  const uint64_t over = siteAt(u"Over", 10, 0);
  show({under, over}, 19);
  layer().selectSite(over, false);
  ASSERT_EQ(layer().getCallout()->getTag(), over);
  // The pins are 10 px apart and drawn 44 px wide, so the centre of the upper one lies on both.
  const UIPoint at = viewOf(over);
  const UIInputEvent hover = pointer(UET_PointerHover, at, 0, time_);
  EXPECT_TRUE(map().onPointerHover(&hover));
  // Both values count within the list of singles, so they can be compared directly.
  EXPECT_EQ(layer().getHoveredSingle(), layer().getCalloutSingle());
  // Both pins lie under the press; the one whose callout is open is dragged.
  page_->setEditing(true);
  press(at);
  moveTo({at.x, at.y + 30.0f});
  moveTo({at.x, at.y + 60.0f});
  release({at.x, at.y + 60.0f});
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].index, over);
  // The other pin is still 10 px left of the press, so the drag took only one of the two.
  EXPECT_NEAR(viewOf(under).x, at.x - 10.0f, 1.0f);
  EXPECT_NEAR(viewOf(over).y, at.y + 60.0f, 1.0f);
}

TEST_F(MapSiteLayerTest, EscapeDuringADragLeavesTheSiteWhereItWas) {
  const uint64_t site = siteAt(u"Depot", 0, 0);
  show({site}, 19);
  page_->setEditing(true);
  tap(viewOf(site));
  ASSERT_TRUE(layer().isCalloutOpen());
  // The leading :: picks the global UIMapPin. It is a copy, because the drag changes the layer's
  // own pin.
  const ::UIMapPin before = layer().getPins()[0];
  press(before.viewPosition);
  moveTo({before.viewPosition.x + 80.0f, before.viewPosition.y + 30.0f});
  ASSERT_TRUE(layer().isDraggingPin());
  EXPECT_TRUE(key(UIK_Escape));
  EXPECT_FALSE(layer().isDraggingPin());
  // The drag has already ended, so this release has nothing to drop and must not report a new
  // location.
  release({before.viewPosition.x + 80.0f, before.viewPosition.y + 30.0f});
  settle();
  relayout(19);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(layer().getPins()[0].x, before.x);
  EXPECT_EQ(layer().getPins()[0].y, before.y);
  const UIPoint at = viewOf(site);
  EXPECT_NEAR(at.x, before.viewPosition.x, 1.0f);
  EXPECT_NEAR(at.y, before.viewPosition.y, 1.0f);
  // Escape again closes the callout that came back with the pin.
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_TRUE(key(UIK_Escape));
  EXPECT_FALSE(layer().isCalloutOpen());
  // With neither a drag nor a callout left, the key is not taken and remains free for others.
  EXPECT_FALSE(key(UIK_Escape));
}

TEST_F(MapSiteLayerTest, DeleteInEditModeRemovesThePinReportsItAndThenThatAllWent) {
  int allRemoved = 0;
  // The page's own handler is kept and called from the counting one, since the change of hints at
  // the end of this test depends on it.
  const auto wired = layer().onAllSitesRemoved;
  layer().onAllSitesRemoved = [&] {
    ++allRemoved;
    wired();
  };
  const uint64_t a = siteAt(u"Pier", -100, 0);
  const uint64_t b = siteAt(u"Quay", 100, 0);
  show({a, b}, 19);
  tap(viewOf(a));
  EXPECT_FALSE(key(UIK_Delete));  // outside edit mode the key is not taken
  EXPECT_EQ(layer().getSiteCount(), 2u);

  page_->setEditing(true);
  // The key acts on the site whose callout is open, which is the one tapped above.
  EXPECT_TRUE(key(UIK_Delete));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].index, a);
  // DBL_MAX lies outside any latitude or longitude, so the receiver can tell a removal from a
  // move.
  EXPECT_EQ(reports_[0].latitude, DBL_MAX);
  EXPECT_EQ(reports_[0].longitude, DBL_MAX);
  EXPECT_EQ(layer().getSiteCount(), 1u);
  EXPECT_EQ(layer().findPinOfSite(a), -1);
  EXPECT_FALSE(layer().isCalloutOpen());
  // One site is left, so the report that all are gone must wait for the second removal.
  EXPECT_EQ(allRemoved, 0);
  EXPECT_EQ(page_->getSitePinCount(), 1u);

  tap(viewOf(b));
  EXPECT_TRUE(key(UIK_Backspace));
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].index, b);
  EXPECT_EQ(reports_[1].latitude, DBL_MAX);
  EXPECT_EQ(allRemoved, 1);
  EXPECT_EQ(layer().getSiteCount(), 0u);
  // The page swaps its edit hint for the drag hint.
  settle(1.5f);
  EXPECT_EQ(page_->getSitePinCount(), 0u);
  EXPECT_TRUE(page_->getEditHintLabel()->isHidden());
  EXPECT_FALSE(page_->getDragHintLabel()->isHidden());
  EXPECT_EQ(page_->getDragHintLabel()->getAlpha(), 1.0f);
}

TEST_F(MapSiteLayerTest, RemovingAPinKeepsEveryOtherPinOnItsOwnSite) {
  const uint64_t a = siteAt(u"West", -200, 0);
  const uint64_t b = siteAt(u"Middle", 0, 0);
  const uint64_t c = siteAt(u"East", 200, 0);
  show({a, b, c}, 19);
  // East was added last and has index 2. Once two sites remain that index no longer exists, so the
  // open callout must take on a new one.
  tap(viewOf(c));
  layer().beginPinUpdates();
  layer().removeSitePin(a);
  layer().endPinUpdates();
  ASSERT_EQ(layer().getSiteCount(), 2u);
  // Pins and site records are two arrays that share an index, so a removal must rearrange both
  // alike. If only one were changed, a pin would stand for another site, and its coordinates would
  // differ from the record's.
  for (uint64_t i = 0; i < layer().getSiteCount(); ++i) {
    const app::MapSiteRecord& record = layer().getSites()[i];
    EXPECT_EQ(layer().getPins()[i].x, record.mapX);
    EXPECT_EQ(layer().getPins()[i].y, record.mapY);
  }
  EXPECT_NEAR(viewOf(c).x, kWidth / 2 + 200, 1.0f);
  EXPECT_NEAR(viewOf(b).x, kWidth / 2, 1.0f);
  // The open callout followed its pin into the freed slot.
  EXPECT_EQ(layer().getCalloutPin(), layer().findPinOfSite(c));
  EXPECT_EQ(layer().getCallout()->getTag(), c);
}

TEST_F(MapSiteLayerTest, CalloutShowsTheDeviceCountAndLogsOnOrCustomizes) {
  const uint64_t empty = siteAt(u"Empty", -100, 0);
  const uint64_t busy = siteAt(u"Busy", 100, 0);
  lobbies_->setLobbyDeviceCount(lobbies_->getLobbyInfo(static_cast<int>(busy)).siteId, 3);
  drain();
  show({empty, busy}, 19);
  std::vector<sys::UUID> logons;
  std::vector<uint64_t> customized;
  layer().onLogOnToSite = [&](const sys::UUID& id) { logons.push_back(id); };
  layer().onCustomizeSite = [&](const lby::LobbyInfo&, uint64_t index) { customized.push_back(index); };

  tap(viewOf(empty));
  const app::UIMapSiteLayer& sites = layer();
  EXPECT_EQ(sites.getCallout()->getTitleLabel()->getText(), u"Empty");
  // A site with no device count shows neither a number nor an icon.
  EXPECT_EQ(sites.getCallout()->getDetailLabel()->getText(), u"");
  EXPECT_EQ(sites.getCallout()->getIconLabel()->getText(), u"");
  EXPECT_EQ(selections_, (std::vector<std::pair<uint64_t, bool>>{{empty, true}}));

  tap(viewOf(busy));
  EXPECT_EQ(sites.getCallout()->getDetailLabel()->getText(), u"3");
  EXPECT_EQ(sites.getCallout()->getIconLabel()->getText(), iconGlyph(static_cast<EIcon>(58)));
  EXPECT_EQ(selections_.back(), std::make_pair(busy, true));
  const UIPoint pin = viewOf(busy);
  const UIPoint& callout = *sites.getCallout()->getPosition();
  // The callout is centred on the pin across, and its lower edge ends 11 px above the pin's
  // centre.
  EXPECT_FLOAT_EQ(callout.x, pin.x - app::UIMapSiteLayer::kCalloutWidth / 2.0f);
  EXPECT_FLOAT_EQ(callout.y, pin.y - (app::UIMapSiteLayer::kCalloutHeight + 11.0f));

  layer().onCalloutMainButton(busy);
  page_->setEditing(true);
  // The same button does one of two things: outside edit mode it logs on, and in edit mode it asks
  // for customizing. This second call must not add another logon.
  layer().onCalloutMainButton(busy);
  ASSERT_EQ(logons.size(), 1u);
  EXPECT_EQ(logons[0], lobbies_->getLobbyInfo(static_cast<int>(busy)).siteId);
  EXPECT_EQ(customized, std::vector<uint64_t>{busy});
}

TEST_F(MapSiteLayerTest, ACalloutOpenedWhileTheLastOneFadesStaysOpen) {
  const uint64_t a = siteAt(u"Alpha", -100, 0);
  const uint64_t b = siteAt(u"Bravo", 100, 0);
  show({a, b}, 19);
  tap(viewOf(a));
  settle(0.5f);
  tap({kWidth / 2, kHeight - 20});  // on the bare map: the callout starts to fade
  EXPECT_FALSE(layer().isCalloutOpen());
  EXPECT_TRUE(layer().getCallout()->getMarkFlag());
  // Three frames of 0.02 are 0.06 in all, so the fade is still running when the next callout
  // opens. The end of that fade must not hide the callout opened since.
  clock_.advanceFrames(3, 0.02f);
  tap(viewOf(b));
  settle(1.0f);
  relayout(19);
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_FALSE(layer().getCallout()->isHidden());
  EXPECT_EQ(layer().getCallout()->getAlpha(), 1.0f);
  EXPECT_EQ(layer().getCallout()->getTag(), b);
  // Closing the first callout by a tap on the bare map reports its site as deselected, before the
  // second one is selected.
  EXPECT_EQ(selections_, (std::vector<std::pair<uint64_t, bool>>{{a, true}, {a, false}, {b, true}}));
}

TEST_F(MapSiteLayerTest, AChangedSiteRefreshesItsOpenCalloutAndMovesItsPin) {
  const uint64_t site = siteAt(u"Old name", 0, 0);
  show({site}, 19);
  tap(viewOf(site));
  const sys::UUID id = lobbies_->getLobbyInfo(static_cast<int>(site)).siteId;
  lobbies_->renameLobby(id, u"New name");
  lobbies_->setLobbyDeviceCount(id, 5);
  const UIMapViewPoint moved{kX + 40 * kPerPixel, kY, 0};
  double latitude = 0.0, longitude = 0.0;
  app::MapViewController::mapPointToGeo(moved, &latitude, &longitude);
  lobbies_->setLobbyLocation(id, latitude, longitude);
  drain();
  // Name, device count and place have all changed by now, and this one call has to bring the three
  // into the open callout and the pin.
  page_->updateSite(site);
  EXPECT_EQ(layer().getCallout()->getTitleLabel()->getText(), u"New name");
  EXPECT_EQ(layer().getCallout()->getDetailLabel()->getText(), u"5");
  EXPECT_NEAR(viewOf(site).x, kWidth / 2 + 40, 1.0f);
  EXPECT_TRUE(layer().isCalloutOpen());
  EXPECT_NEAR(layer().getCallout()->getPosition()->x, viewOf(site).x - app::UIMapSiteLayer::kCalloutWidth / 2, 0.01f);
  EXPECT_EQ(selections_.size(), 1u);  // refreshed in place, not closed and opened
}

TEST_F(MapSiteLayerTest, DrawsPinsAndBadgesFromOneAtlas) {
  const uint64_t a = siteAt(u"One", -100, 0);
  const uint64_t b = siteAt(u"Two", 100, 0);
  const uint64_t c = siteAt(u"Three", 110, 0);
  lobbies_->setLobbyColorIndex(lobbies_->getLobbyInfo(static_cast<int>(a)).siteId, 3);
  drain();
  // Two and Three are 10 px apart and group at zoom 18, while One is 200 px from the nearer of
  // them and stays single.
  show({a, b, c}, 18);
  ASSERT_EQ(layer().getGroupCount(), 1u);
  ASSERT_EQ(layer().getSingleCount(), 1u);
  // At scale 1 a target pixel equals a view unit, so the atlas size can be checked in the same
  // numbers as the cells.
  ctx_.beginFrame(774, 480, 1.0f);
  layer().draw(&map(), &ctx_, &map().getVisibleRect());
  using Ctx = uitest::RecordingDrawContext;
  const auto targets = ctx_.callsOf(Ctx::Op_CreateRenderTarget);
  ASSERT_EQ(targets.size(), 1u);
  uint32_t width = 0, height = 0;
  ctx_.getTargetPixelSize(static_cast<UINativeRenderTarget*>(const_cast<void*>(targets[0].handle)), &width, &height);
  // The atlas is 17 columns of 44 px wide and as high as its tallest picture, the 50 px badge.
  EXPECT_EQ(width, 748u);
  EXPECT_EQ(height, 50u);
  const auto bitmaps = ctx_.callsOf(Ctx::Op_DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 2u);
  // The singles take two columns for each tag colour, plain and hovered, and the badge is at
  // column 14. Colour 3 therefore starts at column 6, or 264 px, and its hovered picture at column
  // 7, or 308 px.
  EXPECT_EQ(bitmaps[0].rect.left, 14 * 44.0f);  // the group's badge
  EXPECT_EQ(bitmaps[0].rect.height(), 50.0f);
  EXPECT_EQ(bitmaps[1].rect.left, 2 * 3 * 44.0f);  // the single in tag colour 3
  EXPECT_EQ(bitmaps[1].rect.height(), 44.0f);
  const UIPoint at = viewOf(a);
  EXPECT_EQ(bitmaps[1].rect2, (UIRect{at.x - 22, at.y - 22, at.x + 22, at.y + 22}));

  // Hovering the single picks its shifted column; the atlas is kept until the scale changes.
  const UIInputEvent hover = pointer(UET_PointerHover, at, 0, time_);
  EXPECT_TRUE(map().onPointerHover(&hover));
  // Forgets the calls recorded so far, so the counts below belong to the next draw alone.
  ctx_.clear();
  layer().draw(&map(), &ctx_, &map().getVisibleRect());
  EXPECT_TRUE(ctx_.callsOf(Ctx::Op_CreateRenderTarget).empty());
  EXPECT_EQ(ctx_.callsOf(Ctx::Op_DrawBitmap)[1].rect.left, (2 * 3 + 1) * 44.0f);
  UIInputEvent scale;
  scale.type = UET_ScaleChanged;
  EXPECT_TRUE(layer().onEvent(&scale));
  ctx_.clear();
  layer().draw(&map(), &ctx_, &map().getVisibleRect());
  EXPECT_EQ(ctx_.callsOf(Ctx::Op_CreateRenderTarget).size(), 1u);
  // The scale change must release the old atlas as well as make a new one, or each change would
  // leave a target behind.
  EXPECT_EQ(ctx_.callsOf(Ctx::Op_ReleaseRenderTarget).size(), 1u);
}

TEST_F(MapSiteLayerTest, PositionMarkerIsARingADotAndAFaintDiscAtTheUsersPlace) {
  const UIMapViewPoint here{kX + 50 * kPerPixel, kY - 20 * kPerPixel, 0};
  layer().showMyPosition(here);
  ASSERT_TRUE(layer().isMyPositionShown());
  ctx_.beginFrame(774, 480, 1.0f);
  layer().draw(&map(), &ctx_, &map().getVisibleRect());
  using Ctx = uitest::RecordingDrawContext;
  const auto rings = ctx_.callsOf(Ctx::Op_StrokeEllipse);
  const auto discs = ctx_.callsOf(Ctx::Op_FillEllipse);
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_EQ(discs.size(), 2u);
  const float cx = kWidth / 2 + 50, cy = kHeight / 2 - 20;
  // The ring has a radius of 44 around the user's place. The dot is a tenth of its width, 8.8, and
  // the faint disc half of it, 44.
  EXPECT_NEAR(rings[0].rect.left, cx - 44, 0.5f);
  EXPECT_NEAR(rings[0].rect.top, cy - 44, 0.5f);
  EXPECT_NEAR(rings[0].rect.width(), 88, 0.01f);
  EXPECT_NEAR(rings[0].paint.width, 2.0f, 1e-6f);
  EXPECT_NEAR(discs[0].rect.width(), 8.8f, 0.01f);
  EXPECT_NEAR(discs[1].rect.width(), 44, 0.01f);
  // Just shown: nearly opaque, the wide disc at a tenth of that.
  EXPECT_NEAR(rings[0].paint.color.r, 0.886f, 1e-6f);
  EXPECT_GT(rings[0].paint.color.a, 0.9f);
  EXPECT_NEAR(discs[1].paint.color.a, rings[0].paint.color.a / 10.0f, 0.01f);
  // It follows the map.
  showMapRect(kX - kSpan / 2.0 + 10 * kPerPixel, kY - kSpan * kHeight / kWidth / 2.0, kSpan);
  // The map now shows a part 10 px further right, so the marker lands 10 px further left.
  EXPECT_NEAR(layer().getMyPositionView().x, cx - 10, 0.5f);
}

TEST_F(MapSiteLayerTest, HoldsAtMost512Sites) {
  app::MapSiteRecord record{};
  // All the sites share one place, as the limit concerns their number and not where they lie.
  record.mapX = kX;
  record.mapY = kY;
  layer().beginPinUpdates();
  for (uint64_t i = 0; i < 512; ++i) {
    record.lobbyIndex = i;
    ASSERT_TRUE(layer().addSite(record));
  }
  record.lobbyIndex = 512;
  // The site past the limit is refused with false and is not fatal, and the bracket can still be
  // closed as usual.
  EXPECT_FALSE(layer().addSite(record));
  layer().endPinUpdates();
  EXPECT_EQ(layer().getSiteCount(), 512u);
}

TEST_F(MapSiteLayerTest, PinChangesOutsideTheBracketAreFatal) {
  // In this style each death test runs the test program anew for its child process, which makes it
  // reliable when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  app::MapSiteRecord record{};
  // None of the three calls follows beginPinUpdates(). The texts are matched as patterns against
  // what the dying process prints, so they have to keep the spelling of the layer's messages.
  EXPECT_DEATH(layer().addSite(record), "isPinUpdate_");
  EXPECT_DEATH(layer().removeSitePin(0), "beginPinUpdates before issueing");
  EXPECT_DEATH(layer().endPinUpdates(), "Call to end without prior call");
}

}  // namespace
