/*
 * Builds a Voronoi diagram with Fortune's sweep line, moving towards greater y. generate sorts the
 * sites, then handles site events, which add an arc to the beach line, and circle events, which
 * remove one and fix a vertex, in the order the sweep meets them. The beach line is a linked list
 * of half-edges between two sentinels, and the event queue is a heap of those same half-edges.
 * Finished edges are clipped to the box and added to both neighbouring cells by angle; after the
 * sweep, closeCells adds the missing box sides. Working memory comes from blocks that live until
 * release.
 */
#include "graphics/voronoi/voronoi_construction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/platform/fatal_assert.h"

namespace gfx::voronoi {

namespace {

constexpr uint64_t BLOCK_SIZE = 16384;
// What one site needs of edges, half-edges and cell edges, about three, two and six of them.
constexpr uint64_t BYTES_PER_SITE = 512;
constexpr float TWO_PI = 6.2831855f;
constexpr float PARALLEL_LIMIT = 1e-5f;

}  // namespace

// A binary min-heap of half-edges in slots from 1; each entry knows its slot.
struct EventQueue {
  // a comes after b: later priority, or the same priority and a greater vertex x.
  static bool isAfter(const HalfEdge* a, const HalfEdge* b) {
    // The vertex x breaks ties so that events at the same height run from left to right, matching
    // the order of the sites.
    return a->priority > b->priority || (a->priority == b->priority && a->vertex.x > b->vertex.x);
  }
  // Slot 0 is unused by the heap and means "not queued", which lets remove be called on a
  // half-edge without an event.
  static void setPosition(HalfEdge* h, int32_t slot) { h->position = slot; }
  static int32_t position(const HalfEdge* h) { return h->position; }

  bool empty() const { return used == 1; }
  HalfEdge* top() const { return slots[1]; }

  void push(HalfEdge* h) {
    // The beach line holds at most two half-edges per site, one event each, so the room reserved
    // for them is never exceeded.
    FATAL_ASSERT_AT("graphics/voronoi", used <= room, "event queue room exceeded");
    moveUp(h, used++);
  }

  HalfEdge* pop() {
    HalfEdge* first = slots[1];
    setPosition(first, 0);
    HalfEdge* last = slots[--used];
    // The last entry fills the hole at the top and sinks to its place. With used down to 1 the
    // heap is empty and there is nothing to move.
    if (used > 1) moveDown(last, 1);
    return first;
  }

  void remove(HalfEdge* h) {
    int32_t slot = position(h);
    if (empty() || slot == 0) return;
    HalfEdge* last = slots[--used];
    if (last != h) {
      // The last entry may come from another branch of the heap, so it can belong above or below
      // the hole. If it is earlier than the removed entry it can only rise, otherwise it can only
      // sink.
      if (isAfter(h, last)) {
        moveUp(last, uint32_t(slot));
      } else {
        moveDown(last, uint32_t(slot));
      }
    }
    setPosition(h, 0);
  }

  void moveUp(HalfEdge* h, uint32_t i) {
    while (i > 1 && isAfter(slots[i / 2], h)) {
      // Parents slide down into the hole and h is written once at the end; each moved entry gets
      // its new slot, or a later remove would hit the wrong one.
      slots[i] = slots[i / 2];
      setPosition(slots[i], int32_t(i));
      i /= 2;
    }
    slots[i] = h;
    setPosition(h, int32_t(i));
  }

  void moveDown(HalfEdge* h, uint32_t i) {
    for (;;) {
      uint32_t child = 2 * i;
      if (child >= used) break;
      // The earlier of the two children moves up, since it becomes the parent of the other. From
      // slot 3 the children are 6 and 7.
      if (child + 1 < used && isAfter(slots[child], slots[child + 1])) ++child;
      if (!isAfter(h, slots[child])) break;
      slots[i] = slots[child];
      setPosition(slots[i], int32_t(i));
      i = child;
    }
    slots[i] = h;
    setPosition(h, int32_t(i));
  }

