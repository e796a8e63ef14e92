// The pin layer's grouping against the all-pairs scan it replaced, which this file keeps as the
// reference: the same group count, group records, grouped flags and untouched pins, byte for byte,
// over random pin sets, edge cases and the camera pin benchmark's set projected by a real map view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/utils/heap.h"
#include "map_view_fixture.h"
#include "ui/map/map_pin_layer.h"

namespace {

// Only the grouping is under test, so drawing is stubbed out and the base constructors are taken
// over as they are.
class TestPinLayer : public UIMapPinLayer {
 public:
  using UIMapPinLayer::UIMapPinLayer;
  void draw(UIMapView*, UIDrawContext*, const UIMapViewRectF64*) override {}
};

// Stays squared to match the squared radius it is compared with. A NaN coordinate, or two equal
// infinities subtracted, gives NaN.
float distanceSquared(const UIPoint& a, const UIPoint& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The scan as it was, statement for statement; the count layouts are never made here, so their
// release is left out.
uint64_t referenceGroupPins(UIMapViewPin* pins, uint64_t count, float squaredRadius, UIMapPinGroup* groups,
                            uint64_t groupCapacity, uint64_t previousGroupCount) {
  // Greedy and dependent on pin order: an ungrouped pin becomes a seed and takes later pins near
  // the seed itself, not near its other members. With radius 45 and pins at x 0, 40 and 80, the
  // first takes the second (1600 < 2025) but not the third (6400), which then becomes a seed of
  // its own.
  uint64_t index = 0;
  for (uint64_t i = 0; i < count && index < groupCapacity; ++i) {
    UIMapViewPin& seed = pins[i];
    if (seed.grouped) continue;
    int16_t members = 1;
    float minVX = seed.viewPosition.x, maxVX = minVX, minVY = seed.viewPosition.y, maxVY = minVY;
    double minX = seed.x, maxX = seed.x, minY = seed.y, maxY = seed.y;
    for (uint64_t j = i + 1; j < count && index < groupCapacity; ++j) {
      UIMapViewPin& other = pins[j];
      // A pin at exactly the radius stays out. NaN compares false, so a NaN distance or radius
      // lets the pin in; rewriting this as a negated less-than would reverse that.
      if (other.grouped || distanceSquared(other.viewPosition, seed.viewPosition) >= squaredRadius) continue;
      other.grouped = 1;
      // On equal values std::min and std::max return their first argument, so the bounds keep the
      // sign of the zero met first. The byte comparison notices if the arguments are swapped.
      minVX = std::min(minVX, other.viewPosition.x);
      maxVX = std::max(maxVX, other.viewPosition.x);
      minVY = std::min(minVY, other.viewPosition.y);
      maxVY = std::max(maxVY, other.viewPosition.y);
      minX = std::min(minX, other.x);
      maxX = std::max(maxX, other.x);
      minY = std::min(minY, other.y);
      maxY = std::max(maxY, other.y);
      // The count stops at INT16_MAX, but further pins are still marked and still widen the
      // bounds.
      if (members < INT16_MAX) ++members;
    }
    UIMapPinGroup& group = groups[index];
    // A lone seed stays unmarked and does not use up the slot: its count is cleared, the other
    // fields keep their old values, and the next seed writes to the same slot.
    if (members < 2) {
      if (group.count > 0) group.count = 0;
      continue;
    }
    // The middle of the bounding box, not the mean: members at x 0, 10 and 40 give 20.
    group.centre = {(minVX + maxVX) / 2.0f, (minVY + maxVY) / 2.0f};
    group.minX = minX;
    group.minY = minY;
    group.maxX = maxX;
    group.maxY = maxY;
    if (group.count != members) group.count = members;
    seed.grouped = 1;
    ++index;
  }
  // Clears slots the last frame used and this one did not: after 5 groups, a frame with 3 zeroes
  // the counts of slots 3 and 4. The rest of those records stays.
  for (uint64_t k = index; k < previousGroupCount && k < groupCapacity; ++k) groups[k].count = 0;
  return index;
}

// Both groupings side by side over copies of the same pins, groups carried from frame to frame.
struct Pair {
  Pair(uint64_t layerCapacity, uint64_t groupCapacity)
      : layer(utils::defaultHeap(), static_cast<int32_t>(layerCapacity)),
        ours(groupCapacity, UIMapPinGroup{}),
        theirs(groupCapacity, UIMapPinGroup{}) {}

  void frame(const std::vector<UIMapViewPin>& pins, float squaredRadius, const char* label) {
    // Grouping marks pins in place, so each side needs its own copy.
    std::vector<UIMapViewPin> a = pins, b = pins;
    const uint64_t n = layer.groupPins(a.data(), a.size(), squaredRadius, ours.data(), ours.size(), oursCount);
    const uint64_t m = referenceGroupPins(b.data(), b.size(), squaredRadius, theirs.data(), theirs.size(), theirsCount);
    oursCount = n;
    theirsCount = m;
    ASSERT_EQ(n, m) << label;
    for (size_t i = 0; i < a.size(); ++i) {
      // Bytes are compared because == would fail on equal NaNs and would accept -0.0 for 0.0.
      ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(UIMapViewPin)), 0) << label << ": pin " << i;
    }
    // Goes over the whole array, not just the first n, so leftovers from earlier frames have to
    // match too.
    for (size_t k = 0; k < ours.size(); ++k) {
      ASSERT_EQ(std::memcmp(&ours[k], &theirs[k], sizeof(UIMapPinGroup)), 0) << label << ": group " << k;
    }
    total += n;
  }

