/*
 * Checks how a map view turns a server state and an attribution record into what the user sees: a
 * text label or a logo, the info button with its alert, an error cover, and whether tiles and
 * layers are drawn. Most tests build a view with make and hand it records directly through
 * setMapServerState or updateAttribution. A record that yields no attribution turns the state into
 * Unavailable and brings up the cover, and a later usable one takes the cover away. Two tests go
 * through the tile provider instead, to check that its updates arrive and that they stop once the
 * window goes away.
 */
#include <gtest/gtest.h>

#include "kit/recording_draw_context.h"
#include "map_view_fixture.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/event/ui_event.h"
#include "ui/text_box.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/map/map_view_connection_error_cover_view.h"

namespace {

using maptest::MapViewFixture;

class MapAttributionTest : public MapViewFixture {
 protected:
  // A logo record whose table holds a decodable logo for colours 0 and 1 of size 100.
  map::TileAttribution logoRecord() {
    // The record points into logoBytes_ and does not own the image, so it must not be used after
    // the fixture is gone.
    map::TileAttribution a = record(1);
    a.record.numLogoSizes = 2;
    a.record.logoSizes[0] = 100;
    a.record.logoSizes[1] = 200;
    a.record.numLogoColors = 2;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t size = a.record.logoSizes[i % 2];
      // A logo's key holds the size in the upper 16 bits and the colour in the lower ones. The
      // four entries are size 100 and 200 for colour 0, then 100 and 200 for colour 1; the third
      // key is 100 << 16 | 1.
      a.logos[i] = {logoBytes_.data(), logoBytes_.size(), size << 16 | i / 2};
    }
    return a;
  }
  static std::u16string helpOf(UIView& view) {
    // A view without a tool tip provider, or whose provider does not fill exactly one item, gives
    // an empty string.
    UIHelpItem item;
    if (!view.getToolTipProvider() || view.getToolTipProvider()(&item, 1) != 1) return u"";
    return item.title;
  }
  // The texts of the labels and buttons under a view, each between bars.
  static std::u16string textsIn(const UIView& root) {
    // The bars let a search match a whole text: "|OK|" is not found inside a longer title.
    // Subviews are searched depth first.
    std::u16string out;
    for (const auto& entry : root.getSubviews()) {
      if (auto* label = dynamic_cast<UILabel*>(entry.view.get())) out += u"|" + label->getText() + u"|";
      if (auto* button = dynamic_cast<UIButton*>(entry.view.get())) out += u"|" + button->getTitle() + u"|";
      out += textsIn(*entry.view);
    }
    return out;
  }
  // A button is compared before its own subviews are searched, and the first match wins. The view
  // tree keeps the ownership; the result is null if no title matches.
  static UIButton* findButton(const UIView& root, const std::u16string& title) {
    for (const auto& entry : root.getSubviews()) {
      auto* button = dynamic_cast<UIButton*>(entry.view.get());
      if (button && button->getTitle() == title) return button;
      if (UIButton* inner = findButton(*entry.view, title)) return inner;
    }
    return nullptr;
  }
  std::u16string coverMessage() {
    return view->getErrorCover() ? view->getErrorCover()->getMessageLabel()->getText() : u"";
  }

  std::vector<uint8_t> logoBytes_ = maptest::fakeImage(30, 24);
};

TEST_F(MapAttributionTest, TextAttributionIsFittedPlacedAndColoured) {
  UIMapView& v = make();
  const map::TileAttribution text = record(0, u"(c) Maps", 3);
  v.setMapServerState(UIMapView::MS_Reachable, &text);
  ASSERT_NE(v.getAttributionLabel(), nullptr);
  UILabel& label = *v.getAttributionLabel();
  EXPECT_EQ(label.getText(), u"(c) Maps");
  EXPECT_EQ(v.getErrorCover(), nullptr);
  UIRect bounds;
  label.measureTextBounds(bounds, false, 0.0f);
  const UISize& size = *label.getSize();
  // The record's insets of 4 and 2 are added on both sides, which makes 8 in width and 4 in
  // height.
  EXPECT_FLOAT_EQ(size.width, bounds.width() + 8);
  EXPECT_FLOAT_EQ(size.height, bounds.height() + 4);
  // Anchor 3: top right, offsets (5, 6).
  EXPECT_FLOAT_EQ(label.getPosition()->x, 1000 - 5 - size.width);
  EXPECT_FLOAT_EQ(label.getPosition()->y, 6);
  EXPECT_EQ(label.getAutoresizingMask(), 6u);
  EXPECT_EQ(*label.getTextColor(), (UIColor{1, 1, 1, 1}));
  // The record's background is 0x00000080 with alpha in the lowest byte: black at 128 / 255.
  EXPECT_EQ(label.getBackgroundColor(), (UIColor{0, 0, 0, 128 / 255.0f}));
}

