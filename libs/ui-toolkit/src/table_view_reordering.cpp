// Row reordering of UITableView: the drag-and-drop session of a row, its indicator, the target
// row and level, autoscroll near the edges and the commit.

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/drag_indicator.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/tableview.h"

namespace {

constexpr int32_t kAcceptedColor = 21;
constexpr int32_t kRefusedColor = 23;
constexpr float kRemoveButtonShift = 32.0f;
constexpr float kDragImageAlpha = 0.8f;

}  // namespace

// Base and level add up before scaling: base 1, level 2 and a width of 10 give 30, or 62 when the
// row at dragIdxCurrent_ has editing style 2.
float UITableView::indicatorIndentation(int32_t base, int32_t level) const {
  float x = static_cast<float>(base + level) * indentationWidth_;
  if (dragIdxCurrent_ < numCells_ && cellStates_[dragIdxCurrent_].editingStyle == 2) x += kRemoveButtonShift;
  return x;
}

void UITableView::setIndicatorColor(int32_t paletteId) {
  UIColor color;
  UIStyle::color(&color, paletteId);
  UILabel* label = dragIndicator_->getLabel();
  label->setTextColor(color);
  label->setBorderColor(color);
}

void UITableView::placeIndicator() {
  // The indicator belongs to the table, not its content, so the offset is added: currentY 300 with
  // offset -120 gives 180.
  dragIndicator_->setPosition({0.0f, getContentOffset().y + cellStates_[dragIdxCurrent_].currentY});
}

// Up to beginDragAndDrop no row record is touched, so a refused session leaves the rows as they
// were. The snapshot has to come before the row is hidden.
void UITableView::beginRowDrag(UITableViewCell* cell, const UIInputEvent* event) {
  if (!cell || !event || !dataSource_ || !delegate_) return;
  // A cell leaving with its deleted row shows no row to move.
  if (cell->getCurrentIndex() == kInvalidTableIndex) return;
  // A cell that nobody owns cannot be the source of a session.
  std::shared_ptr<UIView> source = cell->weak_from_this().lock();
  if (!source) return;
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  auto data = std::make_shared<UIDragAndDropData>();
  data->sourceView = source;
  UIPoint press;
  cell->convertFromWindow(&press, {static_cast<float>(event->pointer.touches[0].x),
                                   static_cast<float>(event->pointer.touches[0].y)});
  data->grabPoint = press;
  data->offset = {-press.x, -press.y};
  data->dropTargeting = true;
  data->lockX = true;
  // The session outlives a table that goes while its row is dragged.
  data->onCancel = [weak = weak_from_this()] {
    if (std::shared_ptr<UIView> table = weak.lock()) static_cast<UITableView*>(table.get())->endRowDrag();
  };
  const UISize size = *cell->getSize();
  auto image = std::make_shared<UIImageView>(UIPoint{0.0f, 0.0f}, size);
  std::shared_ptr<UIBitmap> snapshot;
  manager->createScreenshot(snapshot, source, 2);
  if (snapshot) image->setBitmap(snapshot);
  image->setSize({size.width, size.height - 2.0f});
  image->setClipsToBounds(true);
  image->setAlpha(kDragImageAlpha);
  data->dragImage = image;
  dragIdxCurrent_ = dragIdxStart_ = kInvalidTableIndex;
  dragMinLevel_ = dragMaxLevel_ = 0;
  dragLevel_ = 0;
  dragActive_ = manager->beginDragAndDrop(data, event);
  if (!dragActive_) return;
  const uint64_t index = cell->getCurrentIndex();
  FATAL_ASSERT(index != kInvalidTableIndex);
  delegate_->didBeginMoveRow(index);
  cellStates_[index].layer = RL_Dragged;
  cellStates_[index].hidden = true;
  reloadRow(index, false);
  dragIdxCurrent_ = dragIdxStart_ = index;
  // Distance from the finger to the row's middle: a press 10 below the top of a row 50 high gives
  // 15. handleDrag adds it to the pointer position.
  dragGrabOffset_ = cellStates_[index].height / 2.0f - press.y;
  convertFromWindow(&lastDragPoint_, {static_cast<float>(event->pointer.touches[0].x),
                                      static_cast<float>(event->pointer.touches[0].y)});
  placeIndicator();
  dragIndicator_->setSize(size);
  dataSource_->moveIndentationRange(dragIdxStart_, index, &dragMinLevel_, &dragMaxLevel_, &dragLevel_,
                                    &dragBaseLevel_);
  dragStartLevel_ = dragLevel_;
  setIndicatorColor(kAcceptedColor);
  dragIndicator_->setIndentation(indicatorIndentation(dragBaseLevel_, dragLevel_));
  dragIndicator_->setHidden(false);
  dragIndicator_->sendToBack();
  storedDragEvent_ = std::make_unique<UIInputEvent>();
  storedDragEvent_->type = UET_DragAndDrop;
}