  TestPinLayer layer;
  std::vector<UIMapPinGroup> ours, theirs;
  uint64_t oursCount = 0, theirsCount = 0;
  uint64_t total = 0;  // groups over every frame, so a case that groups nothing shows
};

UIMapViewPin pinAt(float x, float y, int16_t id) {
  UIMapViewPin p{};
  p.viewPosition = {x, y};
  // Map coordinates are derived from the view position so that the groups' map bounds differ as
  // well: x 512 gives 0.5 + 512 / 262144 = 0.501953125.
  p.x = 0.5 + x / 262144.0;
  p.y = 0.3 + y / 262144.0;
  p.pinId = id;
  return p;
}

TEST(MapPinGroupingTest, RandomSetsGroupAsTheAllPairsScan) {
  enum Kind { Cluster, Scatter, OnAGrid, SignedZeros, NonFinite, PreGrouped };
  struct Case {
    const char* label;
    Kind kind;
    int pins;
    float squaredRadius;
    // May be smaller than the pin count, as with 300 pins against 64; the result has to match the
    // scan all the same.
    uint64_t layerCapacity;
    uint64_t groupCapacity;
  } cases[] = {
      {"a dense city", Cluster, 512, 2025.0f, 512, 256},
      {"a dense city, 3 groups at most", Cluster, 512, 2025.0f, 512, 3},
      {"scattered over the view", Scatter, 400, 2025.0f, 512, 256},
      {"scattered, small radius", Scatter, 300, 100.0f, 512, 256},
      {"on a 15 px grid, distances exactly the radius", OnAGrid, 300, 2025.0f, 512, 256},
      {"signed zeros in every coordinate", SignedZeros, 64, 2025.0f, 64, 32},
      {"NaN and infinite positions", NonFinite, 200, 2025.0f, 256, 128},
      {"pins grouped before the call", PreGrouped, 300, 2025.0f, 512, 256},
      {"more pins than the layer holds", Cluster, 300, 2025.0f, 64, 32},
      {"one pin", Scatter, 1, 2025.0f, 8, 4},
      {"no pins", Scatter, 0, 2025.0f, 8, 4},
      {"radius 0", Cluster, 100, 0.0f, 128, 64},
      {"negative squared radius", Cluster, 100, -5.0f, 128, 64},
      {"NaN squared radius", Cluster, 100, NAN, 128, 64},
      {"infinite squared radius", Cluster, 100, INFINITY, 128, 64},
  };
  constexpr float kZeros[3] = {-0.0f, 0.0f, 1.0f};
  // The fixed seed makes runs repeatable. One generator serves all cases, so a case inserted in
  // the middle changes the pins of those after it.
  std::mt19937 random(49);
  for (const Case& c : cases) {
    // One pair lives through the six frames of a case, so later frames start with the groups and
    // counts of earlier ones.
    Pair pair(c.layerCapacity, c.groupCapacity);
    const float squaredRadius = c.squaredRadius;
    std::normal_distribution<float> cluster(0.0f, 39.0f);
    std::uniform_real_distribution<float> scatter(-150.0f, 1174.0f);
    // Cells are 15 apart, so pins three cells apart on one axis are exactly 45 from each other,
    // whose square is the 2025 limit.
    std::uniform_int_distribution<int> cell(0, 20);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int frame = 0; frame < 6; ++frame) {
      std::vector<UIMapViewPin> pins;
      for (int i = 0; i < c.pins; ++i) {
        float x = 0, y = 0;
        switch (c.kind) {
          case Cluster:
          case PreGrouped:
            x = 512.0f + cluster(random);
            y = 300.0f + cluster(random);
            break;
          case Scatter:
          case NonFinite:
            x = scatter(random);
            // Scales the range to the 600 high view, giving about -88 to 688.
            y = scatter(random) * 600.0f / 1024.0f;
            break;
          case OnAGrid:
            x = 15.0f * static_cast<float>(cell(random));
            y = 15.0f * static_cast<float>(cell(random));
            break;
          case SignedZeros:
            // Zeros of both signs with a 1 beside them: the bounds keep the first zero they meet.
            x = kZeros[pick(random) % 3];
            y = kZeros[pick(random) % 3];
            break;
        }
        UIMapViewPin p = pinAt(x + static_cast<float>(frame), y, static_cast<int16_t>(i));
        if (c.kind == SignedZeros) {
          // Puts the unshifted value back: adding the frame number turns -0.0 into +0.0 even in
          // frame 0, and the signed zeros would be lost.
          p.viewPosition.x = x;
          p.x = kZeros[pick(random) % 3];
          p.y = kZeros[pick(random) % 3];
        }
        if (c.kind == NonFinite) {
          const int k = pick(random);
          if (k == 0) p.viewPosition.x = NAN;
          if (k == 1) p.viewPosition.y = INFINITY;
          if (k == 2) p.viewPosition.x = -INFINITY;
        }
        // About three pins in ten arrive already marked; they may neither seed a group nor join
        // one.
        if (c.kind == PreGrouped) p.grouped = pick(random) < 3;
        pins.push_back(p);
      }
      pair.frame(pins, squaredRadius, c.label);
      // An ASSERT inside frame returns only from frame, so the test has to stop itself here.
      if (HasFatalFailure()) return;
    }
    // The cases that can group do.
    if (c.pins > 1 && squaredRadius > 0) {
      EXPECT_GT(pair.total, 0u) << c.label;
    }
  }
}