TEST_F(MapAttributionTest, AnchorsPlaceTheAttribution) {
  UIMapView& v = make();
  // Negative values stand for places that depend on the label's size: x -1 is centred, x -2 is
  // against the right edge and y -3 against the bottom. In the masks the top row has 4 and the
  // bottom row 8, to which the left anchors add 1 and the right ones 2, so the bottom right is 10.
  struct Case {
    uint8_t anchor;
    float x;  // with w, h the label's size
    float y;
    uint32_t mask;
  } cases[] = {{1, 5, 6, 5}, {2, -1, 6, 4}, {3, -2, 6, 6}, {4, 5, -3, 9}, {5, -1, -3, 8}, {6, -2, -3, 10}};
  // One view takes the anchors in turn, so a place or mask left over from the previous anchor
  // would be noticed.
  for (const Case& c : cases) {
    const map::TileAttribution a = record(0, u"(c) Maps", c.anchor);
    ASSERT_TRUE(v.updateAttribution(&a, false));
    UILabel& label = *v.getAttributionLabel();
    const UISize& s = *label.getSize();
    const float x = c.x == -1 ? 500 - s.width / 2 : c.x == -2 ? 1000 - 5 - s.width : c.x;
    const float y = c.y == -3 ? 600 - 6 - s.height : c.y;
    EXPECT_FLOAT_EQ(label.getPosition()->x, x) << int(c.anchor);
    EXPECT_FLOAT_EQ(label.getPosition()->y, y) << int(c.anchor);
    EXPECT_EQ(label.getAutoresizingMask(), c.mask) << int(c.anchor);
  }
  // Other anchors leave the place alone.
  const UIPoint before = *v.getAttributionLabel()->getPosition();
  // The anchors in use run from 1 to 6. With 0 or 7 the update still succeeds, and the label stays
  // where anchor 6 put it.
  for (uint8_t anchor : {0, 7}) {
    const map::TileAttribution a = record(0, u"(c) Maps", anchor);
    EXPECT_TRUE(v.updateAttribution(&a, false));
    EXPECT_EQ(*v.getAttributionLabel()->getPosition(), before);
  }
}

TEST_F(MapAttributionTest, LimitedStateShowsTheInfoButtonAndItsAlert) {
  UIMapView& v = make();
  UIButton& info = *v.getInfoButton();
  EXPECT_EQ(*info.getSize(), (UISize{33, 33}));
  // This leaves 1000 - 952 - 33 = 15 px to the right of the button and 600 - 562 - 33 = 5 px below
  // it.
  EXPECT_EQ(*info.getPosition(), (UIPoint{952, 562}));
  EXPECT_EQ(info.getTitle(), iconGlyph(static_cast<EIcon>(44)));
  const map::TileAttribution text = record(0);
  v.setMapServerState(UIMapView::MS_Reachable, &text);
  EXPECT_TRUE(info.isHidden());
  v.setMapServerState(UIMapView::MS_Limited, &text);
  EXPECT_FALSE(info.isHidden());
  EXPECT_EQ(helpOf(info), u"Limited map server availability");
  EXPECT_EQ(v.getMapServerState(), UIMapView::MS_Limited);

  v.showServerStateInfo();
  const std::u16string shown = textsIn(*manager.modalLayer);
  EXPECT_NE(shown.find(u"|Limited map server availability|"), std::u16string::npos) << std::string(shown.begin(), shown.end());
  EXPECT_NE(shown.find(u"|You have reached your daily map tile contingent. Only cached tiles will be displayed.|"),
            std::u16string::npos);
  EXPECT_NE(shown.find(u"|OK|"), std::u16string::npos);
  EXPECT_EQ(shown.find(u"|Cancel|"), std::u16string::npos);
  // OK closes it.
  UIButton* ok = findButton(*manager.modalLayer, u"OK");
  ASSERT_NE(ok, nullptr);
  // Requests are logged one after another, so the click must add exactly one. A request with a
  // null controller is the one that closes the alert.
  const size_t before = manager.modalRequests.size();
  ok->onClick(ok, UIEvent(UIInputEvent{}));
  ASSERT_EQ(manager.modalRequests.size(), before + 1);
  EXPECT_EQ(manager.modalRequests.back().controller, nullptr);

  v.setMapServerState(UIMapView::MS_Unavailable, &text);
  EXPECT_EQ(helpOf(info), u"Map server not available.");
  EXPECT_FALSE(info.isHidden());
}

