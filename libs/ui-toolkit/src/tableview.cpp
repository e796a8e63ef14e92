/*
 * Shows a scrolling list that gives cells to the rows around the viewport and reuses them.
 * reloadData builds one record per row plus a closing record, finds the visible range and has
 * configureCell fill a cell for each row in it. Scrolling then adds and recycles cells at the ends
 * of that range. Inserts, deletes and moves first change the records and cell indices, then
 * updateCells animates from currentY, where a row stands, to top, where it belongs. Records,
 * numCells_ and the cells' currentIndex_ must stay in step throughout.
 */
#include "ui/tableview.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/drag_indicator.h"
#include "ui/label.h"

namespace {

constexpr uint32_t kAnimationOptions = 10;
constexpr UIColor kClear{0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

UITableView::UITableView(UIPoint origin, UISize size)
    : UIScrollView(origin, size), indentationWidth_(UIStyle::metric3()) {
  setHorizontalScrollEnabled(false);
  getContentView()->setAutoresizingMask(7);
  setDropHandler([this](UIDragAndDropData* data) { return dropRow(data); });
  dragIndicator_ = std::make_shared<DragIndicator>();
  dragIndicator_->setHidden(true);
  // The qualified call puts the indicator in the table itself, so it does not scroll with the
  // rows; placeIndicator adds the content offset instead.
  UIView::addSubview(dragIndicator_);
  rowWidth_ = getContentView()->getSize()->width;
}

// Both pointers are cleared first, so a completion that runs while the animations stop finds
// nobody to call. The animations must stop because their blocks hold this table's address.
UITableView::~UITableView() {
  dataSource_ = nullptr;
  delegate_ = nullptr;
  UIAnimation::manager()->stopAnimationsOf(this);
}

const UITableView::CellState& UITableView::getCellState(uint64_t index) const {
  FATAL_ASSERT(index < cellStates_.size());
  return cellStates_[index];
}

UITableViewCell* UITableView::getVisibleCell(uint64_t index) const {
  for (const auto& cell : visibleCells_) {
    if (cell->currentIndex_ == index) return cell.get();
  }
  return nullptr;
}

void UITableView::findVisibleCell(std::shared_ptr<UITableViewCell>& out, uint64_t index) const {
  out.reset();
  for (const auto& cell : visibleCells_) {
    if (cell->currentIndex_ == index) {
      out = cell;
      return;
    }
  }
}

// The closing record's top is the total height: rows of 40, 50 and 60 give 150 and an average of
// 50, which onContentOffsetChanged uses as its limit for small scrolls. Content is at least as
// high as the table.
void UITableView::updateContentSize() {
  rowWidth_ = getContentView()->getSize()->width;
  if (numCells_ == 0) {
    setContentSize(*getSize());
    return;
  }
  FATAL_ASSERT(numCells_ < cellStates_.size());
  const float total = cellStates_[numCells_].top;
  averageRowHeight_ = total / static_cast<float>(numCells_);
  setContentSize({rowWidth_, std::max(total, getSize()->height)});
}

// Searches by halving, which needs the tops in rising order. Offsets go negative as the list
// scrolls down: with rows 50 high, offset -120 and height 200 the range is 2 to 7, where row 7 is
// the first one starting past the lower edge.
void UITableView::computeVisibleRange() {
  if (numCells_ == 0 || !dataSource_ || !delegate_) {
    firstVisible_ = lastVisible_ = kInvalidTableIndex;
    return;
  }
  const float y = getContentOffset().y;
  const float h = getSize()->height;
  const auto rows = cellStates_.begin();
  const auto end = rows + static_cast<std::ptrdiff_t>(numCells_);
  const auto first = std::partition_point(rows, end, [y](const CellState& s) { return s.top + s.height + y < 0.0f; });
  const auto last = std::partition_point(first, end, [y, h](const CellState& s) { return s.top + y < h; });
  if (first == end) {
    firstVisible_ = 0;
    lastVisible_ = numCells_ - 1;
    return;
  }
  firstVisible_ = static_cast<uint64_t>(first - rows);
  lastVisible_ = last == end ? numCells_ - 1 : static_cast<uint64_t>(last - rows);
}

// Installed once, when a cell is created, and kept through reuse. The callbacks therefore read the
// cell's current index when they run instead of capturing a row.
void UITableView::installCallbacks(UITableViewCell* cell) {
  cell->pressCallback_ = [this](UITableViewCell* c, const UIInputEvent*) { onCellPressed(c); };
  cell->releaseCallback_ = [this](UITableViewCell* c, const UIInputEvent* e) {
    // A press taken off its row before the release is no tap.
    if (e && !c->isTouchInside(*e, nullptr, 0)) {
      onCellPressAbandoned(c);
    } else {
      onCellReleased(c);
    }
  };
  cell->abandonCallback_ = [this](UITableViewCell* c) { onCellPressAbandoned(c); };
  cell->removeCallback_ = [this](UITableViewCell* c) {
    if (dataSource_ && c->currentIndex_ != kInvalidTableIndex) dataSource_->commitEditingStyle(2, c->currentIndex_);
  };
  cell->dragCallback_ = [this](UITableViewCell* c, const UIInputEvent* e) { beginRowDrag(c, e); };
}

// Looks for a cell in three places: the reserved cell, the pool, then a new one. While reloadRow
// runs, the reserved cell is the row's own; it is already in visibleCells_ and keeps its index, so
// it returns early. Any other cell joins visibleCells_ here without an index, which configureCell
// then sets.
void UITableView::dequeueReusableCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) {
  if (reservedCell_ && reservedCell_->reuseIdentifier_ == reuseIdentifier) {
    reservedCell_->clearLabels();
    out = std::move(reservedCell_);
    reservedCell_.reset();
    return;
  }
  out.reset();
  for (auto it = reusePool_.begin(); it != reusePool_.end(); ++it) {
    if ((*it)->reuseIdentifier_ == reuseIdentifier) {
      out = std::move(*it);
      reusePool_.erase(it);
      out->clearLabels();
      break;
    }
  }
  if (!out) {
    if (dataSource_) dataSource_->createCell(out, reuseIdentifier);
    if (!out) out = std::make_shared<UITableViewCell>(UIPoint{0.0f, 0.0f}, UISize{200.0f, 50.0f}, UIRect{});
    out->reuseIdentifier_ = reuseIdentifier;
    installCallbacks(out.get());
    if (delegate_) delegate_->didCreateCell(out.get());
  }
  const UITableViewCell* cell = out.get();
  FATAL_ASSERT(cell->currentIndex_ == kInvalidTableIndex);
  visibleCells_.push_back(out);
}

// Callers make sure that data source and delegate are set. The cell has to come from
// dequeueReusableCell, the only place that adds to visibleCells_; otherwise the table would lose
// track of it.
UITableViewCell* UITableView::configureCell(uint64_t index, bool place) {
  std::shared_ptr<UITableViewCell> cell;
  dataSource_->cellForRow(cell, this, index, false);
  FATAL_ASSERT(cell != nullptr);
  CellState& state = cellStates_[index];
  state.canEdit = dataSource_->canEditRow(index);
  if (state.canEdit) state.editingStyle = delegate_->editingStyleForRow(index);
  state.canMove = dataSource_->canMoveRow(index);
  cell->currentIndex_ = index;
  // A reused cell may still show the selection of its former row. The state is set directly, so
  // the change is not animated.
  if (cell->selectionState_ != state.selectionState) {
    cell->selectionState_ = state.selectionState;
    cell->backgroundView_->setBackgroundColor(cell->colorOf(state.selectionState));
    cell->onSelectionStateChanged();
  }
  if (place) {
    cell->setSize({rowWidth_, state.height});
    cell->setPosition({0.0f, state.currentY});
  }
  cell->setHidden(state.hidden);
  cell->animationKind_ = state.animation;
  getContentView()->addSubview(cell);
  if (place) cell->sendToBack();
  cell->setEditControls(editing_ && state.canEdit, state.editingStyle, state.canMove, false);
  return cell.get();
}

void UITableView::addRowAtEdge(uint64_t index) {
  UITableViewCell* cell = configureCell(index, false);
  const CellState& state = cellStates_[index];
  cell->setSize({getSize()->width, state.height});
  cell->setPosition({0.0f, state.currentY});
}

// The invalid index marks a cell without a row: dequeueReusableCell asserts it, and a late touch
// on the cell then acts on no row.
void UITableView::poolCell(const std::shared_ptr<UITableViewCell>& cell, bool tellDataSource) {
  if (tellDataSource && dataSource_) dataSource_->cellWillBeRecycled(cell.get());
  cell->removeFromParent(false);
  cell->currentIndex_ = kInvalidTableIndex;
  reusePool_.push_back(cell);
}

void UITableView::recycleCell(uint64_t index) {
  for (auto it = visibleCells_.begin(); it != visibleCells_.end(); ++it) {
    if ((*it)->currentIndex_ == index) {
      std::shared_ptr<UITableViewCell> cell = std::move(*it);
      visibleCells_.erase(it);
      poolCell(cell, true);
      return;
    }
  }
}

// Rows are numbered through all sections: with sections of 3 and 2 rows, the second one holds rows
// 3 and 4. Old cells go to the pool before new rows are configured, so they can be reused at once.
void UITableView::reloadData() {
  // The rows a row drag knew are gone with the old records.
  abandonRowDrag();
  // Keeps onContentOffsetChanged from adding or recycling cells while offset, records and range do
  // not match.
  reloading_ = true;
  setContentOffset({0.0f, 0.0f}, false, true);
  cellStates_.clear();
  numCells_ = 0;
  if (dataSource_ && delegate_) {
    const uint64_t sections = dataSource_->numberOfSections();
    for (uint64_t s = 0; s < sections; ++s) numCells_ += dataSource_->numberOfRowsInSection(s);
    cellStates_.reserve(numCells_ + 1);
    float y = 0.0f;
    for (uint64_t i = 0; i < numCells_; ++i) {
      CellState state;
      state.height = delegate_->heightForRow(i);
      state.currentY = state.top = y;
      y += state.height;
      cellStates_.push_back(state);
    }
    // Carries no row. It gives the last row a following record, so the code can read a bottom or
    // the total height without a special case: heights 40 and 60 put it at 100.
    CellState closing;
    closing.currentY = closing.top = y;
    cellStates_.push_back(closing);
  }
  updateContentSize();
  computeVisibleRange();
  for (const auto& cell : visibleCells_) {
    cell->removeFromParent(false);
    cell->currentIndex_ = kInvalidTableIndex;
    reusePool_.push_back(cell);
  }
  visibleCells_.clear();
  if (rangeValid()) {
    for (uint64_t i = firstVisible_; i <= lastVisible_; ++i) configureCell(i, true);
  }
  reloading_ = false;
}

// Each end either drops rows that have left the viewport or adds rows until it is covered. With
// rows 50 high and offset -120, rows 0 and 1 end above the viewport and go, while row 2 ends at 30
// and stays. The recycling loops leave at least one row, so the range does not become empty.
void UITableView::maintainEdges() {
  if (!rangeValid()) return;
  const float y = getContentOffset().y;
  const float h = getSize()->height;
  if (cellStates_[firstVisible_].currentY + y < 0.0f || firstVisible_ == 0) {
    while (bottomOf(firstVisible_) + y < 0.0f && firstVisible_ < lastVisible_) recycleCell(firstVisible_++);
  } else {
    while (firstVisible_ > 0 && cellStates_[firstVisible_].currentY + y >= 0.0f) addRowAtEdge(--firstVisible_);
  }
  if (cellStates_[lastVisible_].currentY + y <= h || lastVisible_ == 0) {
    while (bottomOf(lastVisible_) + y <= h && lastVisible_ + 1 < numCells_) addRowAtEdge(++lastVisible_);
  } else {
    while (cellStates_[lastVisible_].currentY + y > h && lastVisible_ > firstVisible_) recycleCell(lastVisible_--);
  }
}

// A scroll of up to one average row height only adjusts the ends of the range. A longer jump pools
// all visible cells and builds the new range from the pool. During an animation updateCells is in
// charge of the range, so nothing happens here.
void UITableView::onContentOffsetChanged(const UIPoint& delta, const UIPoint&) {
  if (animating_ || reloading_ || numCells_ == 0 || !dataSource_ || !delegate_) return;
  if ((std::fabs(delta.y) <= averageRowHeight_ && rangeValid()) || (delta.x == 0.0f && delta.y == 0.0f)) {
    maintainEdges();
    return;
  }
  computeVisibleRange();
  for (const auto& cell : visibleCells_) {
    cell->removeFromParent(false);
    cell->currentIndex_ = kInvalidTableIndex;
    reusePool_.push_back(cell);
  }
  visibleCells_.clear();
  if (rangeValid()) {
    for (uint64_t i = firstVisible_; i <= lastVisible_; ++i) configureCell(i, true);
  }
}

void UITableView::onViewportResized(const UISize&) {
  if (numCells_ == 0 || !dataSource_ || !delegate_) return;
  updateContentSize();
  maintainEdges();
}

// An insert passes inclusive, because the row at that index moves down as well. A delete does not:
// its own cell has already left the list. Cells without a row must keep their invalid index.
void UITableView::shiftVisibleIndices(uint64_t from, int64_t delta, bool inclusive) {
  for (const auto& cell : visibleCells_) {
    UITableViewCell* c = cell.get();
    if (c->currentIndex_ == kInvalidTableIndex) continue;
    if (c->currentIndex_ > from || (inclusive && c->currentIndex_ == from)) {
      c->currentIndex_ = static_cast<uint64_t>(static_cast<int64_t>(c->currentIndex_) + delta);
      if (c->onIndexChanged) c->onIndexChanged(c, c->currentIndex_);
    }
  }
}

// Brings the screen in line with changed records: content size, pending scroll, range, cells for
// rows that have none, then one animation to the final places. Cells leaving the range travel
// along and are pooled only when it ends.
void UITableView::updateCells(bool lockInteraction) {
  animating_ = true;
  // Saved once only: an update that starts during another one would otherwise store UI_Ignore and
  // leave the table locked for good.
  if (lockInteraction && getUserInteraction() != UI_Ignore && !interactionSaved_) {
    savedInteraction_ = getUserInteraction();
    interactionSaved_ = true;
    setUserInteraction(UI_Ignore);
  }
  updateContentSize();
  // A scroll request waits until here so that it uses the new tops. For SP_Bottom, height 200 and
  // a row from 300 to 350 give an offset of -150.
  if (pendingScrollRow_ != kInvalidTableIndex) {
    float y = 0.0f;
    if (pendingScrollPosition_ == SP_Top) {
      y = -cellStates_[pendingScrollRow_].top;
    } else if (pendingScrollPosition_ == SP_Bottom) {
      const CellState& s = cellStates_[pendingScrollRow_];
      y = getSize()->height - (s.top + s.height);
    }
    pendingScrollRow_ = kInvalidTableIndex;
    setContentOffset({0.0f, y}, pendingScrollAnimated_, true);
  }
  computeVisibleRange();
  if (rangeValid() && dataSource_ && delegate_) {
    for (uint64_t i = firstVisible_; i <= lastVisible_; ++i) {
      CellState& state = cellStates_[i];
      UITableViewCell* cell = getVisibleCell(i);
      if (!cell) {
        cell = configureCell(i, true);
        // Start place of a row that comes into view, from which the animation takes it to top.
        // Kinds without a case of their own start at currentY, which insertRow sets for
        // RA_FromAbove.
        UIPoint start{0.0f, state.currentY};
        switch (state.animation) {
          case RA_Left: start = {-rowWidth_, state.top}; break;
          case RA_Right: start = {rowWidth_, state.top}; break;
          case RA_Half: start = {rowWidth_ / 2.0f, state.currentY}; break;
          default: break;
        }
        if (state.animation == RA_Fade) cell->setAlpha(0.0f);
        cell->setPosition(start);
        state.currentY = state.top;
      }
      if (state.layer == RL_Front) cell->bringToFront();
      state.animation = RA_None;
    }
  }
  ++cellAnimations_;
  // removeAllCells raises the epoch, so completions of animations started before it no longer
  // match and leave later cells alone.
  const uint32_t epoch = cellAnimationEpoch_;
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric035(),
      [this](UIAnimationController*) {
        std::shared_ptr<UIView> previous;
        for (const auto& cell : removedCells_) {
          const UIPoint p = *cell->getPosition();
          float offset = 0.0f;
          // deleteRow stores the negative height of the removed row and lowers earlier entries
          // with each further delete: rows of 40 and then 60 give -100 and -60.
          for (const auto& entry : collapseOffsets_) {
            if (entry.first == cell.get()) offset = entry.second;
          }
          switch (cell->animationKind_) {
            case RA_Fade: cell->setAlpha(0.0f); break;
            case RA_Left: cell->setPosition({p.x + rowWidth_, p.y}); break;
            case RA_Right: cell->setPosition({p.x - rowWidth_, p.y}); break;
            case RA_Collapse: cell->setPosition({p.x, p.y + offset}); break;
            case RA_Fly:
              cell->setPosition({p.x + rowWidth_ / 2.0f, p.y - rowWidth_});
              cell->setAlpha(0.0f);
              break;
            case RA_Half: cell->setPosition({p.x - rowWidth_, p.y}); break;
            default: break;
          }
          std::shared_ptr<UIView> view = cell;
          if (!previous) {
            cell->sendToBack();
          } else {
            cell->moveAbove(previous);
          }
          previous = view;
        }
        collapseOffsets_.clear();
        for (const auto& cell : visibleCells_) {
          if (cell->animationKind_ == RA_Fade || cell->animationKind_ == RA_Half) cell->setAlpha(1.0f);
          cell->animationKind_ = RA_None;
          if (cell->currentIndex_ < numCells_) cell->setPosition({0.0f, cellStates_[cell->currentIndex_].top});
        }
        for (CellState& state : cellStates_) state.currentY = state.top;
        // Cells outside the new range have been given their target position above, so they slide
        // out. removedCells_ keeps them alive until finishCellAnimation.
        for (size_t i = 0; i < visibleCells_.size();) {
          const uint64_t index = visibleCells_[i]->currentIndex_;
          if (!rangeValid() || index < firstVisible_ || index > lastVisible_) {
            removedCells_.push_back(std::move(visibleCells_[i]));
            visibleCells_.erase(visibleCells_.begin() + static_cast<std::ptrdiff_t>(i));
          } else {
            ++i;
          }
        }
      },
      [this, epoch](uint32_t, UIAnimationController*) {
        // An animation that a later one took over ends inside the later one's block: only the
        // last of the table's animations still running puts the leaving cells away.
        if (epoch != cellAnimationEpoch_ || --cellAnimations_ > 0) return;
        finishCellAnimation();
      }, UIEasing::cubicInOut, kAnimationOptions,
      this);
}

