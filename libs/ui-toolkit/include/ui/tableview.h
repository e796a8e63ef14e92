#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_point.h"
#include "ui/scrollview.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"
#include "ui/table_view_index.h"

class DragIndicator;
struct UIDragAndDropData;

// The toolkit's vertical list: one column of rows of any height from a data source, sized and
// reported through a delegate. Only the rows in the viewport and one beyond its bottom edge have
// cells; the others wait in a pool by reuse identifier. Rows are inserted, deleted, reloaded and
// moved with animations, selected, edited and dragged to a new place (through the view manager's
// drag and drop). Main thread only; made with std::make_shared. The data source and the delegate
// are not owned and must outlive the table or be cleared first.
class UITableView : public UIScrollView {
 public:
  // Row animation kinds of insertRow and deleteRow.
  enum : uint32_t {
    RA_Fade = 0,
    RA_Left = 1,
    RA_Right = 2,
    RA_Collapse = 3,
    RA_FromAbove = 4,
    RA_Fly = 5,
    RA_Half = 6,
    RA_None = 7,
  };
  // Record layers.
  enum : uint32_t { RL_Front = 0, RL_Inserted = 2, RL_Dragged = 3 };
  // scrollToRow positions.
  enum : uint32_t { SP_Top = 0, SP_Bottom = 2 };
  static constexpr float kAutoscrollZone = 50.0f;
  static constexpr float kAutoscrollStep = 5.0f;

  // One per row, plus a closing record whose top is the total height.
  struct CellState {
    float currentY = 0.0f;  // where the row's cell stands now (content coordinates)
    float top = 0.0f;       // where it belongs
    float height = 0.0f;
    bool hidden = false;
    bool canEdit = false;
    bool canMove = false;
    uint32_t selectionState = UITableViewCell::SS_Normal;
    uint32_t editingStyle = 0;
    uint32_t layer = RL_Front;
    uint32_t animation = RA_None;
  };

  UITableView(UIPoint origin, UISize size);
  ~UITableView() override;

  bool onEvent(const UIInputEvent* form) override;
  bool onDragAndDrop(const UIInputEvent* form) override;
  void onViewportResized(const UISize& contentSize) override;
  void onContentOffsetChanged(const UIPoint& delta, const UIPoint& velocity) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  // Store the pointer only; reloadData shows the rows.
  void setDataSource(IUITableViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(IUITableViewDelegate* delegate) { delegate_ = delegate; }
  void reloadData();
  void reloadRow(uint64_t index, bool animated);
  // Indices beyond the rows are ignored.
  void insertRow(uint64_t index, uint32_t kind);
  void deleteRow(uint64_t index, uint32_t kind);
  void beginUpdates();
  void endUpdates();
  void dequeueReusableCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier);
  void selectRow(uint64_t index, bool animated, bool notify);
  // kInvalidTableIndex deselects every row; the delegate is not told.
  void deselectRow(uint64_t index, bool animated);
  void setAllowsSelection(bool allows);
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  void setEditing(bool editing, bool animated);
  bool isEditing() const { return editing_; }
  bool isAnimating() const { return animating_; }
  void scrollToRow(int32_t index, bool animated, uint32_t position);
  void removeAllCells();
  UITableViewCell* getVisibleCell(uint64_t index) const;
  void findVisibleCell(std::shared_ptr<UITableViewCell>& out, uint64_t index) const;
  const CellState& getCellState(uint64_t index) const;
  void moveVisibleCellIndices(uint64_t from, uint64_t to);

  uint64_t getNumberOfRows() const { return numCells_; }
  uint64_t getFirstVisibleRow() const { return firstVisible_; }
  uint64_t getLastVisibleRow() const { return lastVisible_; }
  size_t getVisibleCellCount() const { return visibleCells_.size(); }
  size_t getPoolSize() const { return reusePool_.size(); }
  float getRowWidth() const { return rowWidth_; }

