/*
 * Connects the tree model to the table view: it answers the table's questions about rows and
 * replays the model's changes as row animations. Rows are numbered over the whole listed tree, and
 * the tree's index cache translates between nodes and rows, so it must be rebuilt after flags
 * change and before rows are read. The table hears of changes only between startUpdates and
 * stopUpdates; outside that span the tree still changes, and the next start reloads it whole.
 * Searches that new items call for are put off until a batch ends or updates start.
 */
#include "app/devicetree/device_tree_controller.h"

#include <algorithm>

#include "app/devicetree/category_data.h"
#include "app/devicetree/category_tree_cell.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_cell.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/favorite_tree_cell.h"
#include "app/devicetree/group_tree_cell.h"
#include "app/devicetree/info_tree_cell.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/heap.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"

namespace {

constexpr uint32_t TEXT_HIDE = 438;
constexpr uint32_t TEXT_SHOW = 439;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// Calls f for each child of node and, below an expanded child, for its descendants, depth-first.
template <typename F>
void forEachShownBelow(TreeNode* node, F&& f) {
  // The expansion of node itself is not checked, so callers can walk the children of a node that
  // is collapsed. The callback runs before the child's own expansion is read.
  for (size_t i = 0; i < node->getChildCount(); ++i) {
    TreeNode* child = &node->getChild(i);
    f(child);
    if (child->isExpanded()) forEachShownBelow(child, f);
  }
}

UIRunLoop* runLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getRunLoop() : nullptr;
}

}  // namespace

// The link holds a plain pointer to this controller. Cells get it as a weak pointer, so resetting
// this one shared pointer cuts all of them off.
DeviceTreeController::DeviceTreeController(UITableView* table, TreeDataModel* model)
    : model_(model), tableView_(table), ownerLink_(std::make_shared<DeviceTreeController*>(this)) {
  model_->setDelegate(this);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  imageCache_ = std::make_unique<HTTPImageCache>(kImageCacheEntries, utils::defaultHeap());
  imageCache_->setKeepCallback(
      [this](HTTPImageCache*, HTTPImageCache::CachedImage* entry) { return onImageLoaded(entry); });
}

DeviceTreeController::~DeviceTreeController() {
  // The order matters. The link goes first, so that no cell calls back while it is torn down.
  // Cells go before the image cache, because a cell can hold a reference to a cache entry. The
  // table and the model then forget this object before its members are destroyed.
  ownerLink_.reset();
  if (updatesActive_) {
    if (UIRunLoop* loop = runLoop()) loop->removeItem(this);
  }
  tableView_->removeAllCells();
  tableView_->setDataSource(nullptr);
  tableView_->setDelegate(nullptr);
  model_->setDelegate(nullptr);
  previewDevices_.clear();
  imageCache_->clear();
  imageCache_.reset();
}

// The observer hears of the change before the table acts on it. The wrappers below do the same,
// each with its own letter, so row changes should go through them and not straight to the table.
void DeviceTreeController::insertTableRow(uint64_t row, uint32_t kind) {
  if (rowChangeObserver) rowChangeObserver('i', row, kind);
  tableView_->insertRow(row, kind);
}

void DeviceTreeController::deleteTableRow(uint64_t row, uint32_t kind) {
  if (rowChangeObserver) rowChangeObserver('d', row, kind);
  tableView_->deleteRow(row, kind);
}

void DeviceTreeController::beginTableUpdates() {
  if (rowChangeObserver) rowChangeObserver('b', 0, 0);
  tableView_->beginUpdates();
}

void DeviceTreeController::endTableUpdates() {
  if (rowChangeObserver) rowChangeObserver('e', 0, 0);
  tableView_->endUpdates();
}

void DeviceTreeController::reloadTableRow(uint64_t row, bool animated) {
  if (rowChangeObserver) rowChangeObserver('r', row, animated ? 1 : 0);
  tableView_->reloadRow(row, animated);
}

void DeviceTreeController::scrollTable(int32_t row, bool animated, uint32_t position) {
  if (rowChangeObserver) rowChangeObserver('s', static_cast<uint64_t>(row), position);
  tableView_->scrollToRow(row, animated, position);
}

