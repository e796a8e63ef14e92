#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/graphics/voronoi/voronoi_diagram.h"
#include "foundation/utils/heap.h"
#include "graphics/voronoi/voronoi_construction.h"

namespace {

using gfx::voronoi::Box;
using gfx::voronoi::Point;

struct Segment {
  int32_t index;
  Point site;
  uint32_t number;
  Point from;
  Point to;
};

void collect(void* context, int32_t index, const Point& site, uint32_t number, const Point& from,
             const Point& to) {
  static_cast<std::vector<Segment>*>(context)->push_back(Segment{index, site, number, from, to});
}

// Counts the heap's live blocks so that a test sees memory go back.
class CountingHeap final : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    if (++live > peak) peak = live;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override {
    if (block) --live;
    utils::defaultHeap()->deallocate(block);
  }
  int live = 0;
  int peak = 0;
};

std::vector<Segment> cells(const std::vector<Point>& points, const Box& box, CountingHeap* heap) {
  gfx::VoronoiDiagram diagram(heap);
  diagram.compute(points.empty() ? nullptr : points.data(), uint32_t(points.size()), box);
  std::vector<Segment> segments;
  diagram.forEachCellEdge(collect, &segments);
  return segments;
}

using Path = std::vector<std::pair<Point, Point>>;

Path pathOf(const std::vector<Segment>& segments, int32_t index) {
  Path path;
  for (const Segment& s : segments) {
    if (s.index == index) path.emplace_back(s.from, s.to);
  }
  return path;
}

void expectPath(const Path& actual, const Path& expected, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i].first.x, expected[i].first.x, 1e-3) << what << " edge " << i;
    EXPECT_NEAR(actual[i].first.y, expected[i].first.y, 1e-3) << what << " edge " << i;
    EXPECT_NEAR(actual[i].second.x, expected[i].second.x, 1e-3) << what << " edge " << i;
    EXPECT_NEAR(actual[i].second.y, expected[i].second.y, 1e-3) << what << " edge " << i;
  }
}

constexpr Box BOX{0, 0, 100, 100};

TEST(VoronoiDiagram, ExactCellsOfSmallInputs) {
  const struct {
    const char* name;
    std::vector<Point> points;
    std::vector<Path> cells;  // by input index
  } cases[] = {
      {"one point", {{40, 60}},
       {{{{0, 0}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {0, 100}}, {{0, 100}, {0, 0}}}}},
      {"two points at y 50", {{30, 50}, {70, 50}},
       {{{{50, 0}, {50, 100}}, {{50, 100}, {0, 100}}, {{0, 100}, {0, 0}}, {{0, 0}, {50, 0}}},
        {{{50, 100}, {50, 0}}, {{50, 0}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {50, 100}}}}},
      {"three collinear", {{20, 50}, {50, 50}, {80, 50}},
       {{{{35, 0}, {35, 100}}, {{35, 100}, {0, 100}}, {{0, 100}, {0, 0}}, {{0, 0}, {35, 0}}},
        {{{65, 0}, {65, 100}}, {{65, 100}, {35, 100}}, {{35, 100}, {35, 0}}, {{35, 0}, {65, 0}}},
        {{{65, 100}, {65, 0}}, {{65, 0}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {65, 100}}}}},
      {"corner points", {{0, 0}, {100, 100}},
       {{{{100, 0}, {0, 100}}, {{0, 100}, {0, 0}}, {{0, 0}, {100, 0}}},
        {{{0, 100}, {100, 0}}, {{100, 0}, {100, 100}}, {{100, 100}, {0, 100}}}}},
  };
  for (const auto& c : cases) {
    CountingHeap heap;
    std::vector<Segment> segments = cells(c.points, BOX, &heap);
    EXPECT_EQ(heap.live, 0) << c.name;
    size_t total = 0;
    for (size_t i = 0; i < c.cells.size(); ++i) {
      expectPath(pathOf(segments, int32_t(i)), c.cells[i], c.name);
      total += c.cells[i].size();
    }
    EXPECT_EQ(segments.size(), total) << c.name;
    for (const Segment& s : segments) {
      if (s.number == 0) continue;
      EXPECT_EQ(s.number, (&s - 1)->number + 1) << c.name;
    }
  }
}