TEST_F(MapAttributionTest, RefusedShowsTheAreaCoverAndKeepsTheAttribution) {
  UIMapView& v = make();
  const map::TileAttribution text = record(0);
  v.setMapServerState(UIMapView::MS_Reachable, &text);
  v.setMapServerState(UIMapView::MS_NewPeriod, &text);
  // Holding the label keeps its address from being reused, so the comparison below proves that it
  // is the same object and not a rebuilt one.
  std::shared_ptr<UILabel> label = v.getAttributionLabel();
  ASSERT_NE(label, nullptr);
  v.setMapServerState(UIMapView::MS_Refused, &text);
  EXPECT_EQ(coverMessage(), u"Connection to map server failed. This service is not available in your area.");
  EXPECT_EQ(v.getUserInteraction(), 0u);  // the map's own events stop, its subviews' do not
  EXPECT_EQ(v.getAttributionLabel(), label);
  EXPECT_TRUE(v.getInfoButton()->isHidden());
  // While refused nothing is updated or drawn.
  maptest::RecordingLayer layer;
  // The view keeps a pointer to this local layer, so the layer is removed again before it goes out
  // of scope.
  v.addLayer(&layer);
  v.updateTiles(false);
  EXPECT_EQ(layer.updates, 0);
  v.removeLayer(&layer);
  // A cover keeps its first message; a new attribution view takes it away.
  v.showConnectionErrorCover(0);
  EXPECT_EQ(coverMessage(), u"Connection to map server failed. This service is not available in your area.");
  // Going from a text to a logo needs a new attribution view. That is what removes the cover and
  // gives the map its own events back.
  const map::TileAttribution logo = logoRecord();
  v.setMapServerState(UIMapView::MS_Reachable, &logo);
  EXPECT_EQ(v.getErrorCover(), nullptr);
  EXPECT_EQ(v.getUserInteraction(), 1u);
  EXPECT_EQ(v.getAttributionLabel(), nullptr);
  EXPECT_NE(v.getAttributionLogo(), nullptr);
  // The argument 2 is out of range and ends the process. The death test runs the call in a child
  // process, so this view is not affected.
  EXPECT_DEATH(v.showConnectionErrorCover(2), "errMsg");
}

