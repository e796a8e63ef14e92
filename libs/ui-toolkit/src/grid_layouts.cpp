/*
 * Reads, checks and applies grid layouts given as lists of cell blocks. applyLayout keeps views
 * where it can: it aligns the items with the records through a cost table, then walks the table
 * back to move, remove or add items. setItemLayout matches placements by view instead and rebuilds
 * grid_ from the blocks. Live views are removed only if the placement delegate agrees, so a
 * refused item remains.
 */
#include <algorithm>
#include <bitset>
#include <cfloat>
#include <vector>

#include "foundation/platform/fatal_assert.h"
#include "ui/grid.h"

namespace {

enum : uint8_t { OP_None = 0, OP_Delete = 1, OP_Insert = 2, OP_Match = 3 };

constexpr int32_t kMaxCoordinate = 63;

// The + 1 counts the inclusive last cell: columns 2 to 3 give 2 + 2 / 2 = 3. The 64-bit difference
// keeps very wide blocks from overflowing.
void centre(const UIGridCellRect& b, float* x, float* y) {
  *x = static_cast<float>(b.left) + static_cast<float>(static_cast<int64_t>(b.right) - b.left + 1) / 2.0f;
  *y = static_cast<float>(b.top) + static_cast<float>(static_cast<int64_t>(b.bottom) - b.top + 1) / 2.0f;
}

}  // namespace