// The list is emptied first, so a data source that calls back into the table does not change it
// under the loop. Alpha is restored because a faded cell would otherwise be reused invisible.
void UITableView::finishCellAnimation() {
  std::vector<std::shared_ptr<UITableViewCell>> leaving;
  leaving.swap(removedCells_);
  for (const auto& cell : leaving) {
    cell->setAlpha(1.0f);
    poolCell(cell, true);
  }
  animating_ = false;
  if (interactionSaved_) {
    setUserInteraction(savedInteraction_);
    interactionSaved_ = false;
  }
}

// The delegate must already know the new row, as its height is asked under the new index.
// Inserting a height of 30 at row 1 of two rows of 50 puts the new row at 50, the old row 1 at 80
// and the closing record at 130. Without a closing record the call is ignored.
void UITableView::insertRow(uint64_t index, uint32_t kind) {
  if (index > numCells_ || !delegate_ || cellStates_.empty()) return;
  const float h = delegate_->heightForRow(index);
  const float oldTop = cellStates_[index].top;
  for (size_t i = index; i < cellStates_.size(); ++i) cellStates_[i].top += h;
  CellState state;
  state.top = oldTop;
  state.height = h;
  state.currentY = oldTop;
  // Starts the row behind the one above it: if that one ends at 50 and h is 30, the new row slides
  // from 20 to 50.
  if (kind == RA_FromAbove) state.currentY = index == 0 ? -h : bottomOf(index - 1) - h;
  state.layer = RL_Inserted;
  state.animation = kind;
  cellStates_.insert(cellStates_.begin() + static_cast<std::ptrdiff_t>(index), state);
  shiftVisibleIndices(index, 1, true);
  // A row drag follows its row.
  if (dragIdxCurrent_ != kInvalidTableIndex && index <= dragIdxCurrent_) ++dragIdxCurrent_;
  if (dragIdxStart_ != kInvalidTableIndex && index <= dragIdxStart_) ++dragIdxStart_;
  ++numCells_;
  if (!inUpdateBatch_) updateCells(true);
}