TEST(VoronoiDiagram, EmptyRepeatedAndOutsidePoints) {
  CountingHeap heap;
  {
    gfx::VoronoiDiagram diagram(&heap);
    std::vector<Segment> segments;
    diagram.forEachCellEdge(collect, &segments);  // before any compute
    EXPECT_TRUE(segments.empty());
    diagram.compute(nullptr, 0, BOX);
    diagram.forEachCellEdge(collect, &segments);
    EXPECT_TRUE(segments.empty());

    const Point points[] = {{10, 10}, {10, 10}, {150, 20}, {100, 30}};
    diagram.compute(points, 4, BOX);
    int held = heap.live;
    heap.peak = 0;
    diagram.compute(points, 4, BOX);  // the first diagram goes back before the second is made
    EXPECT_EQ(heap.peak, held);
    EXPECT_EQ(heap.live, held);
    diagram.forEachCellEdge(collect, &segments);
    int cellsOfRepeated = 0;
    for (const Segment& s : segments) {
      EXPECT_NE(s.index, 2);  // outside the box
      if (s.number == 0 && (s.index == 0 || s.index == 1)) ++cellsOfRepeated;
    }
    EXPECT_EQ(cellsOfRepeated, 1);
    EXPECT_TRUE(std::any_of(segments.begin(), segments.end(),
                            [](const Segment& s) { return s.index == 3; }));  // on the border
  }
  EXPECT_EQ(heap.live, 0);
}

TEST(VoronoiConstruction, BoundsWithoutABox) {
  const Point points[] = {{0.5f, 2.5f}, {3.2f, 4.0f}};
  gfx::voronoi::Diagram diagram{};
  gfx::voronoi::generate(2, points, nullptr, utils::defaultHeap(),
                         [](void* heap, uint64_t size) {
                           return static_cast<utils::IHeap*>(heap)->allocate(size, 8);
                         },
                         [](void* heap, void* memory) {
                           static_cast<utils::IHeap*>(heap)->deallocate(memory);
                         },
                         &diagram);
  EXPECT_EQ(diagram.boxMin.x, -10.0f);
  EXPECT_EQ(diagram.boxMin.y, -8.0f);
  EXPECT_EQ(diagram.boxMax.x, 14.0f);
  EXPECT_EQ(diagram.boxMax.y, 14.0f);
  EXPECT_EQ(diagram.siteCount, 2);
  gfx::voronoi::release(&diagram);
}

// A point that is not a number or infinite has no cell and takes none from the others; with or
// without a box the construction ends and the finite points tile the box.
TEST(VoronoiConstruction, NonFinitePointsAreLeftOut) {
  const float nan = std::nanf(""), inf = INFINITY;
  const struct {
    const char* name;
    std::vector<Point> points;
  } cases[] = {
      {"not a number", {{10, 10}, {std::nanf(""), 50}, {50, nan}, {90, 90}, {30, 70}}},
      {"infinite", {{10, 10}, {inf, 50}, {-inf, 20}, {90, 90}}},
      {"first is not a number", {{nan, nan}, {20, 20}, {80, 30}}},
  };
  std::vector<Point> many;
  for (int i = 0; i < 100; ++i) many.push_back(Point{i % 3 ? nan : float(i), float(i % 7)});
  for (const auto& c : cases) {
    size_t finite = 0;
    for (const Point& p : c.points) finite += std::isfinite(p.x) && std::isfinite(p.y);
    for (bool withBox : {false, true}) {
      gfx::voronoi::Diagram diagram{};
      gfx::voronoi::generate(int32_t(c.points.size()), c.points.data(), withBox ? &BOX : nullptr,
                             utils::defaultHeap(),
                             [](void* heap, uint64_t size) {
                               return static_cast<utils::IHeap*>(heap)->allocate(size, 8);
                             },
                             [](void* heap, void* memory) {
                               static_cast<utils::IHeap*>(heap)->deallocate(memory);
                             },
                             &diagram);
      EXPECT_EQ(size_t(diagram.siteCount), finite) << c.name << " box " << withBox;
      EXPECT_TRUE(std::isfinite(diagram.boxMin.x) && std::isfinite(diagram.boxMax.y)) << c.name;
      gfx::voronoi::Site* sites = gfx::voronoi::sites(diagram);
      for (int32_t i = 0; i < diagram.siteCount; ++i) {
        EXPECT_TRUE(std::isfinite(sites[i].position.x) && std::isfinite(sites[i].position.y)) << c.name;
      }
      gfx::voronoi::release(&diagram);
    }
  }
  std::vector<Point> finitePoints;
  for (const Point& p : many) {
    if (std::isfinite(p.x)) finitePoints.push_back(p);
  }
  CountingHeap heap;
  std::vector<Segment> withNan = cells(many, BOX, &heap);
  std::vector<Segment> without = cells(finitePoints, BOX, &heap);
  EXPECT_EQ(withNan.size(), without.size());
}

