/*
 * Starts drags that carry an item with a picture of its view, and answers the table while a row is
 * moved inside it. For such a move canMoveRow admits the row, didBeginMoveRow collapses it,
 * targetIndexForMove and moveIndentationRange limit where and how deep it may land, and moveRow
 * hands the change to the model. didDropRow and didCommitMoveRow open the row again when
 * collapsedForDrag_ says the drag closed it. Rows are turned into nodes by nodeAt, and the low
 * part of a node's key is the index of its item in the model.
 */
#include <memory>

#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"

namespace {

bool isDeviceOrGroup(const tree::Data* item) {
  return item && (item->dataType == tree::CT_Device || item->dataType == tree::CT_Group);
}

}  // namespace

void DeviceTreeController::beginDeviceDrag(UIEventRecognizer* recognizer, uint64_t row, const UIInputEvent* pointer) {
  if (row == kInvalidTableIndex || !recognizer) return;
  UIView* source = recognizer->getTargetView();
  if (!source) return;
  tree::Data* item = itemAt(row);
  if (!item) return;
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  auto data = std::make_shared<UIDragAndDropData>();
  data->sourceView = source->shared_from_this();
  data->grabPoint = recognizer->location;
  data->payload = std::make_shared<DeviceDataDragWrapper>(item);
  auto image = std::make_shared<UIImageView>(UIPoint{0.0f, 0.0f}, *source->getSize());
  std::shared_ptr<UIBitmap> snapshot;
  manager->createScreenshot(snapshot, data->sourceView, 2);
  // Without a snapshot the drag still starts, with an image view that has no bitmap.
  if (snapshot) image->setBitmap(snapshot);
  data->dragImage = image;
  // Keeps the image under the pointer at the point where it was gripped: a grab at (12, 8) gives
  // an offset of (-12, -8).
  data->offset = {-data->grabPoint.x, -data->grabPoint.y};
  manager->beginDragAndDrop(data, pointer);
}

bool DeviceTreeController::canMoveRow(uint64_t row) {
  // The value 1 pins devices and groups only; categories and favorites can still be moved.
  if (siteContentLocked_ != 1) return true;
  tree::Data* item = itemAt(row);
  FATAL_ASSERT_MSG(item, "item");
  return !isDeviceOrGroup(item);
}

uint64_t DeviceTreeController::targetIndexForMove(uint64_t from, uint64_t proposed) {
  if (proposed == from) return from;
  tree::Data* item = itemAt(from);
  if (!item) return proposed;
  switch (item->dataType) {
    case tree::CT_Device:
    case tree::CT_Group:
      // Devices and groups may land only on rows of their own two types; over anything else the
      // row stays where it was.
      return isDeviceOrGroup(itemAt(proposed)) ? proposed : from;
    case tree::CT_Category: {
      TreeNode* source = nodeAt(from);
      TreeNode* target = nodeAt(proposed);
      FATAL_ASSERT_MSG(target, "targetItem");
      // The proposed row may lie deep inside another category, so the climb finds the ancestor at
      // the dragged row's own depth.
      const uint32_t depth = source->getDepth();
      while (target->getDepth() > depth && target->getParent()) target = target->getParent();
      FATAL_ASSERT_MSG(target->getDepth() == depth, "targetHierarchy == sourceHierarchy");
      if (target == source) return from;
      const uint64_t targetRow = rowOfNode(target);
      // Going down, the category must land behind the whole block of the target: with the target
      // at row 5 and 3 visible rows under it, the result is 8. Going up, it takes the target's own
      // row.
      return from < proposed ? targetRow + target->countVisibleRows(true) : targetRow;
    }
    case tree::CT_Favorite: {
      const tree::Data* other = itemAt(proposed);
      return other && other->dataType == tree::CT_Favorite ? proposed : from;
    }
    default:
      return proposed;
  }
}