// Only a row with a cell is animated out; for others the records just close up. The cell is taken
// from the list before the renumbering, which would otherwise leave it sharing an index.
void UITableView::deleteRow(uint64_t index, uint32_t kind) {
  if (index >= numCells_) return;
  // A row drag follows its row; the dragged row going ends the drag, which then moves nothing.
  if (dragIdxCurrent_ == index) abandonRowDrag();
  if (dragIdxCurrent_ != kInvalidTableIndex && index < dragIdxCurrent_) --dragIdxCurrent_;
  if (dragIdxStart_ != kInvalidTableIndex && index < dragIdxStart_) --dragIdxStart_;
  const float h = cellStates_[index].height;
  for (auto& entry : collapseOffsets_) entry.second -= h;
  for (auto it = visibleCells_.begin(); it != visibleCells_.end(); ++it) {
    if ((*it)->currentIndex_ == index) {
      std::shared_ptr<UITableViewCell> cell = std::move(*it);
      visibleCells_.erase(it);
      // It shows no row while it leaves: a press still on it acts on none (the row that takes
      // its index is another).
      cell->currentIndex_ = kInvalidTableIndex;
      cell->animationKind_ = kind;
      collapseOffsets_.emplace_back(cell.get(), -h);
      removedCells_.push_back(std::move(cell));
      break;
    }
  }
  shiftVisibleIndices(index, -1, false);
  cellStates_.erase(cellStates_.begin() + static_cast<std::ptrdiff_t>(index));
  --numCells_;
  for (size_t i = index; i < cellStates_.size(); ++i) cellStates_[i].top -= h;
  if (!inUpdateBatch_) updateCells(true);
}