// The benchmark's 512 cameras, projected by a real 1024 x 600 map view panning a pixel a frame and
// culled as the camera layer culls them, grouped through the layer's own arrays.
class MapPinGroupingViewTest : public maptest::MapViewFixture {};

TEST_F(MapPinGroupingViewTest, TheBenchmarkSetGroupsAsTheAllPairsScan) {
  constexpr float W = 1024.0f, H = 600.0f;
  constexpr double CITY_X = 0.5372, CITY_Y = 0.3358;
  UIMapView& map = make(W, H);
  std::mt19937 random(7);
  // At zoom 10 the map is 256 x 1024 = 262144 px wide, so this spread is about 39 px, less than
  // the 45 px radius. At zoom 18 it is about 10066 px and the pins lie far apart.
  std::normal_distribution<double> spread(0.0, 0.00015);
  std::vector<UIMapViewPoint> cameras;
  for (int i = 0; i < 512; ++i) {
    const double x = CITY_X + spread(random);
    const double y = CITY_Y + spread(random);
    cameras.push_back({x, y, 0});
  }
  TestPinLayer layer(utils::defaultHeap(), 512);
  // The comparison below reads this many records from the layer's own array, so the size must not
  // exceed what a layer of 512 pins holds.
  std::vector<UIMapPinGroup> theirs(256, UIMapPinGroup{});
  uint64_t theirsCount = 0;
  for (const int64_t zoom : {10, 14, 18}) {
    uint64_t grouped = 0;
    // Takes every third pixel of a 40 pixel pan, 14 positions for each zoom.
    for (int dx = 0; dx < 40; dx += 3) {
      // The part of the map's width that fits in the view, 1/256 at zoom 10, so w is 256 view
      // widths. Both axes use the view's width as their unit, which is why the vertical middle is
      // H / W / 2.
      const double visible = W / (256.0 * std::pow(2.0, static_cast<double>(zoom)));
      const double w = 1.0 / visible;
      const double left = 0.5 - CITY_X * w + dx / W;
      const double top = H / W / 2 - CITY_Y * w;
      const UIMapViewRectF64 rect{left, top, left + w, top + w};
      map.setViewRect(&rect, false, nullptr);
      layer.clearViewPins();
      for (size_t k = 0; k < cameras.size(); ++k) {
        UIPoint at;
        map.mapPointToView(&at, &cameras[k]);
        // The negated form also drops a NaN position, which would fail any of the comparisons.
        if (!(at.x >= -150.0f && at.x <= W + 150.0f && at.y >= -100.0f && at.y <= H + 150.0f)) continue;
        // The map y is passed before the x.
        layer.appendViewPin(at, cameras[k].y, cameras[k].x, static_cast<int16_t>(k));
      }
      // Has to be copied before grouping, which marks the layer's pins in place.
      std::vector<UIMapViewPin> before(layer.getViewPins(), layer.getViewPins() + layer.getViewPinCount());
      // Takes the plain radius, whereas the reference takes its square.
      const uint64_t n = layer.groupViewPins(45.0f);
      const uint64_t m = referenceGroupPins(before.data(), before.size(), 45.0f * 45.0f, theirs.data(), theirs.size(),
                                            theirsCount);
      theirsCount = m;
      ASSERT_EQ(n, m) << "zoom " << zoom << " dx " << dx;
      ASSERT_EQ(std::memcmp(layer.getViewPins(), before.data(), before.size() * sizeof(UIMapViewPin)), 0)
          << "zoom " << zoom << " dx " << dx;
      ASSERT_EQ(std::memcmp(layer.getGroups(), theirs.data(), theirs.size() * sizeof(UIMapPinGroup)), 0)
          << "zoom " << zoom << " dx " << dx;
      grouped += n;
    }
    // The city is grouped at zoom 10, as the benchmark counts it.
    if (zoom == 10) {
      EXPECT_GT(grouped, 0u);
    }
  }
}

}  // namespace