  // Row reordering.
  void beginRowDrag(UITableViewCell* cell, const UIInputEvent* event);
  void handleDrag(const UIInputEvent* event, bool move);
  void endRowDrag();
  bool isRowDragActive() const { return dragActive_; }
  uint64_t getDragCurrentIndex() const { return dragIdxCurrent_; }
  int32_t getDragLevel() const { return dragLevel_; }
  DragIndicator* getDragIndicator() const { return dragIndicator_.get(); }

 private:
  void updateContentSize();
  void computeVisibleRange();
  bool rangeValid() const { return firstVisible_ != kInvalidTableIndex && lastVisible_ != kInvalidTableIndex; }
  // Asks the data source for the row's cell; with place, sizes, positions and adds it.
  UITableViewCell* configureCell(uint64_t index, bool place);
  void addRowAtEdge(uint64_t index);
  void recycleCell(uint64_t index);
  void poolCell(const std::shared_ptr<UITableViewCell>& cell, bool tellDataSource);
  void maintainEdges();
  void updateCells(bool lockInteraction);
  void finishCellAnimation();
  void shiftVisibleIndices(uint64_t from, int64_t delta, bool inclusive);
  void onCellPressed(UITableViewCell* cell);
  void onCellReleased(UITableViewCell* cell);
  // A press that ended without a tap (cancelled, or released off its row): the row's record and its
  // cell show the former state again, nobody is told.
  void onCellPressAbandoned(UITableViewCell* cell);
  void installCallbacks(UITableViewCell* cell);
  void deselectAll(bool animated);
  float bottomOf(uint64_t index) const { return cellStates_[index].currentY + cellStates_[index].height; }
  bool dropRow(UIDragAndDropData* data);
  void placeIndicator();
  void setIndicatorColor(int32_t paletteId);
  float indicatorIndentation(int32_t base, int32_t level) const;
  void reloadQueuedRows();
  // Ends a row drag whose row is gone: nothing is moved or reported for it afterwards.
  void abandonRowDrag();

  std::vector<CellState> cellStates_;
  IUITableViewDelegate* delegate_ = nullptr;
  IUITableViewDataSource* dataSource_ = nullptr;
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells_;
  std::vector<std::shared_ptr<UITableViewCell>> removedCells_;
  // Collapse offsets of removed cells, keyed by the cell so that adjacent rows deleted in one
  // batch keep one each.
  std::vector<std::pair<UITableViewCell*, float>> collapseOffsets_;
  std::vector<std::shared_ptr<UITableViewCell>> reusePool_;
  std::shared_ptr<UITableViewCell> reservedCell_;
  bool editing_ = false;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool inUpdateBatch_ = false;
  bool animating_ = false;
  // The row animations started and not yet ended, and the count's era: removeAllCells starts a
  // new one, and the ends of the animations it left behind are not counted.
  uint32_t cellAnimations_ = 0;
  uint32_t cellAnimationEpoch_ = 0;
  bool reloading_ = false;
  float averageRowHeight_ = 0.0f;
  float rowWidth_ = 0.0f;
  uint64_t numCells_ = 0;
  uint64_t firstVisible_ = kInvalidTableIndex;
  uint64_t lastVisible_ = kInvalidTableIndex;
  float indentationWidth_;
  uint64_t pendingScrollRow_ = kInvalidTableIndex;
  bool pendingScrollAnimated_ = false;
  uint32_t pendingScrollPosition_ = 0;
  bool interactionSaved_ = false;
  uint8_t savedInteraction_ = 0;

  // Row-drag state.
  bool dragActive_ = false;
  uint64_t dragIdxStart_ = kInvalidTableIndex;
  int32_t dragStartLevel_ = 0;
  uint64_t dragIdxCurrent_ = kInvalidTableIndex;
  int32_t dragMinLevel_ = 0;
  int32_t dragMaxLevel_ = 0;
  int32_t dragLevel_ = 0;
  int32_t dragBaseLevel_ = 0;
  UIPoint lastDragPoint_;
  std::unique_ptr<UIInputEvent> storedDragEvent_;
  float dragGrabOffset_ = 0.0f;
  bool moving_ = false;
  utils::InlineVector<int32_t, 8> rowsToReload_;
  std::shared_ptr<DragIndicator> dragIndicator_;
};