// The batch is a plain flag, not a counter, so the first endUpdates closes it. Until then
// insertRow, deleteRow and scrollToRow change records or requests and leave the animation to
// endUpdates.
void UITableView::beginUpdates() {
  UIAnimation::manager()->stopAnimationsOf(this);
  inUpdateBatch_ = true;
}

void UITableView::endUpdates() {
  inUpdateBatch_ = false;
  updateCells(true);
}

// Refreshes a row in the visible range in place; for rows outside it nothing happens, not even a
// new height. A changed height moves the tops of all following records, the closing one included.
void UITableView::reloadRow(uint64_t index, bool animated) {
  // Inside a batch the visible range may still count rows that went.
  if (index >= numCells_ || !rangeValid() || index < firstVisible_ || index > lastVisible_) return;
  if (!dataSource_ || !delegate_) return;
  if (moving_) {
    rowsToReload_.push_back(static_cast<int32_t>(index));
    return;
  }
  CellState& state = cellStates_[index];
  const float h = delegate_->heightForRow(index);
  const bool heightChanged = h != state.height;
  if (heightChanged) {
    const float diff = h - state.height;
    for (size_t i = index + 1; i < cellStates_.size(); ++i) cellStates_[i].top += diff;
    state.height = h;
  }
  // Reserving the row's own cell makes dequeueReusableCell hand it back when the data source asks
  // for a cell, so the row keeps its cell.
  findVisibleCell(reservedCell_, index);
  if (!reservedCell_) {
    // A row inserted in the running batch gets its cell when the batch ends, from the records.
    if (heightChanged) updateContentSize();
    CellState& inserted = cellStates_[index];
    inserted.canEdit = dataSource_->canEditRow(index);
    if (inserted.canEdit) inserted.editingStyle = delegate_->editingStyleForRow(index);
    inserted.canMove = dataSource_->canMoveRow(index);
    return;
  }
  const auto configure = [this, index, heightChanged] {
    std::shared_ptr<UITableViewCell> cell;
    dataSource_->cellForRow(cell, this, index, heightChanged);
    // Holds only if the data source asks for the same reuse identifier as before; another one
    // yields a cell without an index.
    FATAL_ASSERT(cell->getCurrentIndex() == index);
    cell->setHidden(cellStates_[index].hidden);
    if (heightChanged) cell->setSize({rowWidth_, cellStates_[index].height});
  };
  if (!animated) {
    configure();
    reservedCell_.reset();
    delegate_->didReloadRow(index);
    if (heightChanged) {
      updateContentSize();
      updateCells(true);
    }
  } else {
    // The block borrows configure from this call's stack, so it has to run before reloadRow
    // returns. The completion captures by value for that reason.
    UIAnimation::animate(
        UIAnimation::manager(), UIStyle::metric035(), [&configure](UIAnimationController*) { configure(); },
        [this, index](uint32_t result, UIAnimationController*) {
          if (result != EAS_Cancelled && delegate_) delegate_->didReloadRow(index);
        },
        UIEasing::cubicInOut, kAnimationOptions, this);
    reservedCell_.reset();
    if (heightChanged) updateCells(true);
  }
  // The callbacks above may have changed the rows, so the index is tested again and the record
  // looked up anew.
  if (index < numCells_) {
    CellState& after = cellStates_[index];
    after.canEdit = dataSource_->canEditRow(index);
    if (after.canEdit) after.editingStyle = delegate_->editingStyleForRow(index);
    after.canMove = dataSource_->canMoveRow(index);
  }
}