tree::Data* DeviceTreeController::itemAt(uint64_t row) const {
  // The model takes a signed 32-bit row; a larger number would turn into a different, possibly
  // negative, one in the cast.
  if (row > static_cast<uint64_t>(INT32_MAX)) return nullptr;
  return model_->itemAtRow(static_cast<int32_t>(row));
}

TreeNode* DeviceTreeController::nodeAt(uint64_t row) const {
  if (row >= model_->root().listedCount()) return nullptr;
  return model_->root().getNodeAtIndex(row);
}

uint64_t DeviceTreeController::rowOfNode(const TreeNode* node) const { return model_->root().getIndexOfNode(node); }

TreeNode* DeviceTreeController::categoryNode(uint8_t category) const {
  // Category 0 is the cameras and 1 the favorites; another number, or a category whose index is
  // unset, gives null.
  const uint64_t index = category == 0 ? model_->camerasIndex() : category == 1 ? model_->favoritesIndex()
                                                                               : TreeDataModel::UNSET;
  if (index == TreeDataModel::UNSET) return nullptr;
  return model_->nodeByKey(TreeKey{0, index});
}

void DeviceTreeController::setEditing(bool editing, bool animated) {
  // A repeated call with the same state stops here and does not restart the table's animation.
  if (static_cast<uint8_t>(editing) == editing_) return;
  editing_ = editing;
  tableView_->setEditing(editing, animated);
}

void DeviceTreeController::startUpdates() {
  // Rows the model added meanwhile are judged before the table reads them.
  if (searchAfterStart_) {
    searchAfterStart_ = false;
    if (!searchText_.empty()) runSearch(searchText_);
  }
  updatesActive_ = 1;
  if (UIRunLoop* loop = runLoop()) loop->addItem(this);
  tableView_->reloadData();
}

void DeviceTreeController::stopUpdates() {
  // Cleared before the cells go, so that a model change arriving from here on is no longer passed
  // on as a row change.
  updatesActive_ = 0;
  if (UIRunLoop* loop = runLoop()) loop->removeItem(this);
  // The table is not told of the model's changes from now on: it keeps no rows that it could
  // show again (a resize of the hidden pane, a scroll still running) from the model's present,
  // and learns the rows anew when updates start.
  tableView_->removeAllCells();
}

void DeviceTreeController::detach() {
  // Drops cells, preview devices and pictures but leaves the delegates connected, unlike the
  // destructor. The cells go first, as they can still refer to cached pictures.
  tableView_->removeAllCells();
  previewDevices_.clear();
  imageCache_->clear();
}

// Rows.

uint64_t DeviceTreeController::numberOfRowsInSection(uint64_t section) {
  TreeRoot& root = model_->root();
  // No category without an open site.
  if (section >= root.getChildCount()) return 0;
  const TreeNode& category = root.getChild(section);
  // A hidden category takes its own row away too. Otherwise the 1 below stands for the category's
  // row: with three visible rows under it the section has four.
  if (category.getStateFlag4()) return 0;
  return 1 + category.countVisibleRows(true);
}

void DeviceTreeController::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseId) {
  switch (reuseId) {
    case RI_Device:
      // The device cell is the one kind that gets the link, as it calls the controller itself. An
      // unknown id yields no cell, which cellForRow tolerates.
      out = std::make_shared<DeviceTreeCell>(ownerLink_);
      break;
    case RI_Group:
      out = std::make_shared<GroupTreeCell>();
      break;
    case RI_Category:
      out = std::make_shared<CategoryTreeCell>();
      break;
    case RI_Favorite:
      out = std::make_shared<FavoriteTreeCell>();
      break;
    case RI_Info:
      out = std::make_shared<InfoTreeCell>();
      break;
    default:
      out.reset();
      break;
  }
}

void DeviceTreeController::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t row,
                                      bool heightChanging) {
  tree::Data* item = itemAt(row);
  // The table must not ask for a row the model doesn't have; a stale row count ends here, not in
  // an empty cell.
  FATAL_ASSERT_MSG(item, "item");
  uint32_t reuseId = 0;
  switch (item->dataType) {
    case tree::CT_Device:
      reuseId = RI_Device;
      break;
    case tree::CT_Group:
      reuseId = RI_Group;
      break;
    case tree::CT_Category:
      reuseId = RI_Category;
      break;
    case tree::CT_Favorite:
      reuseId = RI_Favorite;
      break;
    case tree::CT_Info:
      reuseId = RI_Info;
      break;
    default:
      out.reset();
      return;
  }
  table->dequeueReusableCell(out, reuseId);
  if (out) fillCell(out.get(), item, nodeAt(row), heightChanging);
}

