#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/any_data.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/i_ui_view_hierarchy_listener.h"
#include "ui/core/view/ui_view.h"
#include "ui/grid_cell_rect.h"
#include "ui/grid_layout.h"

class UIGridGizmo;
class UIGridPreEventFilter;
class UILabel;
struct UIDragAndDropData;
struct UINativeTextLayout;

// Item views in a rectangular grid of equal cells; each item covers a block of whole cells or is
// an empty pane. Lays the views out with an animated pass, enlarges the selected view, lets the
// user move, resize, swap, add and remove items in editing mode, takes drops, and asks its owner
// through the placement and selection delegates before it changes items or the selection. The
// video wall derives from it. Main thread only; made with std::make_shared.
class UIGrid : public UIView, public IUIViewHierarchyListener {
 public:
  static constexpr uint32_t MAX_NUMBER_OF_ITEMS = 64;
  // Kinds of the placement delegate.
  enum : uint32_t { PK_Replace = 0, PK_Remove = 1, PK_Create = 2, PK_Swap = 3 };
  // Drag states while pressed.
  enum : uint32_t { DS_None = 0, DS_Move = 1, DS_Resize = 2, DS_Remove = 3 };

  // Implemented by item views that draw their own editing look.
  class IUIGridItem {
   public:
    virtual ~IUIGridItem() = default;
    virtual void setGridEditing(bool editing) = 0;
  };

  struct Item {
    UIGridCellRect cell;  // inclusive, absolute
    std::weak_ptr<UIView> view;  // empty or expired: an empty pane
    bool isGridItem = false;
  };

  struct ItemPlacement {
    std::shared_ptr<UIView> view;  // null for an empty pane
    UIGridCellRect cell;           // inclusive, grid-relative
    uint8_t flag = 0;
  };
  using ItemPlacementList = std::vector<ItemPlacement>;

  // The drag-and-drop payload that carries a view to be placed.
  struct GridDropData : AnyData {
    std::shared_ptr<UIView> view;
  };

  // (grid, kind, subject, items, count): false refuses the change.
  using PlacementDelegate = utils::Callback<bool(UIGrid*, uint32_t, const Item*, Item*, uint32_t)>;
  // (grid, last pointer, view or null): false refuses the change unless it is forced.
  using SelectionDelegate = utils::Callback<bool(UIGrid*, const UIPoint*, const std::shared_ptr<UIView>*)>;
  using ViewRemovedCallback = utils::Callback<void(UIGrid*, UIView*)>;