// Only notes the request; updateCells carries it out, at once or at the end of a batch, when the
// tops are final.
void UITableView::scrollToRow(int32_t index, bool animated, uint32_t position) {
  if (index < 0 || static_cast<uint64_t>(index) >= numCells_) return;
  pendingScrollRow_ = static_cast<uint64_t>(index);
  pendingScrollAnimated_ = animated;
  pendingScrollPosition_ = position;
  if (!inUpdateBatch_) updateCells(true);
}

// Clears the records too, so rows out of view do not come back selected. The delegate is not told.
void UITableView::deselectAll(bool animated) {
  for (const auto& cell : visibleCells_) cell->setSelectionState(UITableViewCell::SS_Normal, animated);
  for (CellState& state : cellStates_) state.selectionState = UITableViewCell::SS_Normal;
}

void UITableView::selectRow(uint64_t index, bool animated, bool notify) {
  if (index == kInvalidTableIndex || index >= numCells_) return;
  if (!allowsMultipleSelection_) deselectAll(animated);
  cellStates_[index].selectionState = UITableViewCell::SS_Selected;
  if (UITableViewCell* cell = getVisibleCell(index)) cell->setSelectionState(UITableViewCell::SS_Selected, animated);
  if (notify && delegate_) delegate_->didSelectRow(index);
}

