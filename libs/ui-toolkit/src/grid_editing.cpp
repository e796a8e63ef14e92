/*
 * Turns pointer and key input on the grid into changes of item blocks: adding, moving, resizing,
 * swapping and removing. A press fixes gizmoItem_ and moveMode_, each drag step derives target_
 * and dragState_ from the press point and the current point, and the release commits or drops the
 * result. In edit mode a drag moves, resizes or removes; outside it a drag can swap two items and
 * a tap selects one. Item cells include both their edges, while the right and bottom of grid_ are
 * exclusive. A resize that runs into neighbours pushes them away, and columns or rows left empty
 * by a shrink or removal are collapsed.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/grid.h"
#include "ui/grid_gizmo.h"
#include "ui/grid_gizmo_arrow.h"
#include "ui/grid_gizmo_handle.h"
#include "ui/label.h"

namespace {

constexpr float kTapAddDistance = 10.0f;
constexpr float kTapAddInset = 4.0f;
// Added to the contact size when a tap on an item is told from a drag. With the mouse's contact
// size of 0, a release less than 30 from the press still counts as a tap.
constexpr float kTapSlack = 30.0f;

UIPoint localPoint(const UIView* view, const UIInputEvent* form) {
  UIPoint p;
  view->convertFromWindow(&p, {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)});
  return p;
}

float squaredDistance(const UIPoint& a, const UIPoint& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// Does nothing if the mode is unchanged. Entering edit mode drops the selection, while leaving it
// marks the grid ready for interaction again.
void UIGrid::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  if (!editing) {
    interactionReady_ = true;
  } else {
    selectItem(-1, false);
  }
  target_ = UIGridCellRect::none();
  rebaseGrid();
  resetInteraction(true);
  // Has to follow resetInteraction, which hides the gizmo in both modes.
  gizmo_->setHidden(!editing);
  for (const Item& item : items_) {
    std::shared_ptr<UIView> view = item.view.lock();
    // Items hold their views weakly, so an empty pane or a destroyed view is skipped here.
    if (!view) continue;
    if (IUIGridItem* gridItem = dynamic_cast<IUIGridItem*>(view.get())) gridItem->setGridEditing(editing);
  }
  setNeedsLayout(false);
}

// The result tells whether the grid takes the press. A press that hits no item clears the
// selection and is taken only in edit mode.
bool UIGrid::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  const bool inside = isTouchInside(*form, &local, 0) && interactionReady_;
  if (!items_.empty()) {
    if (!inside) return false;
    pointerActive_ = true;
    beginPress(local);
  } else if (inside) {
    // Recorded so that a tap on a free cell of an empty grid can add an item.
    pressPoint_ = currentPoint_ = local;
  }
  if (inside && gizmoItem_ < 0) {
    const bool result = editing_ && interactionReady_;
    selectItem(-1, false);
    // Passing false keeps pressPoint_, which endPress needs to recognise a tap on a free cell.
    resetInteraction(false);
    setNeedsDisplay(false);
    return result;
  }
  return inside;
}

void UIGrid::onPointerDrag(const UIInputEvent* form) {
  if (!interactionReady_ || !pointerActive_) return;
  dragTo(localPoint(this, form));
  setNeedsDisplay(false);
}

void UIGrid::onPointerUp(const UIInputEvent* form) {
  // The mouse reports no contact size.
  endPress(localPoint(this, form), 0.0f);
  setNeedsDisplay(false);
  // Cleared after endPress, because the dragTo call in there hands this flag to the gizmo as its
  // pressed state.
  pointerActive_ = false;
}

void UIGrid::onPointerCancel(const UIInputEvent* form, uint32_t) {
  if (form && form->type == UET_PointerHover) return;
  resetInteraction(true);
  pointerActive_ = false;
  setNeedsDisplay(false);
}

// Delete and Backspace act on the item that stayed grabbed after the pointer was released, hence
// the test that no press is active. The key counts as handled even if the removal is refused, and
// the grab ends either way.
bool UIGrid::onKeyDown(const UIInputEvent* form) {
  if (!editing_ || !interactionReady_ || pointerActive_ || gizmoItem_ < 0) return false;
  if (form->key.keyCode != UIK_Delete && form->key.keyCode != UIK_Backspace) return false;
  if (targetInsideGrid()) removeGrabbedItem();
  resetInteraction(true);
  setNeedsDisplay(false);
  return true;
}

bool UIGrid::onPointerHover(const UIInputEvent* form) {
  if (!interactionReady_ || pointerActive_ || !editing_) return false;
  target_ = UIGridCellRect::none();
  UIPoint local;
  // The gizmo is asked first. If it claims the point, the pointer is over the grabbed block and no
  // free cell is marked.
  if (!isTouchInside(*form, &local, 0) || gizmo_->hoverAt(local, static_cast<int32_t>(items_.size()))) return false;
  const float cw = cellWidth_.current();
  const float ch = cellHeight_.current();
  if (cw > 0.0f && ch > 0.0f) {
    const int32_t c = static_cast<int32_t>(local.x / cw) + grid_.left;
    const int32_t r = static_cast<int32_t>(local.y / ch) + grid_.top;
    const UIGridCellRect cell{c, r, c, r};
    // One slot is enough, since only the returned number of overlaps matters.
    int32_t any = 0;
    if (c >= grid_.left && c < grid_.right && r >= grid_.top && r < grid_.bottom &&
        findOverlappingItems(cell, &any, 1, -1) == 0) {
      target_ = cell;
    }
  }
  setNeedsDisplay(false);
  return true;
}

// Outside edit mode the whole item starts a move, provided there is a second item to swap with. In
// edit mode only the inner rectangle does, and the border around it starts a resize.
void UIGrid::beginPress(const UIPoint& p) {
  pressPoint_ = p;
  gizmoItem_ = getItemIndexAtPoint(p);
  moveMode_ = false;
  setDragState(DS_None);
  if (gizmoItem_ >= 0) {
    // Recomputes gizmoInnerRect_ for the newly hit item, so it has to run before the move test
    // reads it.
    updateGizmoFrame();
    const UIRect& in = gizmoInnerRect_;
    moveMode_ = (p.x >= in.left && p.x <= in.right && p.y >= in.top && p.y <= in.bottom) ||
                (!editing_ && items_.size() > 1);
    if (editing_) becomeFirstResponder();
  }
  dragTo(p);
  if (swapTarget_ != -1) clearSwapTarget();
}

// Recomputes target_ and dragState_ from scratch on each call, always relative to the press point
// and the item's stored block. The block itself stays untouched until endPress.
void UIGrid::dragTo(const UIPoint& p) {
  currentPoint_ = p;
  const float cw = cellWidth_.current();
  const float ch = cellHeight_.current();
  if (gizmoItem_ >= 0 && cw > 0.0f && ch > 0.0f) {
    // Clamped before the cast because converting a float outside the int range is undefined. The
    // cast cuts toward zero, so a point up to one cell left of or above the grid still yields the
    // first column or row.
    const auto cell = [&](const UIPoint& q, int32_t* c, int32_t* r) {
      *c = static_cast<int32_t>(std::clamp(q.x / cw, -1.0e6f, 1.0e6f)) + grid_.left;
      *r = static_cast<int32_t>(std::clamp(q.y / ch, -1.0e6f, 1.0e6f)) + grid_.top;
    };
    int32_t pc = 0, pr = 0, cc = 0, cr = 0;
    cell(pressPoint_, &pc, &pr);
    cell(p, &cc, &cr);
    setDragState(DS_None);
    const UIGridCellRect b = items_[static_cast<size_t>(gizmoItem_)].cell;
    if (!moveMode_) {
      if (editing_) {
        if (!b.containsCell(cc, cr)) {
          // Outside the block the target grows to span the press cell, the pointer cell and the
          // old block. Columns 2..3 pressed at 3 and dragged to 5 become 2..5.
          target_ = UIGridCellRect{std::min(pc, cc), std::min(pr, cr), std::max(pc, cc), std::max(pr, cr)}.united(b);
        } else {
          target_ = b;
          // Inside the block the edge behind the movement follows the pointer, which shrinks the
          // block. Columns 2..5 pressed at 2 and dragged to 3 become 3..5; pressed at 5 and
          // dragged to 4 they become 2..4.
          if (cc > pc) target_.left = cc;
          if (cc < pc) target_.right = cc;
          if (cr > pr) target_.top = cr;
          if (cr < pr) target_.bottom = cr;
        }
        setDragState(DS_Resize);
      }
    } else {
      target_ = b.offset(cc - pc, cr - pr);
      // The signs of p.x and p.y are tested apart from the cells, since truncation puts a point at
      // -0.5 cells into the first column.
      const bool over = p.x >= 0.0f && cc < grid_.right && p.y >= 0.0f && cr < grid_.bottom;
      if (over && !editing_) {
        const int32_t index = getItemIndexAtPoint(p);
        if (index == gizmoItem_) {
          setSwapTarget(-1);
        } else {
          // A swap leaves dragState_ at DS_None, so endPress recognises it by swapTarget_ instead.
          setSwapTarget(index);
          target_ = index >= 0 ? items_[static_cast<size_t>(index)].cell : UIGridCellRect::none();
        }
      } else if (over) {
        int32_t any = 0;
        // The grabbed item is left out of the search, so a move may overlap its own old block.
        // Over other items the state stays DS_None and a release commits nothing.
        setDragState(findOverlappingItems(target_, &any, 1, gizmoItem_) == 0 ? DS_Move : DS_None);
      } else if (editing_) {
        setDragState(DS_Remove);
        target_ = UIGridCellRect::none();
      }
    }
    setNeedsDisplay(false);
  }
  UIRect r = UIRect::none();
  // Without a target the gizmo gets an empty rectangle and leaves its handle where it is.
  if (!target_.isEmpty()) cellToViewRect(&r, target_, 0.0f, true);
  gizmo_->updateFeedback(&currentPoint_, pointerActive_, dragState_, &r);
}

// The comparisons differ because target_ includes its last column and row while grid_ excludes
// them: in a grid from 0 to 4 the last valid column is 3.
bool UIGrid::targetInsideGrid() const {
  return !(target_.left < grid_.left || target_.right >= grid_.right || target_.top < grid_.top ||
           target_.bottom >= grid_.bottom);
}

// Requires a valid gizmoItem_, which the caller has to check. The delegate is given a copy of the
// item and can refuse.
void UIGrid::removeGrabbedItem() {
  Item subject = items_[static_cast<size_t>(gizmoItem_)];
  // Without a delegate nothing is removed.
  if (!askPlacement(PK_Remove, nullptr, &subject, 1, false)) return;
  removeItem(gizmoItem_, true);
  gizmoItem_ = -1;
  setNeedsLayout(false);
}

void UIGrid::endPress(const UIPoint& p, float contactSize) {
  // Brings target_ and dragState_ up to the release point before they are evaluated.
  dragTo(p);
  if (!gizmo_->isHidden()) gizmo_->hideFeedback();
  const float cw = cellWidth_.target();
  const float ch = cellHeight_.target();
  if (gizmoItem_ < 0) {
    // A tap on a free cell adds an empty pane; a press that was never recorded adds nothing.
    const bool pressed = pressPoint_.x != FLT_MAX && currentPoint_.x != FLT_MAX;
    if (pressed && squaredDistance(currentPoint_, pressPoint_) < kTapAddDistance * kTapAddDistance && cw > 0.0f &&
        ch > 0.0f && currentPoint_.x >= 0.0f && currentPoint_.y >= 0.0f) {
      const int32_t c = static_cast<int32_t>(currentPoint_.x / cw) + grid_.left;
      const int32_t r = static_cast<int32_t>(currentPoint_.y / ch) + grid_.top;
      Item n;
      n.cell = {c, r, c, r};
      UIRect cellRect;
      // The inset keeps a tap close to the border between two cells from adding anything.
      cellToViewRect(&cellRect, n.cell, kTapAddInset, true);
      int32_t any = 0;
      // The delegate is asked last, so it sees only requests that fit the grid, hit a free cell
      // and stay below the item limit.
      if (c >= grid_.left && c < grid_.right && r >= grid_.top && r < grid_.bottom && currentPoint_.x >= cellRect.left &&
          currentPoint_.x <= cellRect.right && currentPoint_.y >= cellRect.top && currentPoint_.y <= cellRect.bottom &&
          findOverlappingItems(n.cell, &any, 1, -1) == 0 && items_.size() < MAX_NUMBER_OF_ITEMS &&
          askPlacement(PK_Create, &n, nullptr, 0, true)) {
        items_.push_back(n);
        setNeedsLayout(false);
      }
    }
  } else if (targetInsideGrid()) {
    // Kept as a copy, since the item may be removed or given a new block below while its old
    // extent is still needed.
    const UIGridCellRect b0 = items_[static_cast<size_t>(gizmoItem_)].cell;
    if (dragState_ == DS_Remove) {
      Item subject = items_[static_cast<size_t>(gizmoItem_)];
      if (askPlacement(PK_Remove, nullptr, &subject, 1, false)) {
        removeItem(gizmoItem_, editing_);
        gizmoItem_ = -1;
        if (editing_) {
          collapseEmptyColumns(b0.left - grid_.left, b0.right - b0.left + 1);
          collapseEmptyRows(b0.top - grid_.top, b0.bottom - b0.top + 1);
        }
        setNeedsLayout(false);
      }
      resetInteraction(true);
    } else if ((dragState_ == DS_Move || dragState_ == DS_Resize) && !(target_ == b0)) {
      int32_t any = 0;
      const uint32_t n = findOverlappingItems(target_, &any, 1, gizmoItem_);
      const int32_t w0 = b0.right - b0.left, w1 = target_.right - target_.left;
      const int32_t h0 = b0.bottom - b0.top, h1 = target_.bottom - target_.top;
      // The push functions take the band relative to the grid origin and add the origin back
      // themselves.
      const UIGridCellRect band = target_.offset(-grid_.left, -grid_.top);
      Item& item = items_[static_cast<size_t>(gizmoItem_)];
      bool committed = false;
      if (dragState_ == DS_Resize) {
        // Neighbours are pushed only if the grown block really hits one; otherwise it just takes
        // the free cells.
        if (n > 0) {
          if (w1 > w0) {
            if (target_.left < b0.left) {
              // Growing from columns 4..5 to 2..5 gives w0 = 1 and w1 = 3, so items ending at
              // column 3 or before are pushed by -2. The line lies just outside the old block, so
              // the grabbed item is never pushed itself.
              pushColumns(b0.left - grid_.left - 1, w0 - w1, &band);
            } else {
              pushColumns(b0.right - grid_.left + 1, w1 - w0, &band);
            }
          }
          if (h1 > h0) {
            if (target_.top < b0.top) {
              pushRows(b0.top - grid_.top - 1, h0 - h1, &band);
            } else {
              pushRows(b0.bottom - grid_.top + 1, h1 - h0, &band);
            }
          }
        }
        item.cell = target_;
        committed = true;
      } else if (n == 0) {
        item.cell = target_;
        committed = true;
      }
      // A move keeps the size, so only a shrinking resize gets here. Shrinking columns 2..5 to
      // 2..4 checks column 5 with count 1; shrinking to 3..5 checks column 2 with count -1.
      if (w1 < w0) {
        if (target_.left == b0.left) {
          collapseEmptyColumns(target_.right - grid_.left + 1, w0 - w1);
        } else {
          collapseEmptyColumns(target_.left - grid_.left - 1, w1 - w0);
        }
      }
      if (h1 < h0) {
        if (target_.top == b0.top) {
          collapseEmptyRows(target_.bottom - grid_.top + 1, h0 - h1);
        } else {
          collapseEmptyRows(target_.top - grid_.top - 1, h1 - h0);
        }
      }
      if (committed) {
        setNeedsLayout(false);
      } else {
        resetInteraction(true);
      }
    } else if (editing_) {
      updateGizmoFrame();
    } else {
      const int32_t index = getItemIndexAtPoint(p);
      // Copied because the swap overwrites the stored cell, which is needed afterwards for the
      // other item and the selection.
      const Item grabbed = items_[static_cast<size_t>(gizmoItem_)];
      // An empty pane cannot be dragged onto another item, but it can be the target of a swap.
      if (index >= 0 && index != gizmoItem_ && !grabbed.view.expired() && swapTarget_ >= 0) {
        Item other = items_[static_cast<size_t>(index)];
        Item subject = grabbed;
        if (askPlacement(PK_Swap, &subject, &other, 1, true)) {
          if (!isFirstResponder()) becomeFirstResponder();
          // Only the cells are exchanged. Both items keep their index, so gizmoItem_ and index
          // stay valid.
          items_[static_cast<size_t>(gizmoItem_)].cell = other.cell;
          items_[static_cast<size_t>(index)].cell = grabbed.cell;
          if (!selected_.cell.isEmpty() && selected_.cell == other.cell) {
            // The other item was selected. The selection is emptied first and then given to the
            // dragged item, which now occupies that block.
            selected_ = Item{};
            selected_.cell = UIGridCellRect::none();
            selectItem(gizmoItem_, false);
          } else if (!selected_.cell.isEmpty() && selected_.cell == grabbed.cell) {
            // The selection follows the dragged item; a third selected item keeps its block.
            selected_.cell = other.cell;
          }
          setNeedsLayout(false);
          setSwapTarget(-1);
        }
        resetInteraction(true);
      } else if (index == gizmoItem_ &&
                 squaredDistance(pressPoint_, currentPoint_) < (contactSize + kTapSlack) * (contactSize + kTapSlack)) {
        if (!isItemSelected(index) && !selectItem(index, false)) resetInteraction(true);
      }
      updateGizmoFrame();
    }
  }
  setDragState(DS_None);
  target_ = UIGridCellRect::none();
}

// Turns the gizmo back from arrow to handle and leaves it hidden. Unlike setSwapTarget(-1), it
// does this even if no swap target was set.
void UIGrid::clearSwapTarget() {
  swapTarget_ = -1;
  gizmo_->setHidden(true);
  gizmo_->setEnabled(false);
  gizmo_->getHandle()->setHidden(false);
  gizmo_->getArrow()->setHidden(true);
}

// Drops the grab, target and drag state. With resign the press point and keyboard focus go too;
// without it the press can still end as a tap on a free cell.
void UIGrid::resetInteraction(bool resign) {
  gizmoInnerRect_.left = gizmoInnerRect_.right = 0.0f;
  gizmoItem_ = -1;
  if (swapTarget_ != -1) clearSwapTarget();
  pointerActive_ = false;
  target_ = UIGridCellRect::none();
  setDragState(DS_None);
  gizmo_->setHidden(true);
  if (resign) {
    // The interaction is over: the rest of an interrupted gesture is no tap.
    pressPoint_ = {FLT_MAX, FLT_MAX};
    resignFirstResponder();
  }
}

void UIGrid::updateGizmoFrame() {
  if (!items_.empty() && gizmoItem_ >= 0 && static_cast<size_t>(gizmoItem_) < items_.size() && editing_) {
    UIRect f;
    cellToViewRect(&f, items_[static_cast<size_t>(gizmoItem_)].cell, 0.0f, true);
    // Small blocks use a third of their size as margin so that a move zone remains. With a margin
    // of 20, a block 30 wide gets 9.9 on each side, which leaves 10.2 for moving.
    const float mx = f.width() > 3.0f * gizmoMargin_ ? gizmoMargin_ : 0.33f * f.width();
    const float my = f.height() > 3.0f * gizmoMargin_ ? gizmoMargin_ : 0.33f * f.height();
    gizmoInnerRect_ = {f.left + mx, f.top + my, f.right - mx, f.bottom - my};
    gizmo_->setHidden(false);
    // Frames and size have to be set before applyRestingLook, which derives the handle's size and
    // look from them.
    gizmo_->setFrames(f, gizmoInnerRect_);
    gizmo_->setPosition({f.left, f.top});
    gizmo_->setSize(f.size());
    gizmo_->setEnabled(true);
    gizmo_->applyRestingLook();
    return;
  }
  gizmoInnerRect_.left = gizmoInnerRect_.right = 0.0f;
  gizmo_->setHidden(true);
}

void UIGrid::setSwapTarget(int32_t index) {
  if (index == swapTarget_) return;
  swapTarget_ = index;
  gizmo_->setHidden(index < 0);
  if (gizmoItem_ >= 0 && index >= 0 && static_cast<size_t>(index) < items_.size()) {
    gizmo_->setEnabled(true);
    gizmo_->getHandle()->setHidden(true);
    const std::shared_ptr<UIGridGizmoArrow>& arrow = gizmo_->getArrow();
    arrow->setHidden(false);
    const UIPoint& at = *gizmo_->getPosition();
    // The arrow is a child of the gizmo. Offsetting it by the negative gizmo position lays it over
    // the whole grid, so its ends can be given in grid coordinates.
    arrow->setPosition({-at.x, -at.y});
    arrow->setSize(*getSize());
    UIRect from, to;
    cellToViewRect(&from, items_[static_cast<size_t>(gizmoItem_)].cell, 0.0f, true);
    cellToViewRect(&to, items_[static_cast<size_t>(index)].cell, 0.0f, true);
    arrow->setEnds(from, to);
    return;
  }
  gizmo_->setEnabled(false);
  gizmo_->getHandle()->setHidden(false);
  gizmo_->getArrow()->setHidden(true);
}

void UIGrid::setDragState(uint32_t state) {
  // The label's colour changes only on entering or leaving DS_Remove, which spares the style
  // lookup on other drag steps.
  if (state != dragState_ && (state == DS_Remove || dragState_ == DS_Remove)) {
    UIColor c;
    UIStyle::color(&c, state == DS_Remove ? 22 : 18);
    removeLabel_->setBackgroundColor(c);
  }
  dragState_ = state;
}

uint32_t UIGrid::itemsBeyondLine(int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const {
  return beyondLine(true, indexes, capacity, line, direction);
}

uint32_t UIGrid::rowsBeyondLine(int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const {
  return beyondLine(false, indexes, capacity, line, direction);
}

uint32_t UIGrid::beyondLine(bool columns, int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const {
  const auto lo = [columns](const UIGridCellRect& c) { return columns ? c.left : c.top; };
  const auto hi = [columns](const UIGridCellRect& c) { return columns ? c.right : c.bottom; };
  std::vector<int32_t> found;
  for (size_t i = 0; i < items_.size(); ++i) {
    const UIGridCellRect& c = items_[i].cell;
    if (direction == 0 ? lo(c) >= line : hi(c) <= line) found.push_back(static_cast<int32_t>(i));
  }
  std::stable_sort(found.begin(), found.end(), [&](int32_t a, int32_t b) {
    const UIGridCellRect& x = items_[static_cast<size_t>(a)].cell;
    const UIGridCellRect& y = items_[static_cast<size_t>(b)].cell;
    return direction == 0 ? lo(x) < lo(y) : hi(x) > hi(y);
  });
  const uint32_t n = static_cast<uint32_t>(found.size());
  for (uint32_t i = 0; i < std::min(n, capacity); ++i) indexes[i] = found[i];
  return n;
}

void UIGrid::pushColumns(int32_t line, int32_t count, const UIGridCellRect* band) { pushLine(true, line, count, band); }

void UIGrid::pushRows(int32_t line, int32_t count, const UIGridCellRect* band) { pushLine(false, line, count, band); }

// Items beyond the line move away from it by the span pushed into them; empty columns (or rows)
// inside the span take up part of the push, and the pressure a moved item passes on is kept per
// cross row (or column).
void UIGrid::pushLine(bool columns, int32_t line, int32_t count, const UIGridCellRect* band) {
  if (count == 0) return;
  // Along is the pushed axis, across the other one.
  const auto lo = [columns](const UIGridCellRect& c) { return columns ? c.left : c.top; };
  const auto hi = [columns](const UIGridCellRect& c) { return columns ? c.right : c.bottom; };
  const auto crossLo = [columns](const UIGridCellRect& c) { return columns ? c.top : c.left; };
  const auto crossHi = [columns](const UIGridCellRect& c) { return columns ? c.bottom : c.right; };
  const int32_t gridLo = columns ? grid_.left : grid_.top;
  const int32_t gridCrossLo = columns ? grid_.top : grid_.left;
  const int32_t gridCrossHi = columns ? grid_.bottom : grid_.right;
  const int32_t x0 = gridLo + line;
  const int32_t m = std::abs(count);
  // Without a band the push acts across the whole grid.
  int32_t r0 = band ? crossLo(*band) + gridCrossLo : gridCrossLo;
  int32_t r1 = band ? crossHi(*band) + gridCrossLo : gridCrossHi - 1;
  // Widened to cover items that reach outside the grid, so that each cross line of an item has a
  // slot in pressure.
  int32_t first = gridCrossLo, last = gridCrossHi - 1;
  for (const Item& item : items_) {
    first = std::min(first, crossLo(item.cell));
    last = std::max(last, crossHi(item.cell));
  }
  std::vector<int32_t> pressure(static_cast<size_t>(last - first + 1), 0);
  const auto at = [&](int32_t y) -> int32_t& { return pressure[static_cast<size_t>(y - first)]; };
  std::vector<int32_t> candidates(items_.size());
  const uint32_t n = columns ? itemsBeyondLine(candidates.data(), static_cast<uint32_t>(candidates.size()), x0,
                                               count > 0 ? 0 : 1)
                             : rowsBeyondLine(candidates.data(), static_cast<uint32_t>(candidates.size()), x0,
                                              count > 0 ? 0 : 1);
  // Nearest items come first, so the pressure on a cross line is known before the next item on it
  // is handled.
  for (uint32_t k = 0; k < n; ++k) {
    UIGridCellRect& j = items_[static_cast<size_t>(candidates[k])].cell;
    if (crossHi(j) < r0 || crossLo(j) > r1) continue;
    // Here d is the free space between line and item, and o the part of the push it does not
    // absorb. Pushing by 2 from column 4, an item at 5 has d = 1 and o = 1 and moves to 6.
    const int32_t d = count > 0 ? lo(j) - x0 : x0 - hi(j);
    const int32_t o = m - d;
    int32_t s = 0;
    int32_t source = INT32_MIN;
    for (int32_t y = crossLo(j); y <= crossHi(j); ++y) {
      int32_t sy = at(y);
      if (o > 0) {
        sy = at(y) + o;
        // Counts span lines beyond the item's far edge, which lower the pressure passed on.
        // Pushing by 2 from column 4, an item at 4 moves to 6 but passes on only 1, because column
        // 5 was free; a neighbour at 6 goes to 7.
        const int32_t e = count > 0 ? std::max(x0 + m - 1 - hi(j), 0) : std::max(lo(j) - (x0 - m + 1), 0);
        if (o - e > 0) at(y) += o - e;
      }
      if (sy > s) {
        s = sy;
        source = y;
      }
    }
    const int32_t passed = s > 0 ? at(source) : 0;
    // An item moves as a whole, so the pressure from the row or column that pushed hardest applies
    // to its full width.
    for (int32_t y = crossLo(j); y <= crossHi(j); ++y) at(y) = passed;
    const int32_t move = count > 0 ? s : -s;
    j = columns ? j.offset(move, 0) : j.offset(0, move);
    // The band grows with the items it touches, so a tall item also pushes neighbours in rows
    // outside the original band.
    r0 = std::min(r0, crossLo(j));
    r1 = std::max(r1, crossHi(j));
  }
  if (!editing_) {
    // Outside edit mode the grid grows on the side pushed toward; count is negative for left and
    // top, which lowers that edge.
    int32_t& edge = count < 0 ? (columns ? grid_.left : grid_.top) : (columns ? grid_.right : grid_.bottom);
    edge += count;
  }
}

int32_t UIGrid::collapseEmptyColumns(int32_t line, int32_t count) { return collapseLine(true, line, count); }

int32_t UIGrid::collapseEmptyRows(int32_t line, int32_t count) { return collapseLine(false, line, count); }

int32_t UIGrid::collapseLine(bool columns, int32_t line, int32_t count) {
  if (items_.empty() || count == 0) return 0;
  const int32_t x0 = (columns ? grid_.left : grid_.top) + line;
  const int32_t m = std::abs(count);
  const int32_t step = count > 0 ? 1 : -1;
  std::vector<int32_t> empty;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t x = x0 + i * step;
    bool covered = false;
    for (const Item& item : items_) {
      const int32_t lo = columns ? item.cell.left : item.cell.top;
      const int32_t hi = columns ? item.cell.right : item.cell.bottom;
      if (x >= lo && x <= hi) covered = true;
    }
    if (!covered) empty.push_back(x);
  }
  // Visited from the far end so that an item beyond several empty lines moves once per line.
  std::sort(empty.begin(), empty.end(), std::greater<int32_t>());
  for (Item& item : items_) {
    // With 2, 3 and 4 empty, an item at 5 steps to 4, 3 and then 2. In rising order it would stop
    // at 3, since it would no longer lie beyond 4.
    for (int32_t x : empty) {
      if ((columns ? item.cell.left : item.cell.top) >= x) item.cell = columns ? item.cell.offset(-1, 0) : item.cell.offset(0, -1);
    }
  }
  (columns ? grid_.right : grid_.bottom) -= static_cast<int32_t>(empty.size());
  return static_cast<int32_t>(empty.size());
}
