/*
 * Keeps track of which views occupy which blocks of the grid, and handles adding, removing,
 * selecting, hit testing and dropping them. items_ stores a weak view reference and a block in
 * absolute coordinates, while callers pass and receive blocks relative to grid_'s left and top, so
 * offsets are applied on the way in and out. A drop runs from defaultDropHandler through
 * getCellAtPoint to addItem, where the placement delegate may refuse it. Item indexes are
 * positions in items_, so code that erases an item also has to correct gizmoItem_ and swapTarget_.
 */
#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/grid.h"

namespace {

// The cell under a view point with the current cell sizes, in absolute coordinates.
bool cellAt(float cw, float ch, const UIGridCellRect& grid, const UIPoint& p, int32_t* c, int32_t* r) {
  // Written as negated comparisons so that NaN sizes are refused along with zero and negative
  // ones.
  if (!(cw > 0.0f) || !(ch > 0.0f)) return false;
  // With cells 50 wide, x = 120 falls in column 2, which becomes absolute column 5 when grid.left
  // is 3.
  const float x = std::trunc(p.x / cw);
  const float y = std::trunc(p.y / ch);
  // Checked before the cast, because converting a float outside the int32_t range is undefined.
  // The outputs stay untouched on failure, and a cell that passes may still lie outside the grid,
  // so callers check the range themselves.
  if (!(std::fabs(x) < 1.0e6f) || !(std::fabs(y) < 1.0e6f)) return false;
  *c = static_cast<int32_t>(x) + grid.left;
  *r = static_cast<int32_t>(y) + grid.top;
  return true;
}

}  // namespace

// The item refers to the view weakly and does not keep it alive. A null view is accepted: the cast
// then gives null and isGridItem becomes false.
void UIGrid::setItemView(Item& item, const std::shared_ptr<UIView>& view, const UIGridCellRect& block) {
  item.view = view;
  item.cell = block;
  IUIGridItem* gridItem = dynamic_cast<IUIGridItem*>(view.get());
  item.isGridItem = gridItem != nullptr;
  if (gridItem) gridItem->setGridEditing(editing_);
}

// Without a delegate the caller's emptyAccepts is the answer, so each caller decides what happens
// by default.
bool UIGrid::askPlacement(uint32_t kind, const Item* subject, Item* items, uint32_t count, bool emptyAccepts) {
  if (!placementDelegate_) return emptyAccepts;
  return placementDelegate_(this, kind, subject, items, count);
}

// Places a view on a block given relative to the grid. An overlapped item whose view is gone is
// filled first and keeps its own cell; with no overlap a new item is appended; otherwise the
// delegate must agree to replace the overlapped items by one. Returns true as well when the view
// already sits in an overlapped item.
bool UIGrid::addItem(const std::shared_ptr<UIView>& view, const UIGridCellRect& block) {
  const UIGridCellRect a = block.offset(grid_.left, grid_.top);
  if (a.isEmpty()) return false;
  Item n;
  setItemView(n, view, block);
  int32_t overlapped[MAX_NUMBER_OF_ITEMS];
  const uint32_t found = findOverlappingItems(a, overlapped, MAX_NUMBER_OF_ITEMS, -1);
  // findOverlappingItems returns the full number of hits, which may exceed what it wrote, so the
  // count is cut to the array size.
  const uint32_t count = std::min<uint32_t>(found, MAX_NUMBER_OF_ITEMS);
  bool took = false;
  bool alreadyPlaced = false;
  for (uint32_t i = 0; i < count && !took; ++i) {
    Item& item = items_[static_cast<size_t>(overlapped[i])];
    std::shared_ptr<UIView> live = item.view.lock();
    if (live && live == view) {
      alreadyPlaced = true;
    } else if (!live) {
      // The delegate is shown the cell the view would really get, which is that of the empty item
      // and not the requested block.
      n.cell = item.cell;
      if (askPlacement(PK_Replace, &n, &item, 1, true)) {
        setItemView(item, view, item.cell);
        took = true;
      }
    }
  }
  int32_t selectIndex = -1;
  // The overlapped items would go and one would come, so the remainder must be below the maximum.
  if (!took && !alreadyPlaced && items_.size() - count < MAX_NUMBER_OF_ITEMS) {
    if (count == 0) {
      if (askPlacement(PK_Create, &n, nullptr, 0, true)) {
        // Stored cells are absolute, so the relative block gives way to its offset form.
        n.cell = a;
        items_.push_back(n);
        took = true;
      }
    } else if (placementDelegate_) {
      // Live views are replaced only if a delegate exists and agrees; there is no default yes
      // here. The delegate works on copies of the overlapped items.
      std::vector<Item> offered;
      offered.reserve(count);
      for (uint32_t i = 0; i < count; ++i) offered.push_back(items_[static_cast<size_t>(overlapped[i])]);
      if (placementDelegate_(this, PK_Replace, &n, offered.data(), count)) {
        bool selectedRemoved = false;
        UIGridCellRect merged = UIGridCellRect::none();
        // Runs from the highest index down, so each removal leaves the remaining, lower indexes
        // valid. With hits 1 and 4, removing 4 first keeps 1 in place.
        for (uint32_t i = count; i-- > 0;) {
          FATAL_ASSERT_MSG(i == count - 1 || overlapped[i] < overlapped[i + 1], "i == n - 1 || indices[i] < indices[i + 1]");
          const UIGridCellRect removed = items_[static_cast<size_t>(overlapped[i])].cell;
          // Must be read before removeItem, which clears the selection along with the erased
          // block.
          if (!selected_.cell.isEmpty() && removed == selected_.cell) selectedRemoved = true;
          merged = merged.united(removed);
          removeItem(overlapped[i], true);
        }
        n.cell = merged;
        items_.push_back(n);
        took = true;
        // The replacing item takes over the selection; being the last one pushed, it has the
        // highest index.
        if (selectedRemoved) selectIndex = static_cast<int32_t>(items_.size()) - 1;
      }
    }
  }
  if (!took) return alreadyPlaced;
  contentView_->addSubview(view);
  if (selectIndex >= 0) {
    selectItem(selectIndex, false);
  } else if (std::shared_ptr<UIView> selectedView = selected_.view.lock()) {
    // Raised again after addSubview, so the selected view stays above the one just added.
    selectedView->bringToFront();
  }
  setNeedsLayout(false);
  resetInteraction(true);
  return true;
}