void UITableView::deselectRow(uint64_t index, bool animated) {
  if (index == kInvalidTableIndex) {
    deselectAll(animated);
    return;
  }
  if (index >= numCells_) return;
  cellStates_[index].selectionState = UITableViewCell::SS_Normal;
  if (UITableViewCell* cell = getVisibleCell(index)) cell->setSelectionState(UITableViewCell::SS_Normal, animated);
}

void UITableView::setAllowsSelection(bool allows) {
  allowsSelection_ = allows;
  if (!allows) deselectAll(true);
}

// The highlight goes into the record as well, so it survives a change of cell. A selected row
// keeps its state until the release decides.
void UITableView::onCellPressed(UITableViewCell* cell) {
  // Without a delegate nobody hears of the touch: it is ignored.
  if (!delegate_ || !allowsSelection_) return;
  const uint64_t index = cell->currentIndex_;
  if (index >= numCells_) return;
  CellState& state = cellStates_[index];
  if (state.selectionState != UITableViewCell::SS_Selected) {
    state.selectionState = UITableViewCell::SS_Highlighted;
    cell->setSelectionState(UITableViewCell::SS_Highlighted, false);
    delegate_->didHighlightRow(index);
  } else {
    delegate_->didPressSelectedRow(index);
  }
}

// Toggles the row. The record is changed before the delegate is called, so the delegate sees the
// new state and its own changes are not overwritten.
void UITableView::onCellReleased(UITableViewCell* cell) {
  if (!delegate_) return;
  const uint64_t index = cell->currentIndex_;
  if (allowsSelection_ && index < numCells_) {
    const bool deselecting = cellStates_[index].selectionState == UITableViewCell::SS_Selected;
    if (deselecting) {
      cellStates_[index].selectionState = UITableViewCell::SS_Normal;
      delegate_->didDeselectRow(index);
    } else {
      if (!allowsMultipleSelection_) deselectAll(false);
      cellStates_[index].selectionState = UITableViewCell::SS_Selected;
      delegate_->didSelectRow(index);
    }
    // The delegate may have reloaded or reselected meanwhile: the cell shows the state of the row
    // it shows now (a cell put away shows none).
    const uint64_t shown = cell->currentIndex_;
    if (shown < numCells_) cell->setSelectionState(cellStates_[shown].selectionState, deselecting);
    // A cell that leaves the visible range keeps its row until its animation ends, and the row
    // may be back in view meanwhile: the cell that shows the row shows its state too.
    if (index < numCells_) {
      UITableViewCell* other = getVisibleCell(index);
      if (other && other != cell) other->setSelectionState(cellStates_[index].selectionState, deselecting);
    }
  }
  // Sent even when selection is off. The pointer is tested again because a callback above may have
  // cleared it.
  if (delegate_) delegate_->didTapRow();
}

