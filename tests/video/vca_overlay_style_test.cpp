/*
 * Checks the two plain functions behind the overlay's look: the colour chosen for an object and
 * the points of the arrow for an object out of view. Neither needs a view or a frame, so tables of
 * inputs are enough.
 */
#include <gtest/gtest.h>

#include "video/view/vca_arrow.h"
#include "video/view/vca_colours.h"

namespace {

TEST(VcaOverlayStyleTest, ObjectColourTable) {
  const struct {
    const char* name;
    bool selected;
    bool selectionExists;
    uint8_t flag;
    uint32_t expected;
  } cases[] = {
      {"no selection", false, false, 0, video::VCA_OBJECT_BLUE},
      {"selected", true, true, 0, video::VCA_OBJECT_BLUE},
      {"another selected", false, true, 0, video::VCA_OBJECT_FAINT},
      {"flagged without selection", false, false, 7, video::VCA_OBJECT_FLAGGED},
      {"flagged while another selected", false, true, 1, video::VCA_OBJECT_FLAGGED},
  };
  // The flag is decided first, with 1 and 7 giving the same colour; only then does an unselected
  // object fade, and only if a selection exists.
  for (const auto& c : cases) EXPECT_EQ(video::vcaObjectColour(c.selected, c.selectionExists, c.flag), c.expected) << c.name;
  // The table compares against the constants themselves, so a changed constant would pass there;
  // these literals pin the values.
  EXPECT_EQ(video::VCA_OBJECT_BLUE, 0xFF045D8Cu);
  EXPECT_EQ(video::VCA_OBJECT_FAINT, 0x66FFFFFFu);
  EXPECT_EQ(video::VCA_OBJECT_FLAGGED, 0xFFE20015u);
}

TEST(VcaOverlayStyleTest, ArrowSitsAtTheEdgeFacingTheObject) {
  const struct {
    const char* name;
    UIPoint target;
    float zoom;
    float aspect;
    UIPoint direction;
    UIPoint tip;
  } cases[] = {
      {"right", {3.0f, 0.5f}, 1.0f, 1.0f, {1, 0}, {0.982f, 0.5f}},
      {"right of a zoomed view", {3.0f, 0.5f}, 4.0f, 1.0f, {1, 0}, {0.988f, 0.5f}},
      {"left", {-2.0f, 0.5f}, 1.0f, 1.0f, {-1, 0}, {0.018f, 0.5f}},
      {"below in a wide zoomed view", {0.5f, 5.0f}, 2.0f, 2.0f, {0, 1}, {0.5f, 0.741f}},
  };
  // The targets lie outside the 0 to 1 range of the view. Zooming in moves the tip nearer the
  // edge: to the right it stays 0.018 away at zoom 1 and 0.012 at zoom 4.
  for (const auto& c : cases) {
    UIPoint points[video::VCA_ARROW_POINTS];
    video::vcaArrowPoints(c.target, c.zoom, c.aspect, points);
    EXPECT_NEAR(points[0].x, c.tip.x, 1e-5f) << c.name;
    EXPECT_NEAR(points[0].y, c.tip.y, 1e-5f) << c.name;
    // Projecting on the direction lets one comparison serve all sides: for left, the tip at x
    // 0.018 gives -0.018, and points further right give less.
    const float tipAlong = points[0].x * c.direction.x + points[0].y * c.direction.y;
    for (int i = 1; i < video::VCA_ARROW_POINTS; ++i) {
      EXPECT_LT(points[i].x * c.direction.x + points[i].y * c.direction.y, tipAlong) << c.name << " " << i;
      EXPECT_GE(points[i].x, 0.0f) << c.name;
      EXPECT_LE(points[i].x, 1.0f) << c.name;
    }
    // The chevron is symmetric about the line through its tip along the direction.
    const UIPoint across{-c.direction.y, c.direction.x};
    // Points 1 and 5 must lie equally far from the tip's line on opposite sides, so their offsets
    // have opposite signs.
    const float tipAcross = points[0].x * across.x + points[0].y * across.y;
    EXPECT_NEAR(points[1].x * across.x + points[1].y * across.y - tipAcross,
                -(points[5].x * across.x + points[5].y * across.y - tipAcross), 1e-5f)
        << c.name;
  }
}

}  // namespace