void UIGrid::addSubview(std::shared_ptr<UIView> view) {
  UIGridCellRect free;
  // findFreeCell answers in absolute coordinates and addItem expects relative ones, hence the
  // negative offset in the next call.
  findFreeCell(&free, false, {-1.0f, -1.0f});
  addItem(view, free.offset(-grid_.left, -grid_.top));
  target_ = UIGridCellRect::none();
}

bool UIGrid::removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) {
  FATAL_ASSERT_MSG(view->getParentView() != contentView_.get(), "subView->getParentView() != contentView_.get()");
  return UIView::removeSubview(view, releaseResources);
}

// Takes an item's view out of the content view and, with erase, the item out of items_; without
// erase the block stays behind. Indexes out of range are ignored.
void UIGrid::removeItem(int32_t index, bool erase) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return;
  const size_t s = items_.size();
  // A copy, because the view and cell are still needed after the entry has been erased.
  const Item keep = items_[static_cast<size_t>(index)];
  std::shared_ptr<UIView> view = keep.view.lock();
  // Done while the index still names this item; after the erase it would name its successor.
  if (index == gizmoItem_) resetInteraction(true);
  if (erase) {
    items_.erase(items_.begin() + index);
    // Items behind the erased one move down by one: erasing 2 turns a gizmoItem_ of 5 into 4.
    if (gizmoItem_ > index) --gizmoItem_;
    if (swapTarget_ > index) --swapTarget_;
    // An erased block no longer names an item: the selection must not outlive it.
    if (!selected_.cell.isEmpty() && keep.cell == selected_.cell) {
      selected_ = Item{};
      selected_.cell = UIGridCellRect::none();
    }
  }
  if (view) {
    FATAL_ASSERT_MSG(view->getParentView() == contentView_.get(), "keep->getParentView() == contentView_.get()");
    view->removeFromParent(true);
  }
  FATAL_ASSERT_MSG(items_.size() >= s - 1, "items_.size() >= s - 1");
}

// Prefers the first item without a live view, then the first uncovered cell row by row. The result
// is absolute, and none if nothing is free or only empty items were asked for.
void UIGrid::findFreeCell(UIGridCellRect* out, bool onlyEmptyItems, const UIPoint&) const {
  *out = UIGridCellRect::none();
  for (const Item& item : items_) {
    if (item.view.expired()) {
      *out = item.cell;
      return;
    }
  }
  if (onlyEmptyItems) return;
  // grid_ excludes its right and bottom, whereas item blocks include theirs: {c, r, c, r} is a
  // single cell.
  for (int32_t r = grid_.top; r < grid_.bottom; ++r) {
    for (int32_t c = grid_.left; c < grid_.right; ++c) {
      if (itemIndexAtCell(c, r) < 0) {
        *out = {c, r, c, r};
        return;
      }
    }
  }
}