// Takes back only a highlight: a row that was selected before the press stays selected. A cell
// without a row simply returns to normal.
void UITableView::onCellPressAbandoned(UITableViewCell* cell) {
  const uint64_t index = cell->currentIndex_;
  if (index >= numCells_) {
    cell->setSelectionState(UITableViewCell::SS_Normal, true);
    return;
  }
  CellState& state = cellStates_[index];
  if (state.selectionState == UITableViewCell::SS_Highlighted) state.selectionState = UITableViewCell::SS_Normal;
  cell->setSelectionState(state.selectionState, true);
  UITableViewCell* other = getVisibleCell(index);
  if (other && other != cell) other->setSelectionState(state.selectionState, true);
}

// Rows without a cell need nothing here, since configureCell applies editing_ when they come into
// view.
void UITableView::setEditing(bool editing, bool animated) {
  if (editing == editing_) return;
  editing_ = editing;
  for (const auto& cell : visibleCells_) {
    FATAL_ASSERT(cell->getCurrentIndex() != kInvalidTableIndex);
    const CellState& state = cellStates_[cell->getCurrentIndex()];
    if (state.canEdit) cell->setEditControls(editing, state.editingStyle, state.canMove, animated);
  }
  if (!editing) deselectAll(true);
}

// Unlike reloadData, this tells the data source about each cell put away and leaves no closing
// record, so insertRow does nothing until the next reloadData.
void UITableView::removeAllCells() {
  setContentOffset({0.0f, 0.0f}, false, true);
  for (const auto& cell : visibleCells_) poolCell(cell, true);
  visibleCells_.clear();
  // Rows still animating out go too: the data source lets go of what their cells hold now, not
  // when the animation ends over whatever it loaded meanwhile.
  for (const auto& cell : removedCells_) {
    cell->setAlpha(1.0f);
    poolCell(cell, true);
  }
  removedCells_.clear();
  collapseOffsets_.clear();
  // The animations still running end without putting away cells again.
  cellAnimations_ = 0;
  ++cellAnimationEpoch_;
  cellStates_.clear();
  numCells_ = 0;
  firstVisible_ = lastVisible_ = kInvalidTableIndex;
  inUpdateBatch_ = false;
  animating_ = false;
  reservedCell_.reset();
  editing_ = false;
  dragActive_ = false;
  dragIdxStart_ = dragIdxCurrent_ = kInvalidTableIndex;
  dragMinLevel_ = dragMaxLevel_ = dragLevel_ = dragBaseLevel_ = 0;
  storedDragEvent_.reset();
  rowsToReload_.clear();
  dragIndicator_->setHidden(true);
}

// Pooled cells have no parent view, so the table asks them itself to release what they cache. The
// event still goes on to the base class.
bool UITableView::onEvent(const UIInputEvent* form) {
  if (form->type == UET_WindowGoingAway) {
    for (const auto& cell : reusePool_) cell->releaseCachedResources(true);
    for (const auto& cell : removedCells_) cell->releaseCachedResources(true);
  }
  return UIScrollView::onEvent(form);
}