// Moves the blocks so that the smallest left and top become 0, then orders them by row and column.
// Blocks starting at (5, 2) and (3, 2) end up as (0, 0) and (2, 0).
void normalizeCellRects(GridLayout& records) {
  if (records.empty()) return;
  int32_t left = INT32_MAX;
  int32_t top = INT32_MAX;
  for (const UIGridCellRect& r : records) {
    left = std::min(left, r.left);
    top = std::min(top, r.top);
  }
  for (UIGridCellRect& r : records) r = r.offset(-left, -top);
  std::stable_sort(records.begin(), records.end(), [](const UIGridCellRect& a, const UIGridCellRect& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
}

// A valid layout has at least one block, coordinates from 0 to 63 and no cell taken twice. Gaps
// between blocks are allowed.
bool isValidGridLayout(const UIGridCellRect* blocks, size_t count) {
  if (count == 0) return false;
  std::bitset<(kMaxCoordinate + 1) * (kMaxCoordinate + 1)> taken;
  for (size_t i = 0; i < count; ++i) {
    const UIGridCellRect& b = blocks[i];
    // Must come before the marking below: it keeps the bit index within the set, at most 63 * 64 +
    // 63 = 4095.
    if (b.left < 0 || b.top < 0 || b.right > kMaxCoordinate || b.bottom > kMaxCoordinate || b.right < b.left ||
        b.bottom < b.top) {
      return false;
    }
    for (int32_t r = b.top; r <= b.bottom; ++r) {
      for (int32_t c = b.left; c <= b.right; ++c) {
        const size_t bit = static_cast<size_t>(r) * (kMaxCoordinate + 1) + static_cast<size_t>(c);
        if (taken.test(bit)) return false;
        taken.set(bit);
      }
    }
  }
  return true;
}

bool UIGrid::isValidItemLayout(const ItemPlacementList& placements) {
  std::vector<UIGridCellRect> blocks;
  blocks.reserve(placements.size());
  for (const ItemPlacement& p : placements) blocks.push_back(p.cell);
  return isValidGridLayout(blocks.data(), blocks.size());
}

// Not a plain read: the grid is rebased to start at 0, 0 and items_ is sorted, so item positions
// may change.
void UIGrid::getLayout(GridLayout& out) {
  rebaseGrid();
  FATAL_ASSERT_MSG(grid_.left == 0 && grid_.top == 0, "grid_.left == 0 && grid_.top == 0");
  sortItems();
  out.clear();
  for (const Item& item : items_) out.push_back(item.cell);
}

// Fits the grid to the records while keeping as many views as the costs allow. The caller's list
// is sorted in place.
void UIGrid::applyLayout(GridLayout& records) {
  const size_t m = items_.size();
  const size_t n = records.size();
  rebaseGrid();
  items_.reserve(std::max<size_t>(items_.size(), std::min<size_t>(n, MAX_NUMBER_OF_ITEMS)));
  // Starts inverted, so the first record sets all four sides.
  UIGridCellRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const UIGridCellRect& r : records) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  if (n > 0) {
    // Signed 64-bit keys: records from outside may be negative or huge.
    const int64_t stride = static_cast<int64_t>(box.right) - box.left + 1;
    // Reading order expressed as one number: with a stride of 4, row 1 and column 2 give 6.
    std::stable_sort(records.begin(), records.end(), [stride](const UIGridCellRect& a, const UIGridCellRect& b) {
      return static_cast<int64_t>(a.top) * stride + a.left < static_cast<int64_t>(b.top) * stride + b.left;
    });
  }
  size_t i = 0;
  size_t j = n;
  bool appended = false;
  if (m > 0) {
    // The alignment pairs entries without crossing, so the items need an order of their own before
    // it starts.
    sortItems();
    const float w = n > 0 ? static_cast<float>(static_cast<int64_t>(std::max(grid_.right, box.right)) -
                                               std::min(grid_.left, box.left))
                          : static_cast<float>(grid_.right - grid_.left);
    const float h = n > 0 ? static_cast<float>(static_cast<int64_t>(std::max(grid_.bottom, box.bottom)) -
                                               std::min(grid_.top, box.top))
                          : static_cast<float>(grid_.bottom - grid_.top);
    // The squared diagonal of the joint bounds sets the scale of the costs. For 4 by 3 it is 25:
    // dropping a live view costs 37.5, an empty item 25, and adding a record 12.5, while moving a
    // view by three columns costs 9.
    const float d = w * w + h * h;
    // While editing, the records are shifted by one cell for the distance only; the cells stored
    // later are the records' own.
    const int32_t shift = editing_ ? 1 : 0;
    const size_t stride = n + 1;
    // Entry a * stride + b holds the lowest cost of turning the first a items into the first b
    // records, and op the last step on the way there.
    std::vector<float> cost((m + 1) * stride, FLT_MAX);
    std::vector<uint8_t> op((m + 1) * stride, OP_None);
    cost[0] = 0.0f;
    for (size_t a = 0; a <= m; ++a) {
      for (size_t b = 0; b <= n; ++b) {
        if (a == 0 && b == 0) continue;
        float& best = cost[a * stride + b];
        uint8_t& how = op[a * stride + b];
        if (a >= 1 && cost[(a - 1) * stride + b] < FLT_MAX) {
          const float c = cost[(a - 1) * stride + b] + (items_[a - 1].view.expired() ? d : 1.5f * d);
          if (c < best) {
            best = c;
            how = OP_Delete;
          }
        }
        if (b >= 1 && cost[a * stride + b - 1] < FLT_MAX) {
          const float c = cost[a * stride + b - 1] + 0.5f * d;
          if (c < best) {
            best = c;
            how = OP_Insert;
          }
        }
        if (a >= 1 && b >= 1 && cost[(a - 1) * stride + b - 1] < FLT_MAX) {
          float ix, iy, rx, ry;
          centre(items_[a - 1].cell, &ix, &iy);
          centre(records[b - 1].offset(shift, shift), &rx, &ry);
          float c = (ix - rx) * (ix - rx) + (iy - ry) * (iy - ry);
          if (c < d) {
            // An empty item costs close to 0.8 d however near it is, so a live view nearby is the
            // better match, yet reusing it still beats the 1.5 d of deleting and inserting.
            if (items_[a - 1].view.expired()) c = 0.8f * d - 0.2f * (1.0f - c / d);
            const float total = cost[(a - 1) * stride + b - 1] + c;
            if (total < best) {
              best = total;
              how = OP_Match;
            }
          }
        }
      }
    }
    i = m;
    j = n;
    // Goes from the end to the start. Removals therefore hit positions whose lower neighbours are
    // still to be visited, and appended items land behind them.
    while (j > 0 && i > 0) {
      const uint8_t how = op[i * stride + j];
      if (how == OP_Delete) {
        --i;
        Item subject = items_[i];
        // If the delegate refuses, the item stays with its old cell.
        if (askPlacement(PK_Remove, nullptr, &subject, 1, true)) removeItem(static_cast<int32_t>(i), true);
      } else if (how == OP_Insert) {
        --j;
        if (items_.size() < MAX_NUMBER_OF_ITEMS) {
          Item empty;
          empty.cell = records[j];
          items_.push_back(empty);
          appended = true;
        }
      } else if (how == OP_Match) {
        --i;
        --j;
        items_[i].cell = records[j];
      } else {
        break;  // costs that overflowed leave no way back
      }
    }
    // The records ran out first, so the items left at the front have no counterpart and are
    // offered for removal.
    for (size_t k = i; k-- > 0;) {
      Item subject = items_[k];
      if (askPlacement(PK_Remove, nullptr, &subject, 1, true)) removeItem(static_cast<int32_t>(k), true);
    }
    // New items were pushed at the end and have to be brought into order.
    if (appended) sortItems();
  }
  // Records left without an item become empty blocks. With no items at the start the alignment was
  // skipped and j is still n, so this covers the whole list up to the maximum.
  for (size_t k = 0; k < j && items_.size() < MAX_NUMBER_OF_ITEMS; ++k) {
    Item empty;
    empty.cell = records[k];
    items_.push_back(empty);
  }
  fitGridToItems(editing_ ? 1 : 0, editing_);
  setNeedsLayout(false);
  resetInteraction(true);
}

void UIGrid::copyItems(ItemPlacementList& out) const {
  out.clear();
  out.reserve(items_.size());
  for (const Item& item : items_) out.push_back({item.view.lock(), item.cell.offset(-grid_.left, -grid_.top), 0});
}

// Replaces the whole placement, and only outside editing. Items without a live view are dropped,
// those named in the list get their new cell, and the others are offered for removal. grid_ is
// rebuilt on the way from the blocks that remain.
void UIGrid::setItemLayout(const ItemPlacementList& placements) {
  FATAL_ASSERT_MSG(!editing_, "!editing_");
  grid_ = UIGridCellRect::none();
  for (size_t i = 0; i < items_.size();) {
    std::shared_ptr<UIView> view = items_[i].view.lock();
    if (!view) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const ItemPlacement* entry = nullptr;
    for (const ItemPlacement& p : placements) {
      if (p.view == view) {
        entry = &p;
        break;
      }
    }
    if (entry) {
      FATAL_ASSERT_MSG(view->getParentView() == contentView_.get(), "i.view->getParentView() == contentView_.get()");
      items_[i].cell = entry->cell;
      grid_ = grid_.united(entry->cell);
      ++i;
      continue;
    }
    Item subject = items_[i];
    if (askPlacement(PK_Remove, nullptr, &subject, 1, true)) {
      const size_t count = items_.size();
      view->removeFromParent(true);
      // Outside editing, onSubviewRemoved empties the item but does not erase it. Index i thus
      // still names it, and the erase below hits the right entry.
      FATAL_ASSERT_MSG(items_[i].view.expired() && count == items_.size(), "it->view.expired() && n == items_.size()");
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    grid_ = grid_.united(items_[i].cell);
    ++i;
  }
  for (const ItemPlacement& p : placements) {
    // Children of the content view were handled in the loop above; adding them again would give a
    // view two items.
    if (p.view && p.view->getParentView() == contentView_.get()) continue;
    // Stored favorites may name more panes than the grid holds.
    if (items_.size() >= MAX_NUMBER_OF_ITEMS) break;
    Item item;
    if (p.view) {
      setItemView(item, p.view, p.cell);
      if (IUIGridItem* gridItem = dynamic_cast<IUIGridItem*>(p.view.get())) gridItem->setGridEditing(false);
    } else {
      item.cell = p.cell;
    }
    items_.push_back(item);
    grid_ = grid_.united(p.cell);
    if (p.view) contentView_->addSubview(p.view);
  }
  if (grid_.isEmpty()) {
    // Nothing placed: one empty cell rather than a grid without rows or columns.
    grid_ = {0, 0, 0, 0};
  }
  // The united blocks include their last column and row, while grid_ ends one past them: columns 0
  // to 2 give a right of 3.
  grid_.right += 1;
  grid_.bottom += 1;
  setNeedsLayout(false);
}