  uint32_t room;  // entries
  uint32_t used;  // used slots plus 1
  HalfEdge** slots;
};

// Header at the start of each block; the memory handed out follows directly behind it.
struct MemoryBlock {
  uint64_t left;
  MemoryBlock* next;  // older block
  uint8_t* cursor;
};

// Lies at the start of the first allocation, followed by the site array and the heap slots. The
// list links point at start and end inside this struct, so it must not be copied or moved during
// the sweep.
struct Context {
  void* firstAllocation;
  HalfEdge start;
  HalfEdge end;
  // Where the next beach line search begins. It may be a sentinel but must never be a recycled
  // half-edge.
  HalfEdge* lastInserted;
  EventQueue queue;
  Site* sites;
  Site* firstSite;
  int32_t siteCount;
  int32_t nextSite;
  MemoryBlock* blocks;
  uint64_t nextBlockBytes;
  HalfEdge* recycled;  // chained through right
  void* allocContext;
  AllocateFn allocateFn;
  ReleaseFn releaseFn;
  Point boxMin;
  Point boxMax;
};

namespace {

void* allocate(Context* context, uint64_t size) {
  // Rounding up to a multiple of 8 keeps the cursor aligned for the next object: 20 bytes take 24.
  size = (size + 7) & ~uint64_t(7);
  MemoryBlock* block = context->blocks;
  if (!block || block->left < size) {
    // A request larger than the usual block gets a block of its own size. What was left in the
    // previous block stays unused, but the block remains in the chain for release.
    uint64_t bytes = std::max(size + sizeof(MemoryBlock), context->nextBlockBytes);
    context->nextBlockBytes = BLOCK_SIZE;
    block = static_cast<MemoryBlock*>(context->allocateFn(context->allocContext, bytes));
    FATAL_ASSERT_AT("graphics/voronoi", block != nullptr, "voronoi allocation failed");
    block->left = bytes - sizeof(MemoryBlock);
    block->next = context->blocks;
    block->cursor = reinterpret_cast<uint8_t*>(block + 1);
    context->blocks = block;
  }
  void* memory = block->cursor;
  block->cursor += size;
  block->left -= size;
  return memory;
}

// This is the sweep order: lower y first, then lower x. intersect relies on the same order when it
// picks the half-edge to test.
bool compareSites(const Site& a, const Site& b) {
  return a.position.y < b.position.y ||
         (a.position.y == b.position.y && a.position.x < b.position.x);
}

bool comesFirst(const Site* a, const Site* b) { return compareSites(*a, *b); }

// The pair (-1, -1) marks an edge end that has not been found; one coordinate of -1 alone doesn't.
bool isKnown(const Point& p) { return !(p.x == -1.0f && p.y == -1.0f); }

bool isFinite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float distance(const Site* s, const Point& p) {
  float dy = s->position.y - p.y;
  float dx = s->position.x - p.x;
  return std::sqrt(dy * dy + dx * dx);
}

// Stores the perpendicular bisector as a * x + b * y = c. For sites (0, 0) and (4, 2), c is 4 * 2
// + 2 * 1 = 10, and dividing by dx gives x + 0.5y = 2.5, which the midpoint (2, 1) satisfies.
Edge* makeEdge(Context* context, Site* s1, Site* s2) {
  auto* e = static_cast<Edge*>(allocate(context, sizeof(Edge)));
  e->sites[0] = s1;
  e->sites[1] = s2;
  e->ends[0] = Point{-1.0f, -1.0f};
  e->ends[1] = Point{-1.0f, -1.0f};
  float dx = s2->position.x - s1->position.x;
  float dy = s2->position.y - s1->position.y;
  float c = dx * (s1->position.x + 0.5f * dx) + dy * (s1->position.y + 0.5f * dy);
  // Dividing by the larger difference keeps the other coefficient between -1 and 1. The sites must
  // differ, since two equal ones would give 0 / 0; generate drops duplicates for this.
  if (std::fabs(dx) > std::fabs(dy)) {
    e->a = 1.0f;
    e->b = dy / dx;
    e->c = c / dx;
  } else {
    e->b = 1.0f;
    e->a = dx / dy;
    e->c = c / dy;
  }
  return e;
}

HalfEdge* makeHalfEdge(Context* context, Edge* edge, uint32_t direction) {
  HalfEdge* h = context->recycled;
  if (h) {
    // The chain runs through right, so it has to be followed before the assignment below
    // overwrites the field.
    context->recycled = h->right;
  } else {
    h = static_cast<HalfEdge*>(allocate(context, sizeof(HalfEdge)));
  }
  *h = HalfEdge{edge, nullptr, nullptr, Point{0.0f, 0.0f}, 0.0f, direction, 0};
  return h;
}

// Needs a right neighbour to exist, so at must not be the end sentinel.
void insertRightOf(HalfEdge* at, HalfEdge* h) {
  h->left = at;
  h->right = at->right;
  at->right->left = h;
  at->right = h;
}

bool intersect(const HalfEdge* h1, const HalfEdge* h2, Point* point) {
  const Edge* e1 = h1->edge;
  const Edge* e2 = h2->edge;
  // The sentinels have no edge, so callers may pass a neighbour without checking. Two edges with
  // the same second site count as not crossing.
  if (!e1 || !e2 || e1->sites[1] == e2->sites[1]) return false;
  if (e1->sites[1]->position.x == e2->sites[1]->position.x &&
      e1->sites[1]->position.y == e2->sites[1]->position.y) {
    return false;
  }
  // Cramer's rule on the two line equations. For x + 0.5y = 2.5 and x - 0.5y = 1.5, d is -1 and
  // the crossing is (2, 1).
  float d = e1->a * e2->b - e1->b * e2->a;
  if (std::fabs(d) < PARALLEL_LIMIT) return false;
  float x = (e1->c * e2->b - e1->b * e2->c) / d;
  float y = (e1->a * e2->c - e2->a * e1->c) / d;
  // The lines cross, but a half-edge covers just one side of its second site. The edge whose
  // second site comes first in sweep order decides: a LEFT half needs x below that site's x, a
  // RIGHT half needs x at or beyond it.
  const HalfEdge* h = comesFirst(e1->sites[1], e2->sites[1]) ? h1 : h2;
  const Site* t = h->edge->sites[1];
  if (x >= t->position.x && h->direction == LEFT) return false;
  if (x < t->position.x && h->direction == RIGHT) return false;
  *point = Point{x, y};
  return true;
}

// Tells whether p, a new site on the sweep line, lies to the right of the breakpoint that h
// traces. The half-edge must have an edge, so callers test for the sentinels first.
bool isRightOf(const HalfEdge* h, const Point& p) {
  const Edge* e = h->edge;
  const Site* t = e->sites[1];
  bool rightOfSite = p.x > t->position.x;
  // A LEFT breakpoint doesn't pass to the right of its second site nor a RIGHT one to the left, so
  // these cases need no arithmetic.
  if (rightOfSite && h->direction == LEFT) return true;
  if (!rightOfSite && h->direction == RIGHT) return false;
  bool above;
  if (e->a == 1.0f) {
    float dyp = p.y - t->position.y;
    float dxp = p.x - t->position.x;
    // Set when the cheap linear test has already settled the answer; the quadratic comparison
    // below runs otherwise.
    bool fast = false;
    if ((!rightOfSite && e->b < 0.0f) || (rightOfSite && e->b >= 0.0f)) {
      above = dyp >= e->b * dxp;
      fast = above;
    } else {
      above = p.x + p.y * e->b > e->c;
      if (e->b < 0.0f) above = !above;
      fast = !above;
    }
    if (!fast) {
      float dxs = t->position.x - e->sites[0]->position.x;
      above = e->b * (dxp * dxp - dyp * dyp) <
              dxs * dyp * (1.0f + 2.0f * dxp / dxs + e->b * e->b);
      if (e->b < 0.0f) above = !above;
    }
  } else {
    // yl is the bisector's height at p.x. The breakpoint has passed p.x when p.y is farther above
    // that point than the second site is from it. For sites (0, 0) and (0, 2), yl is 1: p = (3, 5)
    // gives 16 > 10, so p is left of the RIGHT breakpoint, while p = (3, 3) gives 4 > 10, false,
    // so it is right of it.
    float yl = e->c - e->a * p.x;
    float t1 = p.y - yl;
    float t2 = p.x - t->position.x;
    float t3 = yl - t->position.y;
    above = t1 * t1 > t2 * t2 + t3 * t3;
  }
  return h->direction == LEFT ? above : !above;
}

// Returns the half-edge directly left of s, or the start sentinel. The walk starts at the last
// insertion and goes left or right from there, so neighbouring sites are found in few steps.
HalfEdge* findLeftHalfEdge(Context* context, const Site* s) {
  HalfEdge* start = &context->start;
  HalfEdge* end = &context->end;
  HalfEdge* h = context->lastInserted ? context->lastInserted : start;
  if (h != start && (h == end || !isRightOf(h, s->position))) {
    do {
      h = h->left;
    } while (h != start && !isRightOf(h, s->position));
    return h;
  }
  do {
    h = h->right;
  } while (h != end && isRightOf(h, s->position));
  return h->left;
}

void queueEvent(Context* context, HalfEdge* h, const Point& p, const Site* s) {
  h->vertex = p;
  // The event is due when the sweep reaches the top of the circle around p through s. A vertex (3,
  // 4) with a site at (0, 0) has radius 5 and priority 9. h must not be in the queue already,
  // which is why callers remove a neighbour's old event first.
  h->priority = p.y + distance(s, p);
  context->queue.push(h);
}

// Cuts the bisector to the box, with known ends limiting it further, and overwrites both ends.
// False means the line passes the box on one side. For x + 0.5y = 2.5 with no known ends and a box
// from 0 to 10, y = 0 gives (2.5, 0) and y = 10 gives x = -2.5, which is cut to (0, 5).
bool clipEdge(Edge* e, const Point& boxMin, const Point& boxMax) {
  const Point* first = &e->ends[0];
  const Point* second = &e->ends[1];
  // The code below expects first to be the lower end. With this form of the line and b not
  // negative, that is ends[1].
  if (e->a == 1.0f && e->b >= 0.0f) std::swap(first, second);
  bool firstKnown = isKnown(*first);
  bool secondKnown = isKnown(*second);
  float x1, y1, x2, y2;
  if (e->a == 1.0f) {
    y1 = boxMin.y;
    if (firstKnown && first->y > y1) y1 = first->y;
    if (y1 > boxMax.y) y1 = boxMax.y;
    x1 = e->c - e->b * y1;
    y2 = boxMax.y;
    if (secondKnown && second->y < y2) y2 = second->y;
    if (y2 < boxMin.y) y2 = boxMin.y;
    x2 = e->c - e->b * y2;
    if ((x1 > boxMax.x && x2 > boxMax.x) || (x1 < boxMin.x && x2 < boxMin.x)) return false;
    if (x1 > boxMax.x) {
      x1 = boxMax.x;
      // b can't be 0 here: both x values would then equal c, and the test above would have
      // returned.
      y1 = (e->c - x1) / e->b;
    } else if (x1 < boxMin.x) {
      x1 = boxMin.x;
      y1 = (e->c - x1) / e->b;
    }
    if (x2 > boxMax.x) {
      x2 = boxMax.x;
      y2 = (e->c - x2) / e->b;
    } else if (x2 < boxMin.x) {
      x2 = boxMin.x;
      y2 = (e->c - x2) / e->b;
    }
  } else {
    x1 = boxMin.x;
    if (firstKnown && first->x > x1) x1 = first->x;
    if (x1 > boxMax.x) x1 = boxMax.x;
    y1 = e->c - e->a * x1;
    x2 = boxMax.x;
    if (secondKnown && second->x < x2) x2 = second->x;
    if (x2 < boxMin.x) x2 = boxMin.x;
    y2 = e->c - e->a * x2;
    if ((y1 > boxMax.y && y2 > boxMax.y) || (y1 < boxMin.y && y2 < boxMin.y)) return false;
    if (y1 > boxMax.y) {
      y1 = boxMax.y;
      // Likewise a can't be 0 here, because a horizontal line outside the box has already been
      // rejected.
      x1 = (e->c - y1) / e->a;
    } else if (y1 < boxMin.y) {
      y1 = boxMin.y;
      x1 = (e->c - y1) / e->a;
    }
    if (y2 > boxMax.y) {
      y2 = boxMax.y;
      x2 = (e->c - y2) / e->a;
    } else if (y2 < boxMin.y) {
      y2 = boxMin.y;
      x2 = (e->c - y2) / e->a;
    }
  }
  e->ends[0] = Point{x1, y1};
  e->ends[1] = Point{x2, y2};
  return true;
}

float angleOf(const Site* s, const Point& from, const Point& to) {
  float dx = 0.5f * (from.x + to.x) - s->position.x;
  float dy = 0.5f * (from.y + to.y) - s->position.y;
  float angle = std::atan2(dy, dx);
  // atan2 gives negative angles below the site; adding a full turn makes the order run
  // counter-clockwise from the positive x axis. A midpoint straight below moves from -1.57 to
  // about 4.71.
  return dy < 0.0f ? angle + TWO_PI : angle;
}

CellEdge* makeCellEdge(Context* context, Site* site, Site* neighbour, const Point& from,
                       const Point& to) {
  auto* edge = static_cast<CellEdge*>(allocate(context, sizeof(CellEdge)));
  *edge = CellEdge{nullptr, neighbour, {from, to}, angleOf(site, from, to)};
  return edge;
}

bool samePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Inserts before the first edge of a greater or equal angle; a following twin (the same edge
// finished twice) is unlinked.
void insertByAngle(Site* site, CellEdge* edge) {
  CellEdge** link = &site->edges;
  while (*link && (*link)->angle < edge->angle) link = &(*link)->next;
  edge->next = *link;
  *link = edge;
  CellEdge* following = edge->next;
  if (following && following->angle == edge->angle &&
      samePoint(following->ends[0], edge->ends[0]) &&
      samePoint(following->ends[1], edge->ends[1])) {
    // Only the list entry goes; its memory stays in the block until release.
    edge->next = following->next;
  }
}

void finishEdge(Context* context, Edge* e) {
  if (!clipEdge(e, context->boxMin, context->boxMax)) return;
  const Point& end0 = e->ends[0];
  const Point& end1 = e->ends[1];
  // Coordinates beyond the square root of the float range overflow the bisector; such an edge
  // has no place on the cells (an end that is not a number would never meet its neighbour).
  if (samePoint(end0, end1) || !isFinite(end0) || !isFinite(end1)) return;
  Site* s0 = e->sites[0];
  Site* s1 = e->sites[1];
  // The sign tells which way the edge turns around s0. With s0 = (0, 0) and ends (2, -1) and (2,
  // 1) the value is 4, so end0 to end1 is counter-clockwise. s1 lies on the other side and gets
  // the ends reversed.
  float cross = (end0.x - s0->position.x) * (end1.y - s0->position.y) -
                (end1.x - s0->position.x) * (end0.y - s0->position.y);
  bool ccw = cross > 0.0f;
  insertByAngle(s0, makeCellEdge(context, s0, s1, ccw ? end0 : end1, ccw ? end1 : end0));
  insertByAngle(s1, makeCellEdge(context, s1, s0, ccw ? end1 : end0, ccw ? end0 : end1));
}

// A new site splits the arc it falls on. Both halves of the new edge go in side by side, LEFT then
// RIGHT, with the new site's arc between them, and each is checked against its outer neighbour for
// a vertex.
void handleSiteEvent(Context* context, Site* s) {
  HalfEdge* left = findLeftHalfEdge(context, s);
  HalfEdge* right = left->right;
  // sites[direction] lies left of a half-edge and sites[1 - direction] right of it. At the start
  // sentinel there is no edge, so the arc belongs to the first site.
  Site* below = left->edge ? left->edge->sites[1 - left->direction] : context->firstSite;
  Edge* edge = makeEdge(context, below, s);
  HalfEdge* h1 = makeHalfEdge(context, edge, LEFT);
  HalfEdge* h2 = makeHalfEdge(context, edge, RIGHT);
  insertRightOf(left, h1);
  insertRightOf(h1, h2);
  context->lastInserted = h1;
  Point p;
  if (intersect(left, h1, &p)) {
    // The new half-edge meets left before its former neighbour could, so the earlier event is
    // replaced.
    context->queue.remove(left);
    queueEvent(context, left, p, s);
  }
  if (intersect(h2, right, &p)) queueEvent(context, h2, p, s);
}

// Records one end and hands the edge on once the other is known too. Edges that stay open are
// finished by generate after the sweep.
void finishIfComplete(Context* context, Edge* edge, uint32_t end, const Point& v) {
  edge->ends[end] = v;
  if (isKnown(edge->ends[1 - end])) finishEdge(context, edge);
}

// The arc between left and right shrinks to the vertex v. Both half-edges end there and a new one,
// between the sites on either side, starts from it.
void handleCircleEvent(Context* context) {
  HalfEdge* left = context->queue.pop();
  HalfEdge* leftleft = left->left;
  HalfEdge* right = left->right;
  HalfEdge* rightright = right->right;
  Site* below = left->edge->sites[left->direction];
  Site* above = right->edge->sites[1 - right->direction];
  Point v = left->vertex;
  finishIfComplete(context, left->edge, left->direction, v);
  finishIfComplete(context, right->edge, right->direction, v);
  // The search hint must leave the two half-edges before they are recycled, or the next search
  // would start from a reused one.
  if (context->lastInserted == left) {
    context->lastInserted = leftleft;
  } else if (context->lastInserted == right) {
    context->lastInserted = rightright;
  }
  // left was popped, but right may still have an event, and the queue must not keep a half-edge
  // that is about to be reused.
  context->queue.remove(right);
  leftleft->right = rightright;
  rightright->left = leftleft;
  left->left = nullptr;
  right->left = nullptr;
  left->right = context->recycled;
  right->right = left;
  // From here on left and right must not be read: makeHalfEdge below takes right straight from
  // this chain.
  context->recycled = right;
  uint32_t direction = LEFT;
  // An edge keeps its lower site in sites[0]. When that swaps the two, the direction turns to
  // RIGHT so that it still names the site on the left.
  if (below->position.y > above->position.y) {
    std::swap(below, above);
    direction = RIGHT;
  }
  Edge* edge = makeEdge(context, below, above);
  HalfEdge* h = makeHalfEdge(context, edge, direction);
  insertRightOf(leftleft, h);
  // The vertex goes to the end opposite to direction, because the other end is filled in when this
  // half-edge meets its next vertex.
  edge->ends[1 - direction] = v;
  Point p;
  if (intersect(leftleft, h, &p)) {
    context->queue.remove(leftleft);
    queueEvent(context, leftleft, p, below);
  }
  if (intersect(h, rightright, &p)) queueEvent(context, h, p, below);
}

bool onBorder(const Context* context, const Point& p) {
  // Exact comparison works because clipEdge assigns the box coordinates themselves to the ends it
  // cuts.
  return p.x == context->boxMin.x || p.x == context->boxMax.x || p.y == context->boxMin.y ||
         p.y == context->boxMax.y;
}

// The next box corner counter-clockwise from a point on the border; false when it is on no side.
bool nextCorner(const Context* context, const Point& p, Point* corner) {
  const Point& lo = context->boxMin;
  const Point& hi = context->boxMax;
  // Each side excludes the corner it leads to, so a corner belongs to the following side. In a box
  // from 0 to 10, (4, 0) leads to (10, 0), and that to (10, 10).
  if (p.y == lo.y && p.x < hi.x) {
    *corner = Point{hi.x, lo.y};
  } else if (p.y == hi.y && p.x > lo.x) {
    *corner = Point{lo.x, hi.y};
  } else if (p.x == lo.x && p.y > lo.y) {
    *corner = Point{lo.x, lo.y};
  } else if (p.x == hi.x && p.y < hi.y) {
    *corner = Point{hi.x, hi.y};
  } else {
    return false;
  }
  return true;
}

// A null neighbour marks an edge along the box rather than one shared with another site.
CellEdge* insertAfter(Context* context, Site* site, CellEdge* g, const Point& from,
                      const Point& to) {
  CellEdge* edge = makeCellEdge(context, site, nullptr, from, to);
  edge->next = g->next;
  g->next = edge;
  return edge;
}

// Fills a new edge from g's end to the next box corner behind g; null when there is no corner.
CellEdge* addCornerEdge(Context* context, Site* site, CellEdge* g) {
  Point corner;
  if (!nextCorner(context, g->ends[1], &corner)) return nullptr;
  return insertAfter(context, site, g, g->ends[1], corner);
}

void closeCell(Context* context, Site* site) {
  // A cell without edges, such as that of a sole site, starts with the bottom side; the loop below
  // adds the other three.
  if (!site->edges) {
    site->edges = makeCellEdge(context, site, nullptr, context->boxMin,
                               Point{context->boxMax.x, context->boxMin.y});
  }
  CellEdge* g = site->edges;
  // A single edge would be compared with itself, and a vertical one from (5, 0) to (5, 10) would
  // then be closed straight back along its own line. Adding the first corner beforehand prevents
  // that.
  if (!g->next) {
    CellEdge* corner = addCornerEdge(context, site, g);
    if (!corner) return;
    g = corner;
  }
  // A cell passes each corner at most once; the bound keeps a degenerate box from looping.
  for (int corners = 0; g; g = g->next) {
    CellEdge* n = g->next ? g->next : site->edges;
    const Point& from = g->ends[1];
    const Point& to = n->ends[0];
    // An end inside the box is a vertex where no side is missing, and equal points already join.
    if (!onBorder(context, from) || samePoint(from, to)) continue;
    // Ends that share a coordinate are joined directly, others by way of the next corner; the loop
    // then visits the added edge in turn. After (5, 0) to (5, 10) and the corner (0, 10), it adds
    // (0, 0) and then closes to (5, 0).
    if (from.x == to.x || from.y == to.y) {
      insertAfter(context, site, g, from, to);
    } else if (onBorder(context, to) && corners++ < 4) {
      if (!addCornerEdge(context, site, g)) return;
    } else {
      return;
    }
  }
}

void closeCells(Context* context) {
  for (int32_t i = 0; i < context->siteCount; ++i) closeCell(context, &context->sites[i]);
}

}  // namespace

// Bounds of the finite points, rounded outwards to whole numbers: x from 0.2 to 3.7 becomes 0 to
// 4. Without a finite point both corners are (0, 0).
void pointBounds(int32_t count, const Point* points, Point* boxMin, Point* boxMax) {
  if (count <= 0 || !points) {
    *boxMin = Point{0.0f, 0.0f};
    *boxMax = Point{0.0f, 0.0f};
    return;
  }
  int32_t first = 0;
  while (first < count && !isFinite(points[first])) ++first;
  if (first == count) {
    *boxMin = Point{0.0f, 0.0f};
    *boxMax = Point{0.0f, 0.0f};
    return;
  }
  Point lo = points[first];
  Point hi = points[first];
  for (int32_t i = first + 1; i < count; ++i) {
    if (!isFinite(points[i])) continue;
    lo.x = std::min(lo.x, points[i].x);
    lo.y = std::min(lo.y, points[i].y);
    hi.x = std::max(hi.x, points[i].x);
    hi.y = std::max(hi.y, points[i].y);
  }
  *boxMin = Point{std::floor(lo.x), std::floor(lo.y)};
  *boxMax = Point{std::ceil(hi.x), std::ceil(hi.y)};
}

// The array has diagram.siteCount entries in sweep order, not input order; each site carries the
// index of its input point.
Site* sites(const Diagram& diagram) {
  return diagram.internal ? static_cast<Context*>(diagram.internal)->sites : nullptr;
}

void generate(int32_t count, const Point* points, const Box* box, void* allocContext,
              AllocateFn allocateFn, ReleaseFn releaseFn, Diagram* diagram) {
  // A diagram that holds a result gives it up first, so internal must be null on first use and
  // site pointers from the earlier result become invalid.
  if (diagram->internal) release(diagram);
  if (count < 0 || !points) count = 0;
  // Room for two half-edges per site on the beach line, each with at most one queued event.
  uint32_t room = 2 * uint32_t(count) + 2;
  uint64_t contextBytes = (sizeof(Context) + 7) & ~uint64_t(7);
  uint64_t siteBytes = sizeof(Site) * uint64_t(count);
  // One extra heap slot, because slot 0 stays empty.
  uint64_t bytes = contextBytes + siteBytes + sizeof(HalfEdge*) * (uint64_t(room) + 1);
  void* first = allocateFn(allocContext, bytes);
  FATAL_ASSERT_AT("graphics/voronoi", first != nullptr, "voronoi allocation failed");
  // The zeros matter: they leave the sentinels without edges and the block chain, the recycled
  // chain and the cell lists empty.
  std::memset(first, 0, bytes);
  auto* context = static_cast<Context*>(first);
  context->firstAllocation = first;
  context->allocContext = allocContext;
  context->allocateFn = allocateFn;
  context->releaseFn = releaseFn;
  context->start.right = &context->end;
  context->end.left = &context->start;
  context->lastInserted = nullptr;
  context->sites = reinterpret_cast<Site*>(static_cast<uint8_t*>(first) + contextBytes);
  context->queue.room = room;
  context->queue.used = 1;
  context->queue.slots =
      reinterpret_cast<HalfEdge**>(static_cast<uint8_t*>(first) + contextBytes + siteBytes);

  // A point that is not finite has no place in the order (a sort would go astray) nor in a cell.
  Site* siteArray = context->sites;
  int32_t finite = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (isFinite(points[i])) siteArray[finite++] = Site{points[i], i, nullptr};
  }
  std::sort(siteArray, siteArray + finite, compareSites);
  // Slot i − 1 still holds its sorted value when i is looked at: writes only go below kept ≤ i.
  int32_t kept = 0;
  for (int32_t i = 0; i < finite; ++i) {
    const Point& p = siteArray[i].position;
    if (i > 0 && samePoint(p, siteArray[i - 1].position)) continue;
    if (box && !(box->minX <= p.x && p.x <= box->maxX && box->minY <= p.y && p.y <= box->maxY)) {
      continue;
    }
    siteArray[kept++] = siteArray[i];
  }