// Tries the item under the point, then the block covering the cell there, then the bare cell, and
// returns it relative to the grid. A point outside the grid gives none.
void UIGrid::getCellAtPoint(UIGridCellRect* out, const UIPoint& viewPoint) const {
  *out = UIGridCellRect::none();
  const int32_t index = getItemIndexAtPoint(viewPoint);
  if (index >= 0) {
    *out = items_[static_cast<size_t>(index)].cell.offset(-grid_.left, -grid_.top);
    return;
  }
  int32_t c = 0;
  int32_t r = 0;
  if (!cellAt(cellWidth_.current(), cellHeight_.current(), grid_, viewPoint, &c, &r)) return;
  // Outside editing the first lookup tests the views themselves, so a point inside a block but
  // beside its view is resolved here.
  const int32_t covering = itemIndexAtCell(c, r);
  if (covering >= 0) {
    *out = items_[static_cast<size_t>(covering)].cell.offset(-grid_.left, -grid_.top);
  } else if (c >= grid_.left && c < grid_.right && r >= grid_.top && r < grid_.bottom) {
    *out = UIGridCellRect{c, r, c, r}.offset(-grid_.left, -grid_.top);
  }
}

// While editing or dragging, the cell arithmetic decides, so empty items can be hit too. Otherwise
// the views are tested in window coordinates, the selected one first because selectItem brings it
// to the front.
int32_t UIGrid::getItemIndexAtPoint(const UIPoint& p) const {
  if (editing_ || dragAndDropActive_) {
    int32_t c = 0;
    int32_t r = 0;
    if (!cellAt(cellWidth_.current(), cellHeight_.current(), grid_, p, &c, &r)) return -1;
    return itemIndexAtCell(c, r);
  }
  UIPoint w;
  convertToWindow(&w, p);
  // selected_ is a copy of an item and carries no index, so the index is looked up by view.
  const auto firstShowing = [this](const UIView* view) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].view.lock().get() == view) return static_cast<int32_t>(i);
    }
    return -1;
  };
  if (std::shared_ptr<UIView> selected = selected_.view.lock(); selected && selected->containsWindowPoint(w)) {
    const int32_t index = firstShowing(selected.get());
    if (index >= 0) return index;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    std::shared_ptr<UIView> view = items_[i].view.lock();
    if (view && view->containsWindowPoint(w)) return static_cast<int32_t>(i);
  }
  return -1;
}

// The returned pointer holds no reference; it stays valid only while something else owns the view.
UIView* UIGrid::getItemViewAtPoint(const UIPoint& viewPoint) const {
  const int32_t index = getItemIndexAtPoint(viewPoint);
  return index >= 0 ? items_[static_cast<size_t>(index)].view.lock().get() : nullptr;
}

UIView* UIGrid::getSelectedItemView() const {
  return selected_.cell.isEmpty() ? nullptr : selected_.view.lock().get();
}

void UIGrid::getCellRectOfView(UIGridCellRect* out, const UIView* view) const {
  *out = UIGridCellRect::none();
  for (const Item& item : items_) {
    if (view && item.view.lock().get() == view) {
      *out = item.cell.offset(-grid_.left, -grid_.top);
      return;
    }
  }
}

// An invalid index, or an item without a live view, clears the selection; callers use -1 for that.
// False means that the selection delegate refused.
bool UIGrid::selectItem(int32_t index, bool force) {
  const bool valid = index >= 0 && static_cast<size_t>(index) < items_.size();
  // Items are compared by cell, since indexes shift when others are erased.
  if (valid && items_[static_cast<size_t>(index)].cell == selected_.cell) return true;
  if (selectionSize_ <= 0.0f) return true;
  std::shared_ptr<UIView> view = valid ? items_[static_cast<size_t>(index)].view.lock() : nullptr;
  // The delegate is asked even when force is set; force merely overrides a refusal.
  if (selectionDelegate_ && !selectionDelegate_(this, &currentPoint_, view ? &view : nullptr) && !force) return false;
  if (view) {
    selected_ = items_[static_cast<size_t>(index)];
    view->bringToFront();
  } else {
    selected_ = Item{};
    selected_.cell = UIGridCellRect::none();
  }
  setNeedsLayout(false);
  return true;
}

// A null view deselects, while a view the grid does not hold gives false and leaves the selection
// alone.
bool UIGrid::setSelectedItem(UIView* view) {
  if (!view) return selectItem(-1, false);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].view.lock().get() == view) return selectItem(static_cast<int32_t>(i), false);
  }
  return false;
}

