/*
 * Puts a site tile through presses, hovers, edit mode and changes of its site data, and checks
 * what it shows and reports. The fixture installs fake text and graphics contexts before it builds
 * the tile, then hands the tile a pointer to its own `site`. A test changes `site` in place and
 * calls refresh() to make the tile read it again. Pointer events go straight to the tile's
 * handlers, and what the tile reports through tileAction collects in `actions`. Effects that run
 * over time need the manual clock to be advanced before they can be checked.
 */
#include "app/siteselection/site_selection_site_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/label.h"
#include "video/lobby/lobby_info.h"

namespace {

using app::SiteSelectionSiteView;

// Radians in one degree. The tilt cases write their angles as a share of 8 degrees, and 8 *
// kDegree is about 0.1396.
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// The single touch has id 1 in presses, releases and hovers alike, so they belong to one pointer.
// Coordinates are cut to int16_t: 15.7 would arrive as 15.
UIInputEvent pointer(uint32_t type, float x, float y) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].x = static_cast<int16_t>(x);
  e.pointer.touches[0].y = static_cast<int16_t>(y);
  return e;
}

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The tile is 200 x 200 at the origin, so test points read directly as tile coordinates. It works
// on `site` and its callback captures the fixture, so both have to outlive it; TearDown() drops
// the tile while they still exist.
struct SiteViewTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
  lby::LobbyInfo site;
  std::shared_ptr<SiteSelectionSiteView> tile;
  std::vector<app::SiteTileAction> actions;

  SiteViewTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    // This context is global. It is in place before the tile is constructed and is removed only
    // after TearDown() has let go of the tile.
    setGraphicsContext(&graphics);
    site.type = lby::LOBBY_TYPE_DEVICES;
    site.setLabel(u"Warehouse");
    site.deviceCount = 12;
    // Gives the identifier the distinct bytes 1, 8, 15 and so on up to 106, so it is not zero.
    for (uint8_t i = 0; i < 16; ++i) site.siteId.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    tile = std::make_shared<SiteSelectionSiteView>(UIPoint{0, 0}, UISize{200, 200});
    tile->tileAction = [this](SiteSelectionSiteView*, const UIEvent*, app::SiteTileAction a) { actions.push_back(a); };
    tile->setLobbyInfo(&site);
  }
  void TearDown() override {
    // The animation manager is shared between tests, so what still runs is cancelled while the
    // tile it may be working on is still there.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    tile.reset();
    setGraphicsContext(nullptr);
  }
  // Returns whether the tile took the press; a point outside the hexagon is refused.
  bool down(float x, float y) {
    const UIInputEvent e = pointer(UET_PointerDown, x, y);
    return tile->onPointerDown(&e);
  }
  void up(float x, float y) {
    const UIInputEvent e = pointer(UET_PointerUp, x, y);
    tile->onPointerUp(&e);
  }
  void hover(float x, float y) {
    const UIInputEvent e = pointer(UET_PointerHover, x, y);
    tile->onPointerHover(&e);
  }
};

// The hexagon has its centre at (100, 100) and a radius of 100. Its right side therefore lies at x
// = 100 + 86.6 = 186.6 and its left side at 13.4, while the vertices 0 and 3 touch the top and
// bottom of the frame.
TEST_F(SiteViewTest, HexagonHasVerticesTopAndBottomAndCornersOutside) {
  const UIPoint* hex = tile->hexagon();
  EXPECT_NEAR(hex[0].x, 100.0f, 1e-3f);
  EXPECT_NEAR(hex[0].y, 0.0f, 1e-3f);
  EXPECT_NEAR(hex[3].y, 200.0f, 1e-3f);
  EXPECT_NEAR(hex[1].x, 100.0f + 100.0f * std::sqrt(3.0f) / 2.0f, 1e-3f);
  EXPECT_EQ(tile->getMaskPointCount(), 6u);

  // The points lie close to the outline. (15, 100) is inside because the left side is at 13.4, and
  // (10, 100) is outside. At x = 40 the slanted upper edge lies at about y = 34.6, so (40, 20) is
  // still above it.
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {
      {100, 100, true}, {100, 3, true},  {100, 197, true}, {15, 100, true},  {185, 100, true},
      {3, 3, false},    {197, 3, false}, {3, 197, false},  {197, 197, false}, {10, 100, false},
      {40, 20, false},  {160, 180, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tile->isInsideHexagon({c.x, c.y}), c.inside) << c.x << "," << c.y;
    // Cleared for each point, so the count below belongs to this press and release alone.
    actions.clear();
    EXPECT_EQ(down(c.x, c.y), c.inside) << c.x << "," << c.y;
    // The release is sent after a refused press too: a release without an accepted press must not
    // report an action.
    up(c.x, c.y);
    EXPECT_EQ(actions.size(), c.inside ? 1u : 0u) << c.x << "," << c.y;
    EXPECT_EQ(tile->getRotation(), (UIVector3D{0, 0, 0}));
  }
}