// Keeps a copy of the event, because onRunLoopUpdate replays the last one while the table scrolls
// under a resting finger.
bool UITableView::onDragAndDrop(const UIInputEvent* form) {
  if (!editing_ || !dragActive_ || !storedDragEvent_) return false;
  *storedDragEvent_ = *form;
  handleDrag(form, true);
  return containsWindowPoint(form->dragAndDrop.position);
}

// Must run with moving_ off: reloadRow would otherwise queue a visible row again and the loop
// would not end.
void UITableView::reloadQueuedRows() {
  while (!rowsToReload_.empty()) {
    const int32_t row = rowsToReload_[0];
    rowsToReload_.erase(0);
    reloadRow(static_cast<uint64_t>(row), true);
  }
}

// Turns the pointer position into a target row and level and offers the move to the data source at
// once, while the drag goes on; the drop only restores and reports the row.
void UITableView::handleDrag(const UIInputEvent* event, bool move) {
  if (!dataSource_ || !delegate_) return;
  const uint32_t phase = event->dragAndDrop.phase;
  if (phase == DDP_Enter || phase == DDP_Over) {
    if (!move) return;
    UIPoint p;
    convertFromWindow(&p, event->dragAndDrop.position);
    FATAL_ASSERT(dragIdxCurrent_ != kInvalidTableIndex);
    const uint64_t c = dragIdxCurrent_;
    const float h = cellStates_[c].height;
    const float m = p.y + dragGrabOffset_ - getContentOffset().y;
    uint64_t target = c;
    if (p.y < lastDragPoint_.y) {
      // Moving up takes the first row whose top is at or below the dragged row's upper edge: with
      // rows 50 high and m at 75 the edge is 50, so row 1.
      for (uint64_t j = 0; j <= c; ++j) {
        if (cellStates_[j].currentY >= m - h / 2.0f) {
          target = j;
          break;
        }
      }
    } else {
      // Otherwise a row is taken once the dragged row's lower edge reaches its bottom. That bottom
      // is the start of record j + 1, which for the last row is the closing record.
      for (uint64_t j = c + 1; j < numCells_; ++j) {
        if (cellStates_[j + 1].currentY <= m + h / 2.0f) {
          target = j;
          break;
        }
      }
    }
    // Where the dragged middle stands within the target row, 0 at its top and 1 at its bottom.
    // With three levels, 0.5 gives floor(1.5), so k is 1.
    const float f = (m - cellStates_[target].currentY) / cellStates_[target].height;
    lastDragPoint_ = p;
    const uint64_t index = delegate_->targetIndexForMove(c, target);
    FATAL_ASSERT(index != kInvalidTableIndex);
    int32_t reported = 0;
    // Levels are worked out only if the delegate kept the proposed target, and for a row that
    // stays put only where the drag began.
    if (index == target && (index != c || index == dragIdxStart_)) {
      dataSource_->moveIndentationRange(c, index, &dragMinLevel_, &dragMaxLevel_, &reported, &dragBaseLevel_);
      const int32_t n = std::abs(dragMaxLevel_ - dragMinLevel_) + 1;
      // The last k of 0 ... n - 1 with k / n <= f; a fraction below 0 takes the first level.
      const int32_t k = std::clamp(static_cast<int32_t>(std::floor(f * static_cast<float>(n))), 0, n - 1);
      if (dragMinLevel_ < dragMaxLevel_) {
        dragLevel_ = dragMinLevel_ + k;
      } else if (dragMinLevel_ > dragMaxLevel_) {
        dragLevel_ = dragMinLevel_ - k;
      } else {
        dragLevel_ = dragMinLevel_;
      }
      dragIndicator_->setIndentation(indicatorIndentation(dragBaseLevel_, dragLevel_));
    }
    if (index != c || dragLevel_ != reported) {
      setIndicatorColor(kAcceptedColor);
      // While moving_ is set, reloadRow only queues visible rows, so reloads requested inside
      // moveRow wait until records and indices have followed the move.
      moving_ = true;
      const bool accepted = dataSource_->moveRow(c, index, dragLevel_);
      moving_ = false;
      // A data source that reloads the list from its move ends the drag.
      if (dragIdxCurrent_ != c) return;
      if (accepted) {
        moveVisibleCellIndices(c, index);
        dragIdxCurrent_ = index;
        dragIndicator_->setSize({rowWidth_, cellStates_[index].height});
      } else {
        setIndicatorColor(kRefusedColor);
      }
      reloadQueuedRows();
    }
    placeIndicator();
    return;
  }
  if (phase == DDP_Drop) {
    // Taking the row off RL_Dragged also means that a later endRowDrag finds nothing left to
    // commit.
    if (dragIdxCurrent_ < numCells_) {
      cellStates_[dragIdxCurrent_].layer = RL_Front;
      cellStates_[dragIdxCurrent_].hidden = false;
    }
    dragIndicator_->setHidden(true);
    dragActive_ = false;
    delegate_->didEndMoveRow(dragIdxStart_, dragIdxCurrent_);
    reloadRow(dragIdxCurrent_, false);
    storedDragEvent_.reset();
    return;
  }
  if (phase == DDP_Ended) endRowDrag();
}