// Coordinates whose squares leave the float range overflow the bisectors; the construction still
// ends, gives every block back and keeps its sites.
TEST(VoronoiDiagram, HugeCoordinatesEnd) {
  std::mt19937 random(5);
  for (float scale : {1e20f, 1e30f, 1.7e38f}) {
    std::uniform_real_distribution<float> coordinate(-scale, scale);
    for (int round = 0; round < 20; ++round) {
      std::vector<Point> points(size_t(2 + round));
      for (Point& p : points) p = Point{coordinate(random), coordinate(random)};
      CountingHeap heap;
      std::vector<Segment> segments = cells(points, Box{-scale, -scale, scale, scale}, &heap);
      EXPECT_EQ(heap.live, 0);
      for (const Segment& s : segments) {
        EXPECT_TRUE(std::isfinite(s.from.x) && std::isfinite(s.from.y) && std::isfinite(s.to.x) &&
                    std::isfinite(s.to.y));
      }
    }
  }
}

float distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Each cell is closed, has its site on the left of every edge, and the cells' areas add up to
// the box.
void checkTiling(const std::vector<Point>& points, const Box& box, const char* what, int round) {
  CountingHeap heap;
  std::vector<Segment> segments = cells(points, box, &heap);
  ASSERT_EQ(heap.live, 0);
  double area = 0;
  size_t i = 0;
  int cellCount = 0;
  while (i < segments.size()) {
    size_t first = i;
    while (i + 1 < segments.size() && segments[i + 1].number != 0) ++i;
    size_t last = i++;
    ++cellCount;
    double cellArea = 0;
    for (size_t k = first; k <= last; ++k) {
      const Segment& s = segments[k];
      const Segment& next = segments[k == last ? first : k + 1];
      ASSERT_LT(distance(s.to, next.from), 0.05f)
          << what << " round " << round << " site " << s.index << " edge " << s.number;
      double cross = double(s.from.x - s.site.x) * (s.to.y - s.site.y) -
                     double(s.to.x - s.site.x) * (s.from.y - s.site.y);
      ASSERT_GE(cross, -0.05) << what << " round " << round << " site " << s.index;
      cellArea += cross / 2;
    }
    area += cellArea;
  }
  double boxArea = double(box.maxX - box.minX) * (box.maxY - box.minY);
  EXPECT_NEAR(area, boxArea, boxArea * 1e-3) << what << " round " << round;
  EXPECT_GT(cellCount, 0);
}

TEST(VoronoiDiagram, RandomPointSetsTileTheBox) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  std::uniform_int_distribution<int> size(1, 60);
  const Box box{0, 0, 1000, 1000};
  for (int round = 0; round < 1000; ++round) {
    std::vector<Point> points(size_t(size(random)));
    for (Point& p : points) p = Point{coordinate(random), coordinate(random)};
    checkTiling(points, box, "uniform", round);
    if (HasFatalFailure()) return;
  }
}

// Nearly collinear sites leave about one pending event per site; the queue must hold them all.
// Single precision may give overlapping cells there, so only the storage (under the sanitizers),
// the memory and one cell per site are checked.
TEST(VoronoiDiagram, NearlyCollinearInputStaysInItsStorage) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
  const Box box{-10, -10, 1010, 1010};
  for (int round = 0; round < 50; ++round) {
    std::vector<Point> points;
    for (int i = 0; i < 200; ++i) {
      points.push_back(Point{float(i) * 5.0f, 500.0f + float(i) * 0.001f + jitter(random)});
    }
    CountingHeap heap;
    std::vector<Segment> segments = cells(points, box, &heap);
    EXPECT_EQ(heap.live, 0);
    std::vector<int> edgesPerSite(points.size());
    for (const Segment& s : segments) ++edgesPerSite[size_t(s.index)];
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_GE(edgesPerSite[i], 3) << "round " << round << " site " << i;
    }
  }
}

}  // namespace

// Memory comes in a few large allocations sized by the site count, not in hundreds of small
// blocks whose release gives the pages back to the kernel one trim at a time.
TEST(VoronoiDiagram, ManySitesTakeAFewAllocations) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> coordinate(0, 100000);
  for (int count : {100, 10000}) {
    std::vector<Point> points(static_cast<size_t>(count));
    for (Point& p : points) p = Point{float(coordinate(random)), float(coordinate(random))};
    CountingHeap heap;
    std::vector<Segment> segments = cells(points, Box{0, 0, 100000, 100000}, &heap);
    EXPECT_GE(segments.size(), size_t(count) * 3) << count;
    EXPECT_LE(heap.peak, 3) << count;
    EXPECT_EQ(heap.live, 0);
  }
}