TEST_F(SiteViewTest, ChildrenTakeTheirFramesFromTheFirstSizeAndFollowAResize) {
  // The grid makes its tiles 200 x 150 and then gives them their cell of 200 x 200.
  auto made = std::make_shared<SiteSelectionSiteView>(UIPoint{0, 0}, UISize{200, 150});
  struct Frame {
    const UIView* view;
    UIPoint origin;
    UISize size;
  };
  // Frames for a tile of 200 x 150. The name label leaves 15 on the left and right and 50 above
  // and below, and the offline label ends at the bottom edge, 130 + 20 = 150.
  const Frame atFirst[] = {
      {made->nameLabel(), {15, 50}, {170, 50}},       {made->offlineLabel(), {13, 130}, {174, 20}},
      {made->offlineIconLabel(), {18, 126}, {28, 28}}, {made->deviceGlyphLabel(), {70, 100}, {30, 40}},
      {made->deviceCountLabel(), {100, 100}, {80, 40}}, {made->editOverlay(), {0, 0}, {200, 150}},
  };
  for (const Frame& f : atFirst) {
    EXPECT_EQ(*f.view->getPosition(), f.origin) << f.origin.x << "," << f.origin.y;
    EXPECT_EQ(*f.view->getSize(), f.size) << f.origin.x << "," << f.origin.y;
  }
  // Views that stretch with the tile grow by the change only.
  made->setSize(UISize{200, 200});
  EXPECT_EQ(*made->nameLabel()->getPosition(), (UIPoint{15, 50}));
  // The tile grew by 50 in height and not in width, so the label goes from 170 x 50 to 170 x 100
  // and keeps its margins.
  EXPECT_EQ(*made->nameLabel()->getSize(), (UISize{170, 100}));
  EXPECT_EQ(*made->editOverlay()->getSize(), (UISize{200, 200}));
  EXPECT_EQ(made->offlineLabel()->getSize()->width, 174.0f);
}