bool UITableView::dropRow(UIDragAndDropData* data) {
  if (!data || dragIdxCurrent_ >= numCells_) return false;
  data->dropDestination = {0.0f, getContentOffset().y + cellStates_[dragIdxCurrent_].top};
  if (delegate_) delegate_->didDropRow(dragIdxCurrent_);
  return true;
}

// Tells neither data source nor delegate and leaves the records alone. With dragIdxCurrent_
// invalid, a later endRowDrag commits nothing.
void UITableView::abandonRowDrag() {
  dragActive_ = false;
  dragIdxStart_ = dragIdxCurrent_ = kInvalidTableIndex;
  storedDragEvent_.reset();
  rowsToReload_.clear();
  dragIndicator_->setHidden(true);
}

// Also serves as the cancel path. A row still on RL_Dragged stays at its last accepted place
// instead of returning to its start, and is shown and committed there.
void UITableView::endRowDrag() {
  dragIndicator_->setHidden(true);
  if (dragIdxCurrent_ < numCells_) {
    for (uint64_t i = 0; i < numCells_; ++i) {
      if (cellStates_[i].layer != RL_Dragged) continue;
      cellStates_[i].layer = RL_Front;
      cellStates_[i].hidden = false;
      if (dataSource_) dataSource_->moveRow(i, dragIdxCurrent_, dragLevel_);
      moveVisibleCellIndices(i, dragIdxCurrent_);
      if (delegate_) delegate_->didCommitMoveRow(dragIdxCurrent_);
      reloadRow(dragIdxCurrent_, false);
    }
  }
  dragActive_ = false;
  dragIdxStart_ = kInvalidTableIndex;
  storedDragEvent_.reset();
}

// Moves one record, shifts the rows in between by its height and renumbers their cells before
// updateCells slides them. With rows 50 high, 1 to 3 puts rows 2 and 3 at 50 and 100 and the moved
// row at 200 - 50 = 150.
void UITableView::moveVisibleCellIndices(uint64_t from, uint64_t to) {
  if (from == to || from >= numCells_ || to >= numCells_) return;
  const float h = cellStates_[from].height;
  // Looked up before the renumbering, because a neighbour may take over this index in the loop.
  UITableViewCell* moved = getVisibleCell(from);
  if (from < to) {
    for (uint64_t i = from + 1; i <= to; ++i) cellStates_[i].top -= h;
    for (const auto& cell : visibleCells_) {
      UITableViewCell* c = cell.get();
      if (c == moved || c->currentIndex_ == kInvalidTableIndex || c->currentIndex_ <= from || c->currentIndex_ > to) {
        continue;
      }
      --c->currentIndex_;
      if (c->onIndexChanged) c->onIndexChanged(c, c->currentIndex_);
    }
    cellStates_[from].top = cellStates_[to + 1].currentY - h;
  } else {
    for (uint64_t i = to; i < from; ++i) cellStates_[i].top += h;
    for (const auto& cell : visibleCells_) {
      UITableViewCell* c = cell.get();
      if (c == moved || c->currentIndex_ == kInvalidTableIndex || c->currentIndex_ < to || c->currentIndex_ >= from) {
        continue;
      }
      ++c->currentIndex_;
      if (c->onIndexChanged) c->onIndexChanged(c, c->currentIndex_);
    }
    // The top of this record has already been shifted by h, while currentY still holds the old
    // place, which the moved row takes.
    cellStates_[from].top = cellStates_[to].currentY;
  }
  if (moved) {
    moved->currentIndex_ = to;
    if (moved->onIndexChanged) moved->onIndexChanged(moved, to);
  }
  const CellState record = cellStates_[from];
  // Erasing first makes the insert position the final index in both directions, and the closing
  // record stays last.
  cellStates_.erase(cellStates_.begin() + static_cast<std::ptrdiff_t>(from));
  cellStates_.insert(cellStates_.begin() + static_cast<std::ptrdiff_t>(to), record);
  updateCells(false);
}

uint32_t UITableView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) {
  if (dragActive_ && storedDragEvent_ && dragIdxCurrent_ < numCells_) {
    const float h = getSize()->height;
    float step = 0.0f;
    if (lastDragPoint_.y > h - kAutoscrollZone) {
      step = -kAutoscrollStep;
    } else if (lastDragPoint_.y < kAutoscrollZone) {
      step = kAutoscrollStep;
    }
    if (step != 0.0f) {
      // The replayed event has an unchanged position, so the last point is shifted to give
      // handleDrag a direction: a negative step leaves it above the pointer, which reads as moving
      // down.
      lastDragPoint_.y += step;
      const UIPoint offset = getContentOffset();
      setContentOffset({offset.x, offset.y + step}, false, true);
      handleDrag(storedDragEvent_.get(), true);
    }
  }
  return UIScrollView::onRunLoopUpdate(elapsedMs, timeMs);
}