// Gives the levels the dragged row may take at its new place and returns whether there is a
// choice. Where no case sets min and max, the caller's values stand.
bool DeviceTreeController::moveIndentationRange(uint64_t from, uint64_t to, int32_t* min, int32_t* max,
                                                int32_t* level, int32_t* offset) {
  TreeNode* moved = nodeAt(from);
  tree::Data* item = itemAt(from);
  if (offset) *offset = 0;
  if (level && moved) *level = static_cast<int32_t>(moved->getDepth());
  if (!item || !moved) return *min != *max;
  TreeNode* defaultGroup = model_->root().findByKey(TreeKey{0, model_->defaultGroupIndex()});
  const int32_t defaultDepth = defaultGroup ? static_cast<int32_t>(defaultGroup->getDepth()) : 0;
  switch (item->dataType) {
    case tree::CT_Category:
      *min = *max = 0;
      break;
    case tree::CT_Device:
    case tree::CT_Group: {
      // Finds the neighbors the row will have after the move. From 2 to 5, row 5 shifts up and
      // ends above, with 6 below; from 5 to 2, they are 1 and 2. At row 0 nothing is above, and
      // the check below keeps the wrapped index from being used.
      const bool down = from < to;
      const uint64_t above = down ? to : to - 1;
      const uint64_t below = down ? to + 1 : (from > to ? to : to + 1);
      TreeNode* aboveNode = (down || to > 0) ? nodeAt(above) : nullptr;
      tree::Data* aboveItem = aboveNode ? model_->item(aboveNode->getKey().low) : nullptr;
      // Directly under a category the default group stands in as the row above, so the lowest
      // level is one inside that group.
      if (aboveItem && aboveItem->dataType == tree::CT_Category && defaultGroup) {
        aboveNode = defaultGroup;
        aboveItem = model_->item(defaultGroup->getKey().low);
      }
      // Under a group at depth 2 the row starts at level 3, inside it; under a device at depth 3
      // it starts at 3, beside it.
      if (aboveItem && aboveItem->dataType == tree::CT_Group) {
        *min = static_cast<int32_t>(aboveNode->getDepth()) + 1;
      } else if (aboveItem && aboveItem->dataType == tree::CT_Device) {
        *min = static_cast<int32_t>(aboveNode->getDepth());
      }
      TreeNode* belowNode = nodeAt(below);
      if (belowNode && isDeviceOrGroup(model_->item(belowNode->getKey().low))) {
        *max = static_cast<int32_t>(belowNode->getDepth());
      } else {
        *max = defaultDepth + 1;
      }
      if (offset) *offset = indentOffset_;
      break;
    }
    case tree::CT_Favorite:
      *min = *max = static_cast<int32_t>(moved->getDepth());
      if (offset) *offset = -1;
      break;
    default:
      break;
  }
  return *min != *max;
}

bool DeviceTreeController::moveRow(uint64_t from, uint64_t to, int32_t level) {
  // A device or group taken one level below a collapsed group that has rows would go first in it
  // and open it, showing rows the table does not know of while it moves the dragged row: refused,
  // the group is opened first.
  tree::Data* item = itemAt(from);
  // The dragged row was collapsed when the drag began; rows that opened below it since (a device
  // or favorite added to it) would move with it in the tree while the table moves the one row.
  TreeNode* moving = nodeAt(from);
  if (from != to && moving && moving->isExpanded() && moving->countVisibleRows(true) > 0) return false;
  // The test of to keeps to - 1 from wrapping at row 0. Example: a move from 5 to 2 under a
  // collapsed, filled group of depth 2 in row 1 is refused at level 3 but goes on at level 2.
  if (isDeviceOrGroup(item) && from != to && (from < to || to > 0)) {
    TreeNode* reference = nodeAt(from < to ? to : to - 1);
    tree::Data* referenceItem = reference ? model_->item(reference->getKey().low) : nullptr;
    if (referenceItem && referenceItem->dataType == tree::CT_Group && !reference->isExpanded() &&
        reference->countAllRows(true) > 0 && level > static_cast<int32_t>(reference->getDepth())) {
      return false;
    }
  }
  return model_->moveItem(static_cast<int32_t>(from), static_cast<int32_t>(to), level);
}

void DeviceTreeController::didBeginMoveRow(uint64_t row) {
  collapsedForDrag_ = 0;
  TreeNode* node = nodeAt(row);
  // A closed row travels as a single table row. One without rows below is left alone, so the flag
  // records only a real collapse.
  if (node && node->isExpanded() && node->countAllRows(true) > 0) {
    toggleExpansion(node);
    collapsedForDrag_ = 1;
  }
}

void DeviceTreeController::didDropRow(uint64_t row) {
  if (collapsedForDrag_) {
    if (TreeNode* node = nodeAt(row)) {
      // didCommitMoveRow makes the same check with the same flag, so whichever runs second must
      // not toggle an open node shut.
      if (!node->isExpanded()) toggleExpansion(node);
    }
  }
  const int32_t selected = model_->selectedRow();
  if (selected >= 0 && selectionMovedCallback_) {
    tableView_->selectRow(static_cast<uint64_t>(selected), true, false);
    // The model's row is checked against the table's count before the cell state is read.
    if (static_cast<uint64_t>(selected) < tableView_->getNumberOfRows()) {
      selectionMovedCallback_(&tableView_->getCellState(static_cast<uint64_t>(selected)));
    }
  }
}

void DeviceTreeController::didCommitMoveRow(uint64_t row) {
  if (!collapsedForDrag_) return;
  if (TreeNode* node = nodeAt(row)) {
    if (!node->isExpanded()) toggleExpansion(node);
  }
}