float DeviceTreeController::heightForRow(uint64_t row) {
  tree::Data* item = itemAt(row);
  FATAL_ASSERT_MSG(item, "item");
  switch (item->dataType) {
    case tree::CT_Category:
    case tree::CT_Group:
    case tree::CT_Favorite:
      return kCategoryHeight;
    case tree::CT_Device: {
      TreeNode* node = nodeAt(row);
      // A device row is tall only while its info is expanded. Whoever changes that flag has to
      // make the table ask for the height again.
      return node && node->isInfoExpanded() ? kOpenDeviceHeight : kCategoryHeight;
    }
    case tree::CT_Info:
      return kInfoHeight;
    default:
      return 0.0f;
  }
}

// Editing.

bool DeviceTreeController::canEditRow(uint64_t row) {
  tree::Data* item = itemAt(row);
  FATAL_ASSERT_MSG(item, "item");
  return item->dataType == tree::CT_Category || item->dataType == tree::CT_Device ||
         item->dataType == tree::CT_Group || item->dataType == tree::CT_Favorite;
}

// Style 2 is the one commitEditingStyle acts on. Lock value 0 allows it for devices, groups and
// favorites, 1 for favorites alone, and a higher value for nothing. Categories count as editable
// in canEditRow but get style 0 here.
uint32_t DeviceTreeController::editingStyleForRow(uint64_t row) {
  tree::Data* item = itemAt(row);
  FATAL_ASSERT_MSG(item, "item");
  const uint32_t kind = item->dataType;
  switch (siteContentLocked_) {
    case 0:
      return kind == tree::CT_Device || kind == tree::CT_Group || kind == tree::CT_Favorite ? 2 : 0;
    case 1:
      return kind == tree::CT_Favorite ? 2 : 0;
    default:
      return 0;
  }
}

void DeviceTreeController::commitEditingStyle(uint32_t style, uint64_t row) {
  if (style != 2) return;
  tree::Data* item = itemAt(row);
  if (!item) return;
  if (item->dataType == tree::CT_Favorite) {
    // The favorite manager removes it; the model then deletes the row.
    if (favoriteRemoveCallback_) favoriteRemoveCallback_(static_cast<tree::FavoriteData*>(item)->handle);
    return;
  }
  // Devices and groups are removed through the model, which reports the lost rows back through its
  // delegate calls.
  model_->removeItemAt(static_cast<int32_t>(row), true);
}

// Selection and taps.

void DeviceTreeController::didSelectRow(uint64_t row) {
  tree::Data* item = itemAt(row);
  if (!item) return;
  // While editing, a selection goes to the model and nothing opens or is activated.
  if (tableView_->isEditing()) {
    model_->selectItem(item, static_cast<uint32_t>(row), true);
    return;
  }
  const uint32_t kind = item->dataType;
  TreeNode* node = nodeAt(row);
  // Toggling changes rows below this one only, so row still names the same item in the calls that
  // follow.
  if ((kind == tree::CT_Category || kind == tree::CT_Group) && node) toggleExpansion(node);
  tableView_->deselectRow(row, true);
  if (kind == tree::CT_Favorite) {
    if (favoriteActivatedCallback_) favoriteActivatedCallback_(static_cast<tree::FavoriteData*>(item)->handle);
  } else if (kind == tree::CT_Category && node) {
    // The cast gives null when the category's cell is not on screen. The text is chosen after the
    // toggle: an open category offers to hide, a closed one to show.
    if (auto* cell = dynamic_cast<CategoryTreeCell*>(tableView_->getVisibleCell(row))) {
      cell->getHintLabel()->setText(text(node->isExpanded() ? TEXT_HIDE : TEXT_SHOW));
    }
  }
}

void DeviceTreeController::didDeselectRow(uint64_t row) {
  // Outside editing a deselection means nothing to the model; didSelectRow itself deselects each
  // row it handles there.
  if (!editing_) return;
  tree::Data* item = itemAt(row);
  FATAL_ASSERT_MSG(item, "item");
  model_->selectItem(item, static_cast<uint32_t>(row), true);
}

