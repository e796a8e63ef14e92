#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "timeline/event_tree.h"

namespace timeline_test {

// The height of the tree (a single leaf: 0) and whether every internal node spans its children,
// starts with the child that starts first and holds their gap, with no gap of at least one tick
// below a smaller one. Walked without recursion.
struct TreeShape {
  uint32_t height = 0;
  bool consistent = true;
  const Timeline::EventNode* deepest = nullptr;
};

inline TreeShape shapeOf(const Timeline::EventTree& tree) {
  TreeShape shape;
  if (!tree.root()) return shape;
  std::vector<std::pair<const Timeline::EventNode*, uint32_t>> stack{{tree.root(), 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (depth >= shape.height) {
      shape.height = depth;
      shape.deepest = n;
    }
    if (n->isLeaf()) continue;
    const Timeline::EventNode* l = n->left;
    const Timeline::EventNode* r = n->right;
    const uint64_t end = l->endTime() > r->endTime() ? l->endTime() : r->endTime();
    if (l->parent != n || r->parent != n || l->start > r->start || n->start != l->start || n->endTime() != end ||
        n->isLeaf()) {
      shape.consistent = false;
    }
    const bool nested = l->isLeaf() && r->isLeaf() && (r->endTime() <= l->endTime() || l->start == r->start);
    const int64_t gap = nested ? 0 : static_cast<int64_t>(r->start - l->endTime());
    if (n->value != gap) shape.consistent = false;
    for (const Timeline::EventNode* c : {l, r}) {
      if (!c->isLeaf() && c->value >= 1 && c->value > n->value) shape.consistent = false;
    }
    stack.push_back({l, depth + 1});
    stack.push_back({r, depth + 1});
  }
  return shape;
}

}  // namespace timeline_test