bool UIGrid::isItemSelected(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < items_.size() && items_[static_cast<size_t>(index)].cell == selected_.cell;
}

int32_t UIGrid::itemIndexAtCell(int32_t c, int32_t r) const {
  if (c < grid_.left || c >= grid_.right || r < grid_.top || r >= grid_.bottom) return -1;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].cell.containsCell(c, r)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Writes ascending indexes up to capacity but counts every hit, so callers can tell when the array
// was too short. An excluded value of -1 skips nothing.
uint32_t UIGrid::findOverlappingItems(const UIGridCellRect& block, int32_t* indexes, uint32_t capacity,
                                      int32_t excluded) const {
  uint32_t count = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (static_cast<int32_t>(i) == excluded || !items_[i].cell.intersects(block)) continue;
    if (count < capacity) indexes[count] = static_cast<int32_t>(i);
    ++count;
  }
  return count;
}

void UIGrid::removeItemsOfView(UIView* view, bool erase) {
  for (size_t i = 0; i < items_.size();) {
    // The null test matters: an expired item also locks to null and would otherwise match a null
    // view.
    if (!view || items_[i].view.lock().get() != view) {
      ++i;
      continue;
    }
    if (!selected_.cell.isEmpty() && items_[i].cell == selected_.cell) selectItem(-1, false);
    if (erase) {
      // A grab or swap arrow of the erased item ends; later indexes move down with their items.
      const int32_t index = static_cast<int32_t>(i);
      if (gizmoItem_ == index) resetInteraction(true);
      if (swapTarget_ == index) clearSwapTarget();
      // i is not advanced after an erase, because the next item has moved into its place.
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      if (gizmoItem_ > index) --gizmoItem_;
      if (swapTarget_ > index) --swapTarget_;
      continue;
    }
    // Without erase the block remains as an empty item, which addItem can fill later.
    items_[i].view.reset();
    items_[i].isGridItem = false;
    ++i;
  }
  setNeedsLayout(false);
}

void UIGrid::onSubviewRemoved(UIView* view) {
  // While editing, the item goes with its view; otherwise its block stays in the layout.
  removeItemsOfView(view, editing_);
  if (viewRemovedCallback_) viewRemovedCallback_(this, view);
}

bool UIGrid::onDragAndDrop(const UIInputEvent* form) {
  if (!dropEnabled_) return false;
  const bool inside = containsWindowPoint(form->dragAndDrop.position) &&
                      dynamic_cast<GridDropData*>(form->dragAndDrop.data) != nullptr;
  // Called for positions outside the grid too, so that a target marked earlier is cleared.
  handleDrop(form, inside);
  return inside;
}

// Entering switches the drop mode on, and moving over the grid only updates target_. Other phases
// inside the grid switch the mode off, as does the end of the drag wherever it happens.
void UIGrid::handleDrop(const UIInputEvent* form, bool inside) {
  const uint32_t phase = form->dragAndDrop.phase;
  if (inside && phase == DDP_Over) {
    if (dragAndDropActive_) {
      target_ = UIGridCellRect::none();
      UIPoint p;
      convertFromWindow(&p, form->dragAndDrop.position);
      int32_t c = 0;
      int32_t r = 0;
      // Free cells are targets only while editing; otherwise an item has to cover the cell.
      if (cellAt(cellWidth_.current(), cellHeight_.current(), grid_, p, &c, &r) && c >= grid_.left && c < grid_.right &&
          r >= grid_.top && r < grid_.bottom && (editing_ || itemIndexAtCell(c, r) >= 0)) {
        target_ = {c, r, c, r};
      }
    }
    setNeedsDisplay(false);
    return;
  }
  if (inside) {
    dragAndDropActive_ = phase == DDP_Enter;
    setNeedsLayout(false);
  }
  if (phase == DDP_Ended) {
    dragAndDropActive_ = false;
    setNeedsLayout(false);
  }
  target_ = UIGridCellRect::none();
  setNeedsDisplay(false);
}

bool UIGrid::defaultDropHandler(UIDragAndDropData* data) {
  GridDropData* drop = data ? dynamic_cast<GridDropData*>(data->payload.get()) : nullptr;
  if (!drop) return false;
  UIPoint p;
  convertFromWindow(&p, data->position);
  UIGridCellRect block;
  getCellAtPoint(&block, p);
  if (block.isEmpty()) return false;
  // The answer is the placement's: a refused drop is not reported as taken.
  return addItem(drop->view, block);
}