// Device taps come from the cell's own recognizer, not from didSelectRow, which activates
// favorites but no devices. While editing, the tap selects the item in the model.
void DeviceTreeController::onDeviceTapped(uint64_t row) {
  tree::Data* item = itemAt(row);
  if (!item || item->dataType != tree::CT_Device) return;
  if (!editing_) {
    if (deviceActivatedCallback_) deviceActivatedCallback_(item);
  } else {
    model_->selectItem(item, static_cast<uint32_t>(row), true);
  }
}

// Expanding, collapsing and hiding.

void DeviceTreeController::toggleExpansion(TreeNode* node) {
  // A node with nothing below it is left as it is, so it can't be marked expanded.
  if (!node || node->countAllRows(true) == 0) return;
  TreeRoot& root = model_->root();
  std::vector<uint64_t> rows;
  if (!node->isExpanded()) {
    node->setExpanded(true);
    forEachShownBelow(node, [](TreeNode* n) { n->setStateFlag3(false); });
    // The new rows have numbers only after this rebuild, which is why they are collected in a
    // second walk.
    root.rebuildIndexCache();
    // A table that is not updated learns the tree anew at the next start.
    if (!updatesActive_) return;
    forEachShownBelow(node, [&](TreeNode* n) {
      const uint64_t row = root.getIndexOfNode(n);
      if (row != kInvalidTreeIndex) rows.push_back(row);
    });
    beginTableUpdates();
    // Top down, with the numbers of the finished tree: opening row 2 with three children inserts
    // 3, 4 and 5, each finding the rows above it already in place.
    for (uint64_t row : rows) insertTableRow(row, UITableView::RA_FromAbove);
  } else {
    // Row numbers are taken while the cache still describes the open tree. Only this node is then
    // collapsed: expanded groups below it keep their state and show their children again when it
    // is reopened.
    forEachShownBelow(node, [&](TreeNode* n) {
      const uint64_t row = root.getIndexOfNode(n);
      if (row != kInvalidTreeIndex) rows.push_back(row);
      n->setStateFlag3(true);
    });
    node->setExpanded(false);
    root.rebuildIndexCache();
    if (!updatesActive_) return;
    beginTableUpdates();
    // Bottom up, so that a deletion doesn't shift the rows still to go: 5, 4, 3 for the example
    // above.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) deleteTableRow(*it, UITableView::RA_Collapse);
  }
  endTableUpdates();
  tree::Data* item = model_->item(node->getKey().low);
  if (item && (item->dataType == tree::CT_Category || item->dataType == tree::CT_Group)) {
    const uint64_t row = root.getIndexOfNode(node);
    // Reloaded after the batch, so that the cell is filled from the node's new state. The row
    // number is read from the rebuilt cache.
    if (row != kInvalidTreeIndex) reloadTableRow(row, true);
  }
}

void DeviceTreeController::setCategoryHidden(uint8_t category, uint8_t hidden) {
  TreeNode* node = categoryNode(category);
  if (!node) return;
  TreeRoot& root = model_->root();
  std::vector<uint64_t> rows;
  const auto collect = [&](TreeNode* n) {
    const uint64_t row = root.getIndexOfNode(n);
    // Nodes without a row, such as those below a collapsed category, are skipped but still get
    // their flag changed by the walks below.
    if (row != kInvalidTreeIndex) rows.push_back(row);
  };
  if (hidden == 1 && !node->getStateFlag4()) {
    // Each number is read before the node's flag is set, and the cache is rebuilt only after the
    // walk.
    collect(node);
    node->setStateFlag4(true);
    forEachShownBelow(node, [&](TreeNode* n) {
      collect(n);
      n->setStateFlag4(true);
    });
    root.rebuildIndexCache();
    if (!updatesActive_) return;
    beginTableUpdates();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) deleteTableRow(*it, UITableView::RA_Fade);
    endTableUpdates();
  } else if (hidden == 0 && node->getStateFlag4()) {
    node->setStateFlag4(false);
    forEachShownBelow(node, [](TreeNode* n) { n->setStateFlag4(false); });
    root.rebuildIndexCache();
    if (!updatesActive_) return;
    // When showing, the numbers come from the rebuilt cache instead, the category's own row first,
    // so the list is in ascending order for the inserts.
    collect(node);
    forEachShownBelow(node, collect);
    beginTableUpdates();
    for (uint64_t row : rows) insertTableRow(row, UITableView::RA_Fade);
    endTableUpdates();
  }
  root.rebuildIndexCache();
}