  if (box) {
    context->boxMin = Point{box->minX, box->minY};
    context->boxMax = Point{box->maxX, box->maxY};
  } else {
    pointBounds(count, points, &context->boxMin, &context->boxMax);
    // The margin keeps the sites away from the border of a computed box.
    context->boxMin.x -= 10.0f;
    context->boxMin.y -= 10.0f;
    context->boxMax.x += 10.0f;
    context->boxMax.y += 10.0f;
  }
  diagram->boxMin = context->boxMin;
  diagram->boxMax = context->boxMax;
  diagram->internal = context;
  diagram->siteCount = kept;
  context->siteCount = kept;
  // With no site left the diagram still has its box and its allocation, which release gives back.
  if (kept == 0) return;
  // The first block holds what the sites need: a few large allocations, which the C library
  // keeps mapped for the next construction, rather than hundreds of small blocks whose release
  // hands the pages back to the kernel one trim at a time.
  context->nextBlockBytes = std::max(BLOCK_SIZE, uint64_t(kept) * BYTES_PER_SITE);

  // The first site is the whole beach line at the start, so it causes no event and the sweep
  // begins with the second.
  context->firstSite = &siteArray[0];
  context->nextSite = 1;
  for (;;) {
    Site* next = context->nextSite < kept ? &siteArray[context->nextSite] : nullptr;
    const EventQueue& queue = context->queue;
    // The lower event goes first, and at equal height the one further left; on a full tie the
    // circle event runs. A site at y = 5 comes before a circle event of priority 6.
    if (next && (queue.empty() || next->position.y < queue.top()->priority ||
                 (next->position.y == queue.top()->priority &&
                  next->position.x < queue.top()->vertex.x))) {
      handleSiteEvent(context, next);
      ++context->nextSite;
    } else if (!queue.empty()) {
      handleCircleEvent(context);
    } else {
      break;
    }
  }
  // Half-edges still on the beach line have an open end that no vertex will close, so the box
  // bounds them. This must come before closeCells, which needs the complete lists.
  for (HalfEdge* h = context->start.right; h != &context->end; h = h->right) {
    finishEdge(context, h->edge);
  }
  closeCells(context);
}

void release(Diagram* diagram) {
  auto* context = static_cast<Context*>(diagram->internal);
  if (!context) return;
  // Both values are copied out because they live in the first allocation, which is freed last; the
  // block chain starts there as well.
  ReleaseFn releaseFn = context->releaseFn;
  void* allocContext = context->allocContext;
  for (MemoryBlock* block = context->blocks; block;) {
    // The link sits in the block's own header, so it has to be read before the block is released.
    MemoryBlock* older = block->next;
    releaseFn(allocContext, block);
    block = older;
  }
  releaseFn(allocContext, context->firstAllocation);
}

}  // namespace gfx::voronoi
