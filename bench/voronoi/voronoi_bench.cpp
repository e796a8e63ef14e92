// The Voronoi diagram of 10,000 integer points clipped to their box: ours (single-precision sweep
// with cells closed along the box) against Boost.Polygon's construct_voronoi on the same points.
// Both run with glibc's default heap settings, as the program does.
#include <benchmark/benchmark.h>

#include <boost/polygon/voronoi.hpp>
#include <random>
#include <vector>

#include "foundation/graphics/voronoi/voronoi_diagram.h"
#include "foundation/utils/heap.h"

namespace {

// Both benchmarks read one fixed set of points, built on first use, and time the construction of
// the diagram together with a walk that counts the edges of its cells. The count goes to
// DoNotOptimize, so the walk cannot be dropped. Ours takes the points as floats with a box; the
// baseline reads the integers through the Boost traits, which must be specialised before
// construct_voronoi is instantiated with IntegerPoint.
constexpr int POINT_COUNT = 10000;
constexpr int EXTENT = 100000;

struct IntegerPoint {
  int x;
  int y;
};

const std::vector<IntegerPoint>& integerPoints() {
  static const std::vector<IntegerPoint> points = [] {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(0, EXTENT);
    std::vector<IntegerPoint> result(POINT_COUNT);
    // Braces evaluate left to right, so x is drawn before y and the fixed seed gives the same
    // points on each run.
    for (IntegerPoint& p : result) p = IntegerPoint{coordinate(random), coordinate(random)};
    return result;
  }();
  return points;
}

// The context is the caller's uint64_t counter.
void countEdge(void* context, int32_t, const gfx::voronoi::Point&, uint32_t,
               const gfx::voronoi::Point&, const gfx::voronoi::Point&) {
  ++*static_cast<uint64_t*>(context);
}

void BM_Voronoi_Ours(benchmark::State& state) {
  std::vector<gfx::voronoi::Point> points;
  // The conversion is exact: a float holds every integer up to 16,777,216, and EXTENT is 100,000.
  for (const IntegerPoint& p : integerPoints()) points.push_back({float(p.x), float(p.y)});
  gfx::VoronoiDiagram diagram(utils::defaultHeap());
  const gfx::voronoi::Box box{0, 0, float(EXTENT), float(EXTENT)};
  for (auto _ : state) {
    diagram.compute(points.data(), uint32_t(points.size()), box);
    uint64_t edges = 0;
    diagram.forEachCellEdge(countEdge, &edges);
    benchmark::DoNotOptimize(edges);
  }
  // The rate multiplies the value by the iterations: 100 passes in one second show as 1,000,000
  // points/s.
  state.counters["points/s"] =
      benchmark::Counter(double(POINT_COUNT), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

namespace boost::polygon {

template <>
struct geometry_concept<IntegerPoint> {
  using type = point_concept;
};

template <>
struct point_traits<IntegerPoint> {
  using coordinate_type = int;
  static coordinate_type get(const IntegerPoint& point, orientation_2d orientation) {
    return orientation == HORIZONTAL ? point.x : point.y;
  }
};

}  // namespace boost::polygon

namespace {

void BM_Voronoi_Baseline(benchmark::State& state) {
  const std::vector<IntegerPoint>& points = integerPoints();
  for (auto _ : state) {
    boost::polygon::voronoi_diagram<double> diagram;
    boost::polygon::construct_voronoi(points.begin(), points.end(), &diagram);
    uint64_t edges = 0;
    for (const auto& cell : diagram.cells()) {
      const auto* edge = cell.incident_edge();
      // A cell may have no edge, and the loop below follows the pointer before it tests it.
      if (!edge) continue;
      do {
        ++edges;
        // next() goes round the cell back to its first edge. A border between two cells is counted
        // once from each side.
        edge = edge->next();
      } while (edge != cell.incident_edge());
    }
    benchmark::DoNotOptimize(edges);
  }
  state.counters["points/s"] =
      benchmark::Counter(double(POINT_COUNT), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Voronoi_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Voronoi_Baseline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