// The distance from the centre, divided by half the size, gives the tilt as a share of 8 degrees,
// about the axis with the larger share. For (30, 80) the shares are -0.7 across and -0.2 down, so
// the tile turns about y by -5.6 degrees and not about x. The anchor moves away from the finger by
// half of both shares: 0.5 + 0.35 = 0.85 and 0.5 + 0.1 = 0.6.
TEST_F(SiteViewTest, PressTiltsTowardThePointAboutOneAxis) {
  struct Case {
    float x, y;
    UIVector3D rotation;
    UIVector3D anchor;
  } cases[] = {
      {100, 100, {0, 0, 0}, {0.5f, 0.5f, 0}},
      {100, 10, {0.9f * 8 * kDegree, 0, 0}, {0.5f, 0.95f, 0}},
      {100, 190, {-0.9f * 8 * kDegree, 0, 0}, {0.5f, 0.05f, 0}},
      {180, 100, {0, 0.8f * 8 * kDegree, 0}, {0.1f, 0.5f, 0}},
      {30, 80, {0, -0.7f * 8 * kDegree, 0}, {0.85f, 0.6f, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(down(c.x, c.y));
    const UIVector3D& r = tile->getRotation();
    EXPECT_NEAR(r.x, c.rotation.x, 1e-4f) << c.x << "," << c.y;
    EXPECT_NEAR(r.y, c.rotation.y, 1e-4f) << c.x << "," << c.y;
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_NEAR(tile->getAnchorPoint().x, c.anchor.x, 1e-4f);
    EXPECT_NEAR(tile->getAnchorPoint().y, c.anchor.y, 1e-4f);
    up(c.x, c.y);
    // The clock is not advanced here: a normal release flattens the tile at once, unlike a cancel.
    EXPECT_EQ(tile->getRotation(), (UIVector3D{0, 0, 0}));
  }
}

TEST_F(SiteViewTest, ReleaseOutsideReportsNothingButFlattens) {
  ASSERT_TRUE(down(100, 20));
  EXPECT_NE(tile->getRotation(), (UIVector3D{0, 0, 0}));
  // (3, 3) is still within the tile's rectangle but outside the hexagon, so it is the hexagon that
  // decides whether a release counts.
  up(3, 3);
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(tile->isPressed());
  EXPECT_EQ(tile->getRotation(), (UIVector3D{0, 0, 0}));
}

TEST_F(SiteViewTest, CancelFlattensAfterADelay) {
  ASSERT_TRUE(down(100, 20));
  const UIInputEvent e = pointer(UET_PointerUp, 100, 20);
  tile->onPointerCancel(&e, 0);
  EXPECT_TRUE(actions.empty());
  EXPECT_FALSE(tile->isPressed());
  // The press ends at once on a cancel, but the rotation is checked only after three steps of 0.1
  // on the clock.
  clock.advanceFrames(3, 0.1f);
  EXPECT_EQ(tile->getRotation(), (UIVector3D{0, 0, 0}));
}

TEST_F(SiteViewTest, UnchosenColourComesFromTheIdentifierAndIsNeverTagZero) {
  std::set<uint32_t> seen;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    lby::LobbyInfo info;
    // The seed fills the first four bytes of the identifier and the others keep their initial
    // value, so the seeds differ in those bytes alone.
    std::memcpy(info.siteId.bytes, &seed, sizeof(seed));
    const UIColor color = SiteSelectionSiteView::siteColor(info);
    EXPECT_EQ(color, SiteSelectionSiteView::siteColor(info));
    // siteColor() returns a colour and not its index, so the index is searched for. If no tag
    // colour matches, the search ends at tagColorCount() and the assertion below fails.
    uint32_t tag = 0;
    while (tag < UIStyle::tagColorCount() && !(*UIStyle::tagColor(tag) == color)) ++tag;
    ASSERT_LT(tag, UIStyle::tagColorCount());
    EXPECT_NE(tag, 0u) << seed;
    seen.insert(tag);
  }
  EXPECT_EQ(seen.size(), 6u);  // every one of tag colours 1 to 6 is reached
}

// The index is taken modulo the seven tag colours with a result that is not negative: 9 gives 2
// and -3 gives 4. INT32_MIN leaves a remainder of -2, which becomes 5; its absolute value would
// not fit in an int32_t.
TEST_F(SiteViewTest, ChosenColourIndexWrapsIntoTheTagColours) {
  struct Case {
    int32_t index;
    uint32_t tag;
  } cases[] = {{0, 0}, {3, 3}, {6, 6}, {9, 2}, {-3, 4}, {-7, 0}, {INT32_MIN, 5}};
  for (const Case& c : cases) {
    site.colorIndex = c.index;
    EXPECT_EQ(SiteSelectionSiteView::siteColor(site), *UIStyle::tagColor(c.tag)) << c.index;
  }
}

TEST_F(SiteViewTest, RefreshShowsLabelCountAndColour) {
  site.colorIndex = 3;
  tile->refresh();
  EXPECT_EQ(tile->nameLabel()->getText(), u"Warehouse");
  EXPECT_EQ(tile->deviceCountLabel()->getText(), u"12");
  EXPECT_FALSE(tile->deviceCountLabel()->isHidden());
  EXPECT_TRUE(tile->offlineLabel()->isHidden());
  EXPECT_TRUE(tile->offlineIconLabel()->isHidden());
  // No image: the colour is drawn opaque.
  UIColor expected = *UIStyle::tagColor(3);
  expected.a = 1.0f;
  EXPECT_EQ(tile->getBackgroundColor(), expected);
  EXPECT_FALSE(tile->hasImage());
}

// Every text of a tile stands out from the tile's colour by 4.5:1, on each tag colour and offline.
TEST_F(SiteViewTest, EveryTextReadsOnEveryTileColour) {
  // The offline label is not in this list because it is measured against another background,
  // palette colour 23, at the end of the test.
  auto check = [this](const UIColor& background, const char* what) {
    SCOPED_TRACE(what);
    UILabel* const labels[] = {tile->nameLabel(), tile->deviceCountLabel(), tile->deviceGlyphLabel(),
                               tile->offlineIconLabel()};
    for (UILabel* label : labels) {
      const UIColor text = *label->getTextColor();
      // The contrast ratio holds for what is drawn only if the text is opaque.
      EXPECT_EQ(text.a, 1.0f);
      EXPECT_GE(UIContrast::ratio(text, background), 4.5f);
    }
  };
  for (int32_t index = 0; index < static_cast<int32_t>(UIStyle::tagColorCount()); ++index) {
    site.colorIndex = index;
    tile->refresh();
    UIColor background = *UIStyle::tagColor(static_cast<uint32_t>(index));
    // Lays the colour over white. A channel of 0.2 at alpha 0.5 becomes 0.6, and tag colour 0,
    // whose alpha is 0, becomes plain white.
    background = {background.r * background.a + 1.0f - background.a, background.g * background.a + 1.0f - background.a,
                  background.b * background.a + 1.0f - background.a, 1.0f};
    check(background, ("tag colour " + std::to_string(index)).c_str());
  }
  // A cloud site with status 1 counts as offline and takes palette colour 2 in place of its tag
  // colour.
  site.type = lby::LOBBY_TYPE_CLOUD;
  site.status = 1;
  tile->refresh();
  check(palette(2), "offline");
  EXPECT_GE(UIContrast::ratio(*tile->offlineLabel()->getTextColor(), palette(23)), 4.5f);
}

TEST_F(SiteViewTest, OfflineCloudSiteShowsTheMarkAndNoCount) {
  site.type = lby::LOBBY_TYPE_CLOUD;
  site.status = 1;
  tile->refresh();
  EXPECT_FALSE(tile->offlineLabel()->isHidden());
  EXPECT_FALSE(tile->offlineIconLabel()->isHidden());
  EXPECT_TRUE(tile->deviceCountLabel()->isHidden());
  EXPECT_TRUE(tile->deviceGlyphLabel()->isHidden());
  EXPECT_EQ(tile->getBackgroundColor(), palette(2));
  // Edit mode must not bring the buttons out on an offline tile, nor the count that the offline
  // state has hidden.
  tile->setEditing(true);
  EXPECT_TRUE(tile->customizeButton()->isHidden());
  EXPECT_TRUE(tile->deleteButton()->isHidden());
  EXPECT_TRUE(tile->deviceCountLabel()->isHidden());
  site.status = 0;
  tile->refresh();
  EXPECT_TRUE(tile->offlineLabel()->isHidden());
}

TEST_F(SiteViewTest, EditModeDarkensShowsButtonsAndSuppressesHoverAndTilt) {
  site.colorIndex = 2;
  tile->refresh();
  // tileColor() is the colour without hover or darkening, so it serves as the reference for the
  // background in every state below.
  const UIColor stored = tile->tileColor();
  hover(100, 100);
  EXPECT_TRUE(tile->isHovered());
  EXPECT_NE(tile->getBackgroundColor(), stored);
  // (2, 2) is inside the rectangle but outside the hexagon, which is enough to end the hover.
  hover(2, 2);
  EXPECT_FALSE(tile->isHovered());
  EXPECT_EQ(tile->getBackgroundColor(), stored);

  tile->setEditing(true);
  EXPECT_FALSE(tile->customizeButton()->isHidden());
  EXPECT_FALSE(tile->deleteButton()->isHidden());
  EXPECT_FALSE(tile->editOverlay()->isHidden());
  EXPECT_EQ(tile->editOverlay()->getAlpha(), 1.0f);
  EXPECT_TRUE(tile->deviceCountLabel()->isHidden());
  EXPECT_EQ(tile->getBackgroundColor(), SiteSelectionSiteView::darkened(stored));
  hover(100, 100);
  EXPECT_FALSE(tile->isHovered());
  // The press is still taken and its release reported; edit mode takes away the tilt only.
  EXPECT_TRUE(down(100, 20));
  EXPECT_EQ(tile->getRotation(), (UIVector3D{0, 0, 0}));
  up(100, 20);
  EXPECT_EQ(actions.size(), 1u);

  tile->setEditing(false);
  EXPECT_EQ(tile->getBackgroundColor(), stored);
  EXPECT_FALSE(tile->deviceCountLabel()->isHidden());
  // The colour and the count come back at once, but the overlay is checked as hidden only after
  // the clock has moved on by 0.4.
  clock.advanceFrames(4, 0.1f);
  EXPECT_TRUE(tile->editOverlay()->isHidden());
}

// The hue stays, saturation goes from 0.6 to 0.4 and value from 0.8 to 0.4. The tolerance covers
// rounding on the way from HSV to RGB and back.
TEST_F(SiteViewTest, DarkenedLowersSaturationAndHalvesValue) {
  UIHSV in{0.3f, 0.6f, 0.8f};
  UIColor color = UIColor::fromHSV(in);
  UIHSV out;
  UIColor::toHSV(&out, SiteSelectionSiteView::darkened(color));
  EXPECT_NEAR(out.h, 0.3f, 1e-3f);
  EXPECT_NEAR(out.s, 0.4f, 1e-3f);
  EXPECT_NEAR(out.v, 0.4f, 1e-3f);
}

// The fake context decodes {u32 width, u32 height} and BGRA pixels, whatever the format code.
TEST_F(SiteViewTest, ThumbnailIsDecodedWithinItsSizeCapAndBlended) {
  site.colorIndex = 3;
  // A picture of 1 x 1 takes 12 bytes: 8 for the header and 4 for its pixel. Format 0 is refused
  // although the bytes would decode. The case above the cap carries a valid header as well, so its
  // size is what rules it out.
  struct Case {
    uint32_t size;
    uint32_t format;
    bool shown;
  } cases[] = {
      {12, io::fourCC("png_"), true},
      {12, io::fourCC("jpeg"), true},
      {12, io::fourCC("gif8"), true},  // an unknown format is decoded by detection
      {12, 0, false},
      {7, io::fourCC("png_"), false},  // undecodable after a shown one: the old picture goes
      {0, io::fourCC("png_"), false},
      {SiteSelectionSiteView::kMaxThumbnailBytes + 1, io::fourCC("png_"), false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0x40);
    // A good picture is shown first, so that hasImage() turns false only if refresh() drops the
    // old picture.
    if (!c.shown) {
      const uint32_t shown[3] = {1, 1, 0};
      site.setThumbnail(shown, sizeof(shown));
      site.thumbnailFormat = io::fourCC("png_");
      tile->refresh();
      ASSERT_TRUE(tile->hasImage());
    }
    // The vectors of 7 and 0 bytes have no room for the header, so it is not copied into them.
    if (c.size >= 8) {
      const uint32_t header[2] = {1, 1};
      std::memcpy(bytes.data(), header, sizeof(header));
    }
    site.setThumbnail(bytes.data(), c.size);
    site.thumbnailFormat = c.format;
    tile->refresh();
    EXPECT_EQ(tile->hasImage(), c.shown) << c.size << " " << c.format;
    // Blended over an image the colour keeps its alpha; without one it is drawn opaque.
    UIColor expected = *UIStyle::tagColor(3);
    if (!c.shown) expected.a = 1.0f;
    EXPECT_EQ(tile->tileColor(), expected);
  }
}

TEST_F(SiteViewTest, TransparentTagColourKeepsTheImageUnblendedOnClear) {
  // A picture of 1 x 1 whose one pixel is opaque green in BGRA order.
  const uint32_t pixels[3] = {1, 1, 0xFF00FF00u};
  site.setThumbnail(pixels, sizeof(pixels));
  site.thumbnailFormat = io::fourCC("png_");
  site.colorIndex = 0;
  tile->refresh();
  ASSERT_TRUE(tile->hasImage());
  EXPECT_EQ(tile->getBackgroundColor().a, UIStyle::tagColor(0)->a);
  // Tag colour 0 is fully transparent. Over a picture it keeps that alpha, where a tile without a
  // picture would have been made opaque.
  EXPECT_EQ(tile->getBackgroundColor().a, 0.0f);
}

TEST_F(SiteViewTest, ButtonsReportTheirActions) {
  tile->setEditing(true);
  const UIInputEvent raw = pointer(UET_PointerUp, 100, 100);
  const UIEvent event(raw);
  // The handlers are called directly, so neither layout nor hit testing plays a part. The
  // customize button reports STA_Open.
  tile->customizeButton()->onClick(tile->customizeButton(), event);
  tile->deleteButton()->onClick(tile->deleteButton(), event);
  EXPECT_EQ(actions, (std::vector<app::SiteTileAction>{app::STA_Open, app::STA_Delete}));
}

TEST_F(SiteViewTest, TileAndLabelsAreCached) {
  EXPECT_EQ(tile->getCacheMode(), SiteSelectionSiteView::kCacheMode);
  for (UILabel* label : {tile->nameLabel(), tile->deviceGlyphLabel(), tile->deviceCountLabel(),
                         tile->offlineLabel(), tile->offlineIconLabel()}) {
    EXPECT_EQ(label->getCacheMode(), SiteSelectionSiteView::kCacheMode);
  }
}

}  // namespace