TEST_F(MapAttributionTest, NoAttributionFallsBackToUnavailableWithTheCover) {
  struct Case {
    const char* name;
    map::TileAttribution attribution;
  };
  std::vector<Case> cases;
  cases.push_back({"empty text", record(0, u"")});
  cases.push_back({"another type", record(2)});
  map::TileAttribution undecodable = logoRecord();
  // The records are copied into the cases and carry only the pointer along, so the bytes are
  // static.
  static const uint8_t junk[4] = {1, 2, 3, 4};
  for (auto& logo : undecodable.logos) logo.bytes = junk, logo.byteCount = 4;
  cases.push_back({"undecodable logo", undecodable});
  map::TileAttribution noData = logoRecord();
  for (auto& logo : noData.logos) logo.bytes = nullptr;
  cases.push_back({"logo without data", noData});
  map::TileAttribution missing = logoRecord();
  // Keys are built as size << 16 | colour, so the smallest one asked for here would be 100 << 16.
  // An id of 7 matches none of them.
  for (auto& logo : missing.logos) logo.logoId = 7;
  cases.push_back({"logo key missing", missing});
  map::TileAttribution noSizes = logoRecord();
  noSizes.record.numLogoSizes = 0;
  cases.push_back({"no sizes", noSizes});
  for (const Case& c : cases) {
    // A fresh view for each case, since the cover and state of the one before would hide a
    // failure.
    UIMapView& v = make();
    const map::TileAttribution good = record(0);
    v.setMapServerState(UIMapView::MS_Reachable, &good);
    ASSERT_EQ(v.getMapServerState(), UIMapView::MS_Reachable) << c.name;
    // The state passed in is NewPeriod, so Unavailable can only come from the record that gives no
    // attribution.
    v.setMapServerState(UIMapView::MS_NewPeriod, &c.attribution);
    EXPECT_EQ(v.getMapServerState(), UIMapView::MS_Unavailable) << c.name;
    EXPECT_EQ(coverMessage(), u"Connection to map server failed. Make sure you have an Internet connection.")
        << c.name;
    // Nothing of the map is drawn without an attribution.
    if (c.attribution.record.type == 0) {
      EXPECT_EQ(v.getAttributionLogo(), nullptr) << c.name;
    }
  }
  // An undecodable logo also removes the logo view a forced update had.
  UIMapView& v = make();
  const map::TileAttribution good = logoRecord();
  v.setMapServerState(UIMapView::MS_Reachable, &good);
  ASSERT_NE(v.getAttributionLogo(), nullptr);
  EXPECT_FALSE(v.updateAttribution(&undecodable, true));
  EXPECT_EQ(v.getAttributionLogo(), nullptr);
}

TEST_F(MapAttributionTest, LogoSizeFollowsTheWindowScale) {
  // The wanted size is 100 times the window scale, and the nearest one offered is taken. At 1.25
  // that is 125, halfway between 100 and 150, and the smaller wins; at 1.4 it is 140, nearer to
  // 150; at 3.0 it is 300 and the largest has to do. The first two rows list the sizes unsorted,
  // so the choice cannot rest on their order.
  struct Case {
    float scale;
    uint32_t sizes[3];
    uint32_t chosen;
  } cases[] = {
      {1.0f, {100, 200, 150}, 100}, {2.0f, {100, 200, 150}, 200}, {1.25f, {100, 150, 200}, 100},  // tie: smaller
      {1.4f, {100, 150, 200}, 150}, {3.0f, {100, 150, 200}, 200},
  };
  for (const Case& c : cases) {
    manager.windowScale = c.scale;
    UIMapView& v = make();
    map::TileAttribution a = record(1);
    a.record.numLogoSizes = 3;
    a.record.numLogoColors = 1;
    for (uint32_t i = 0; i < 3; ++i) {
      a.record.logoSizes[i] = c.sizes[i];
      // Only the chosen size decodes.
      a.logos[i] = {c.sizes[i] == c.chosen ? logoBytes_.data() : nullptr, logoBytes_.size(), c.sizes[i] << 16};
    }
    EXPECT_TRUE(v.updateAttribution(&a, false)) << c.scale;
    ASSERT_NE(v.getAttributionLogo(), nullptr) << c.scale;
    // The view takes the size of the decoded image, 30 x 24, and not the size number in the key.
    EXPECT_EQ(*v.getAttributionLogo()->getSize(), (UISize{30, 24}));
  }
}