// The model's calls.

void DeviceTreeController::reloadData() {
  if (updatesActive_) tableView_->reloadData();
}

void DeviceTreeController::beginUpdates() {
  // Counted even while the table isn't updated, so that the depth stays right if updates start or
  // stop inside a batch.
  ++modelBatchDepth_;
  if (updatesActive_) beginTableUpdates();
}

void DeviceTreeController::endUpdates() {
  if (modelBatchDepth_ > 0) --modelBatchDepth_;
  if (updatesActive_) endTableUpdates();
  // Waits for the outermost batch: at depth 2 the first end leaves 1 and does nothing, the second
  // runs the search once, however many rows were added. The flag is cleared first, so a batch
  // begun by the search can't set off another run by the old flag.
  if (modelBatchDepth_ == 0 && searchAfterBatch_) {
    searchAfterBatch_ = false;
    runSearch(searchText_);
  }
}

void DeviceTreeController::insertRow(int32_t row, uint32_t kind, bool select) {
  // An item without a row (below a collapsed group) is judged by the search too: it shows
  // when the group is opened.
  if (!updatesActive_) {
    if (!searchText_.empty()) searchAfterStart_ = true;
    return;
  }
  // A negative row means the item isn't listed now; the table is left alone, but the search below
  // still runs.
  if (row >= 0) {
    const uint64_t index = static_cast<uint64_t>(row);
    insertTableRow(index, kind == tree::CT_Favorite ? UITableView::RA_Right : UITableView::RA_Fade);
    if (select) tableView_->selectRow(index, true, true);
    scrollTable(row, true, UITableView::SP_Top);
  }
  // While a search is set, new rows are judged once the model's batch is done.
  if (searchText_.empty()) return;
  if (modelBatchDepth_ > 0) {
    searchAfterBatch_ = true;
  } else {
    runSearch(searchText_);
  }
}

void DeviceTreeController::deleteRow(int32_t row, uint32_t kind) {
  // A negative row had no place in the table, so there is nothing to delete.
  if (!updatesActive_ || row < 0) return;
  const bool slide = kind == tree::CT_Favorite || kind == tree::CT_Info;
  deleteTableRow(static_cast<uint64_t>(row), slide ? UITableView::RA_Right : UITableView::RA_Fade);
}

void DeviceTreeController::moveRow(int32_t from, int32_t to) {
  if (from < 0 || to < 0) return;
  tableView_->moveVisibleCellIndices(static_cast<uint64_t>(from), static_cast<uint64_t>(to));
}

void DeviceTreeController::reloadRow(int32_t row) {
  if (updatesActive_ && row >= 0) reloadTableRow(static_cast<uint64_t>(row), true);
}

void DeviceTreeController::selectRow(int32_t row, bool expand) {
  if (row < 0) return;
  const uint64_t index = static_cast<uint64_t>(row);
  TreeNode* node = nodeAt(index);
  // Expanded before it is selected. The rows this adds lie below the node, so index stays valid.
  if (expand && node && !node->isExpanded()) toggleExpansion(node);
  tableView_->selectRow(index, true, false);
  // The table may know fewer rows than the model, for example while updates are stopped, so its
  // count is checked before the cell state is read.
  if (selectionMovedCallback_ && index < tableView_->getNumberOfRows()) {
    selectionMovedCallback_(&tableView_->getCellState(index));
  }
}

void DeviceTreeController::deselectRow(int32_t row) {
  // Unlike in the other calls, a negative row isn't dropped: it is handed on as
  // kInvalidTableIndex.
  tableView_->deselectRow(row < 0 ? kInvalidTableIndex : static_cast<uint64_t>(row), true);
}

void DeviceTreeController::setItemExpanded(int32_t row, bool expanded) {
  TreeNode* node = row < 0 ? nullptr : nodeAt(static_cast<uint64_t>(row));
  // A row without a node or item is a caller's error and stops here, before node is used.
  FATAL_ASSERT_MSG(node && model_->item(node->getKey().low), "item");
  // Toggled only on a difference, so repeating a call is harmless. A node with nothing below it
  // stays collapsed even when asked to expand.
  if (node->isExpanded() != expanded) toggleExpansion(node);
}
