#pragma once

#include <cstdint>

#include "foundation/graphics/voronoi/voronoi_types.h"

namespace utils {
class IHeap;
}

namespace gfx {

namespace voronoi {
struct Diagram;
}

// The Voronoi diagram of a point set clipped to a rectangle, every cell a closed polygon walked
// edge by edge. All memory comes from the heap given at construction. One thread at a time.
class VoronoiDiagram {
 public:
  // (context, index of the point in the input, the site, edge number within the cell from 0,
  // start, end); each edge has its site on the left with y pointing up.
  using CellEdgeFn = void (*)(void* context, int32_t pointIndex, const voronoi::Point& site,
                              uint32_t edgeNumber, const voronoi::Point& from,
                              const voronoi::Point& to);

  explicit VoronoiDiagram(utils::IHeap* heap);
  ~VoronoiDiagram();
  VoronoiDiagram(const VoronoiDiagram&) = delete;
  VoronoiDiagram& operator=(const VoronoiDiagram&) = delete;

  // Replaces the diagram. points may be null when count is 0. Repeated points give one cell and
  // points outside the rectangle none.
  void compute(const voronoi::Point* points, uint32_t count, const voronoi::Box& rectangle);
  // Sites ascending by y, then x; each site's edges in cell order. Nothing before a compute.
  void forEachCellEdge(CellEdgeFn callback, void* context) const;

 private:
  utils::IHeap* heap_;
  voronoi::Diagram* pimpl_;
};

}  // namespace gfx