  UIGrid(UIPoint origin, UISize size);
  ~UIGrid() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources) override;
  void onHierarchyChanged(int change, UIView* view) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onKeyDown(const UIInputEvent* form) override;
  bool onDragAndDrop(const UIInputEvent* form) override;
  void addSubview(std::shared_ptr<UIView> view) override;
  bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous) override;

  void subviewRemoved(UIView* view) override { onSubviewRemoved(view); }
  void subviewAdded(UIView*) override {}
  void onSubviewRemoved(UIView* view);

  // Delegates; may stay empty.
  void setPlacementDelegate(const PlacementDelegate& d) { placementDelegate_ = d; }
  void setSelectionDelegate(const SelectionDelegate& d) { selectionDelegate_ = d; }
  void setViewRemovedCallback(const ViewRemovedCallback& c) { viewRemovedCallback_ = c; }

  // Geometry (blocks in and out are grid-relative unless stated).
  void cellRectToView(UIRect* out, const UIGridCellRect& block) const;
  int32_t getItemCount(bool all) const;
  void setSelectionSize(float size) { selectionSize_ = size; }
  void setAspectFit(bool fit) { aspectFit_ = fit; }
  void setLayoutFlag(bool flag);
  // At least one column and one row; smaller values count as 1.
  void setGridSize(int32_t columns, int32_t rows);
  bool isEditing() const { return editing_; }
  bool isMaximized() const { return false; }
  const UIGridCellRect& getGridExtent() const { return grid_; }
  const std::vector<Item>& getItems() const { return items_; }
  const UIGridCellRect& getTarget() const { return target_; }
  const Item& getSelected() const { return selected_; }
  uint32_t getDragState() const { return dragState_; }
  int32_t getGizmoItem() const { return gizmoItem_; }
  int32_t getSwapTarget() const { return swapTarget_; }
  bool isInteractionReady() const { return interactionReady_; }
  bool isDragAndDropActive() const { return dragAndDropActive_; }
  float getEditFraction() const { return editFraction_.current(); }
  float getCellWidth() const { return cellWidth_.target(); }
  float getCellHeight() const { return cellHeight_.target(); }
  const std::shared_ptr<UIView>& getContentView() const { return contentView_; }
  const std::shared_ptr<UILabel>& getRemoveLabel() const { return removeLabel_; }
  const std::shared_ptr<UIGridGizmo>& getGizmo() const { return gizmo_; }
  const UIRect& getGizmoInnerRect() const { return gizmoInnerRect_; }

  // Items and selection.
  bool addItem(const std::shared_ptr<UIView>& view, const UIGridCellRect& block);
  void removeItem(int32_t index, bool erase);
  // Absolute block of the first empty item, else (unless onlyEmptyItems) the first free cell.
  void findFreeCell(UIGridCellRect* out, bool onlyEmptyItems, const UIPoint& point) const;
  void getCellAtPoint(UIGridCellRect* out, const UIPoint& viewPoint) const;
  int32_t getItemIndexAtPoint(const UIPoint& viewPoint) const;
  UIView* getItemViewAtPoint(const UIPoint& viewPoint) const;
  UIView* getSelectedItemView() const;
  void getCellRectOfView(UIGridCellRect* out, const UIView* view) const;
  bool selectItem(int32_t index, bool force);
  bool setSelectedItem(UIView* view);
  bool isItemSelected(int32_t index) const;
  int32_t itemIndexAtCell(int32_t column, int32_t row) const;
  uint32_t findOverlappingItems(const UIGridCellRect& block, int32_t* indexes, uint32_t capacity,
                                int32_t excluded) const;
  void setItemView(Item& item, const std::shared_ptr<UIView>& view, const UIGridCellRect& block);
  void removeItemsOfView(UIView* view, bool erase);
  void handleDrop(const UIInputEvent* form, bool inside);
  bool isDropEnabled() const { return dropEnabled_; }

  // Editing and interaction.
  void setEditing(bool editing);
  void beginPress(const UIPoint& p);
  void dragTo(const UIPoint& p);
  void endPress(const UIPoint& p, float contactSize);
  void resetInteraction(bool resign);
  void updateGizmoFrame();
  void setSwapTarget(int32_t index);
  void setDragState(uint32_t state);
  void pushColumns(int32_t line, int32_t count, const UIGridCellRect* band);
  void pushRows(int32_t line, int32_t count, const UIGridCellRect* band);
  int32_t collapseEmptyColumns(int32_t line, int32_t count);
  int32_t collapseEmptyRows(int32_t line, int32_t count);
  // Items beyond the line (left >= line for direction 0, right <= line for 1), nearest first.
  uint32_t itemsBeyondLine(int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const;
  // The same along rows (top >= line, bottom <= line).
  uint32_t rowsBeyondLine(int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const;

  // Layouts.
  void getLayout(GridLayout& out);
  void applyLayout(GridLayout& records);
  void copyItems(ItemPlacementList& out) const;
  // Outside editing only. An empty list leaves one empty cell.
  void setItemLayout(const ItemPlacementList& placements);
  // The test isValidGridLayout applies to placements that come from outside.
  static bool isValidItemLayout(const ItemPlacementList& placements);

  // Internal steps, public for the derived video wall.
  void cellToViewRect(UIRect* out, const UIGridCellRect& block, float inset, bool useTarget) const;
  void updateCellSize();
  bool fitGridToItems(int32_t margin, bool includeEmpty);
  UIGridCellRect itemsBounds(bool includeEmpty) const;
  void rebaseGrid();
  void sortItems();
  void layoutItem(const Item& item, float inset, bool fit);

 private:
  bool askPlacement(uint32_t kind, const Item* subject, Item* items, uint32_t count, bool emptyAccepts);
  void clearSwapTarget();
  void removeGrabbedItem();
  bool targetInsideGrid() const;
  uint32_t beyondLine(bool columns, int32_t* indexes, uint32_t capacity, int32_t line, uint32_t direction) const;
  void pushLine(bool columns, int32_t line, int32_t count, const UIGridCellRect* band);
  int32_t collapseLine(bool columns, int32_t line, int32_t count);
  void drawOverlay(UIDrawContext* ctx);
  bool defaultDropHandler(UIDragAndDropData* data);

  PlacementDelegate placementDelegate_;
  SelectionDelegate selectionDelegate_;
  ViewRemovedCallback viewRemovedCallback_;
  std::shared_ptr<UILabel> removeLabel_;
  UINativeTextLayout* plusGlyphLayout_ = nullptr;
  bool aspectFit_ = true;
  bool editing_ = false;
  bool dragAndDropActive_ = false;
  std::vector<Item> items_;
  UIGridCellRect grid_{0, 0, 2, 2};
  int32_t maxColumns_ = 7;
  int32_t maxRows_ = 5;
  // FLT_MAX until the first press records one.
  UIPoint currentPoint_;
  UIPoint pressPoint_;
  bool pointerActive_ = false;
  bool interactionReady_ = true;
  UIGridCellRect target_;
  int32_t gizmoItem_ = -1;
  int32_t swapTarget_ = -1;
  UIRect gizmoInnerRect_;
  bool moveMode_ = false;
  bool dropEnabled_ = true;
  uint32_t dragState_ = DS_None;
  animatable<float> cellHeight_;
  animatable<float> cellWidth_;
  animatable<float> editFraction_;
  float originShift_[2] = {0.0f, 0.0f};
  float gizmoMargin_ = 18.0f;
  float cellInset_ = 6.0f;
  std::unique_ptr<UIGridPreEventFilter> eventFilter_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIGridGizmo> gizmo_;
  Item selected_;
  float selectionSize_ = 0.0f;
  bool layoutFlag_ = true;
};