TEST_F(MapAttributionTest, CrossingTheAerialLevelRebuildsALogoAndKeepsAText) {
  UIMapView& v = make();
  const map::TileAttribution logo = logoRecord();
  v.setMapServerState(UIMapView::MS_Reachable, &logo);
  // The provider's own record has the tile proxy's logos, of size 32 in two colours.
  manager.windowScale = 0.32f;
  // The record is used between lock and unlock, so the update has to be finished before the
  // provider may change it.
  v.updateAttribution(provider_->lockAttribution(), true);
  provider_->unlockAttribution();
  std::shared_ptr<UIImageView> first = v.getAttributionLogo();
  ASSERT_NE(first, nullptr);
  const UIPoint centre{500, 300};
  // Takes the share of the world's width that is visible. For 0.5 the map rectangle runs from -0.5
  // to 1.5 in x, two views wide; a smaller share makes the rectangle larger and the zoom level
  // higher.
  const auto zoomTo = [&](double visibleWidth) {
    UIMapViewRectF64 r{-0.5 / visibleWidth + 0.5, -0.5 / visibleWidth + 0.3, 0.5 / visibleWidth + 0.5,
                       0.5 / visibleWidth + 0.3};
    v.setMapBounds(&r);
  };
  zoomTo(1.0 / 65536.0 * 2);  // a world 2^15 views wide: level 17
  EXPECT_GE(v.getZoomLevel(), 16);
  EXPECT_NE(v.getAttributionLogo(), first);
  ASSERT_NE(v.getAttributionLogo(), nullptr);
  std::shared_ptr<UIImageView> aerial = v.getAttributionLogo();
  zoomTo(0.5);
  EXPECT_LT(v.getZoomLevel(), 16);
  EXPECT_NE(v.getAttributionLogo(), aerial);
  (void)centre;

  // The rebuild of a text attribution keeps its label.
  const map::TileAttribution text = record(0);
  v.updateAttribution(&text, false);
  std::shared_ptr<UILabel> label = v.getAttributionLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(v.updateAttribution(&text, true));
  EXPECT_EQ(v.getAttributionLabel(), label);
}

TEST_F(MapAttributionTest, WindowGoingAwayForgetsTheServicesBeforeTheViewGoes) {
  UIMapView& v = make();
  UIInputEvent gone;
  gone.type = UET_WindowGoingAway;
  // The view reacts to the event but does not claim it, hence false.
  EXPECT_FALSE(v.onEvent(&gone));
  EXPECT_NE(v.getErrorCover(), nullptr);
  EXPECT_EQ(v.getTileRendererView(), nullptr);
  // The provider's next updates must not reach the view, before or after it is destroyed.
  pumpFor(50);
  // Nothing is checked after this point: a callback that still reached the destroyed view would
  // show as a crash.
  view.reset();
  pumpFor(50);
  proxy_.setReachabilityStatus(503);
  pumpFor(50);
}

TEST_F(MapAttributionTest, ProviderUpdatesReachTheView) {
  UIMapView& v = make();
  proxy_.setTileStatus(503);
  UIMapViewRectF64 r{-3, -1, 2, 4};
  v.setMapBounds(&r);
  // A failed tile request makes the provider report 503 through the subscription.
  EXPECT_TRUE(pumpUntil([&] {
    // Tiles are asked for again on each try, so that a request is made and fails while the test is
    // waiting.
    v.updateTiles(false);
    return v.getMapServerState() == UIMapView::MS_Unavailable;
  }));
  EXPECT_FALSE(v.getInfoButton()->isHidden());
}

}  // namespace

namespace {

TEST_F(MapAttributionTest, DrawsTilesAndLayersOnlyWithAnAttributionAndNotWhileRefused) {
  UIMapView& v = make();
  maptest::RecordingLayer layer;
  v.addLayer(&layer);
  uitest::RecordingDrawContext ctx(&text, &graphics);
  // Emptying the log first makes the recorded calls belong to one frame. The layer's own draw
  // count is not reset and adds up over the whole test.
  const auto draw = [&] {
    ctx.clear();
    ctx.setSize(*v.getSize());
    v.onDraw(&ctx);
  };
  const map::TileAttribution none = record(0, u"");
  v.setMapServerState(UIMapView::MS_Reachable, &none);
  draw();
  EXPECT_EQ(layer.draws, 0);
  EXPECT_EQ(ctx.count(uitest::RecordingDrawContext::Op_PushClipRect), 0u);

  // From here on this name hides the fixture's text context, which ctx has already received.
  const map::TileAttribution text = record(0);
  v.setMapServerState(UIMapView::MS_NewPeriod, &text);
  draw();
  EXPECT_EQ(layer.draws, 1);
  const auto clips = ctx.callsOf(uitest::RecordingDrawContext::Op_PushClipRect);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].rect, (UIRect{0, 0, 1000, 600}));
  // The clip is popped again by the end of the draw, so the context is left balanced.
  EXPECT_EQ(ctx.clipDepth(), 0);

  v.setMapServerState(UIMapView::MS_Refused, &text);
  draw();
  EXPECT_EQ(layer.draws, 1);
  v.removeLayer(&layer);
}

}  // namespace
