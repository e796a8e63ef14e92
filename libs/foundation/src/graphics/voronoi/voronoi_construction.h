#pragma once

#include <cstdint>

#include "foundation/graphics/voronoi/voronoi_types.h"

// Fortune's sweep in single precision: each site's cell clipped to a box, as a closed list of cell
// edges. All memory comes from the caller's functions; no shared state.
namespace gfx::voronoi {

struct CellEdge;

struct Site {
  Point position;
  int32_t index;  // in the caller's input
  CellEdge* edges;
};

// The bisector a·x + b·y = c of two sites, with a = 1 or b = 1. An end (−1, −1) is not known.
struct Edge {
  Site* sites[2];
  Point ends[2];
  float a;
  float b;
  float c;
};

enum : uint32_t { LEFT = 0, RIGHT = 1 };

// A breakpoint of the beach line. The two end markers have no edge.
struct HalfEdge {
  Edge* edge;
  HalfEdge* left;
  HalfEdge* right;
  Point vertex;    // where it meets its right neighbour, while an event is queued
  float priority;  // the event's y
  uint32_t direction;
  int32_t position;  // slot in the event queue, 0 when not queued
};

// One side of a cell, from ends[0] to ends[1] with its site on the left (y up). angle is that of
// its midpoint seen from the site, in [0, 2π).
struct CellEdge {
  CellEdge* next;
  Site* neighbour;  // null along the box
  Point ends[2];
  float angle;
};

// The result record; the caller owns it. internal is null while it holds no diagram.
struct Diagram {
  void* internal;
  int32_t siteCount;
  Point boxMin;
  Point boxMax;
};

using AllocateFn = void* (*)(void* context, uint64_t size);
using ReleaseFn = void (*)(void* context, void* memory);

// Computes the diagram of count points (null for none) in the box, or without one in the points'
// bounds widened by 10. A diagram still held is released first. allocate must not fail and must
// give memory aligned to 8.
void generate(int32_t count, const Point* points, const Box* box, void* allocContext,
              AllocateFn allocate, ReleaseFn release, Diagram* diagram);
// Gives every block back, then the first allocation; leaves the record's fields as they are.
void release(Diagram* diagram);
// The kept sites, siteCount of them, ascending by y then x.
Site* sites(const Diagram& diagram);
// The extremes of the finite points, min rounded down and max up.
void pointBounds(int32_t count, const Point* points, Point* boxMin, Point* boxMax);

}  // namespace gfx::voronoi
