/*
 * Wraps the sweep in an object that takes its memory from one heap. The constructor allocates a
 * zeroed record, compute fills it, and forEachCellEdge walks the cell lists it holds until the
 * next compute or the destructor gives them back. A null internal marks a record without a
 * diagram.
 */
#include "foundation/graphics/voronoi/voronoi_diagram.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "graphics/voronoi/voronoi_construction.h"

namespace gfx {

namespace {

void* allocateFromHeap(void* heap, uint64_t size) {
  return static_cast<utils::IHeap*>(heap)->allocate(size, 8);
}

void releaseToHeap(void* heap, void* memory) {
  static_cast<utils::IHeap*>(heap)->deallocate(memory);
}

}  // namespace

VoronoiDiagram::VoronoiDiagram(utils::IHeap* heap)
    : heap_(heap),
      pimpl_(static_cast<voronoi::Diagram*>(heap->allocate(sizeof(voronoi::Diagram), 8))) {
  FATAL_ASSERT_AT("graphics/voronoi", pimpl_ != nullptr, "no memory for the diagram");
  std::memset(pimpl_, 0, sizeof(voronoi::Diagram));
}

VoronoiDiagram::~VoronoiDiagram() {
  if (pimpl_->internal) voronoi::release(pimpl_);
  heap_->deallocate(pimpl_);
}

void VoronoiDiagram::compute(const voronoi::Point* points, uint32_t count,
                             const voronoi::Box& rectangle) {
  if (pimpl_->internal) {
    // release leaves the record's fields as they are. Without the clearing, generate would find
    // internal still set and release the same blocks again.
    voronoi::release(pimpl_);
    std::memset(pimpl_, 0, sizeof(voronoi::Diagram));
  }
  voronoi::generate(int32_t(count), points, &rectangle, heap_, allocateFromHeap, releaseToHeap,
                    pimpl_);
  FATAL_ASSERT_AT("graphics/voronoi", pimpl_->internal, "diagram(pimpl_)->internal");
}

void VoronoiDiagram::forEachCellEdge(CellEdgeFn callback, void* context) const {
  if (!pimpl_->internal) return;
  voronoi::Site* sites = voronoi::sites(*pimpl_);
  for (int32_t i = 0; i < pimpl_->siteCount; ++i) {
    uint32_t number = 0;
    for (const voronoi::CellEdge* edge = sites[i].edges; edge; edge = edge->next) {
      // The sites are sorted by y then x, so index, not i, leads back to the caller's point.
      callback(context, sites[i].index, sites[i].position, number++, edge->ends[0], edge->ends[1]);
    }
  }
}

}  // namespace gfx
