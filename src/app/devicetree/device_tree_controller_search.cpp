/*
 * Narrows the device tree to the nodes that match a search text and passes the difference to the
 * table. textChanged keeps the text and starts runSearch, which lower-cases it and walks the tree
 * with filterNode; that decides node by node what to hide and gathers rows, nodes and devices in a
 * DeviceTreeSearchLists. Rows to delete are read before the index is rebuilt and rows to insert
 * after it, so the order of these steps matters.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/casing.h"
#include "foundation/utils/text_conversion.h"
#include "video/device/device.h"

namespace {

constexpr size_t kSearchInPlace = 128;
constexpr size_t kNameBytes = 64;
constexpr size_t kDeviceTextBytes = 256;
// A UTF-16 unit lower-cases into at most this many UTF-8 bytes.
constexpr size_t kBytesPerUnit = 4;

// Empty text matches nothing, although strstr would find an empty search in it.
bool contains(const char* text, const char* search) { return text[0] && std::strstr(text, search) != nullptr; }

// Lower-cases text into size bytes, terminated, as utils::wideToUtf8Lower and utils::utf8ToLower
// do. Text of ASCII characters only, which names and addresses mostly are, is cased here unit by
// unit: under the default casing rules each letter maps to one byte and the text is cut at
// size - 1 bytes, as the full forms cut it. False, and nothing usable written, for other text.
template <typename Unit>
bool asciiToLower(const Unit* text, char* destination, size_t size) {
  if (utils::casingLocale() != utils::CL_Default) return false;
  size_t n = 0;
  for (; n + 1 < size && text[n]; ++n) {
    const Unit unit = text[n];
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative, hence the test
    // below zero as well.
    if (unit < 0 || unit >= 0x80) return false;
    destination[n] = static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit + 32 : unit);
  }
  destination[n] = 0;
  return true;
}

bool wideMatches(const char16_t* text, size_t bytes, const char* search) {
  char buffer[kDeviceTextBytes];
  // Only the start of the text is compared: a limit of 64 leaves 63 bytes for it and one for the
  // terminator.
  const size_t size = std::min(bytes, sizeof buffer);
  if (!text) text = u"";
  if (!asciiToLower(text, buffer, size)) utils::wideToUtf8Lower(text, buffer, size);
  return contains(buffer, search);
}

}  // namespace

void DeviceTreeController::textChanged(const std::u16string& text, bool) {
  searchText_ = text;
  runSearch(text);
}

bool DeviceTreeController::filterNode(TreeNode* node, const char* search, DeviceTreeSearchLists& lists) {
  tree::Data* item = model_->item(node->getKey().low);
  if (!item) return node->getStateFlag1();
  const bool empty = search[0] == 0;
  bool hide = false;
  switch (item->dataType) {
    case tree::CT_Category:
    case tree::CT_Info:
      return false;
    case tree::CT_Group: {
      auto* group = static_cast<tree::GroupData*>(item);
      // A group whose own name does not match still stays if countAllRows(true) is not zero.
      hide = !empty && node->countAllRows(true) == 0 && !wideMatches(group->name, kNameBytes, search);
      break;
    }
    case tree::CT_Device: {
      auto* device = static_cast<tree::DeviceData*>(item);
      if (!empty) {
        // During a search a device is hidden until its name or, failing that, its address matches;
        // an entry without a device object stays hidden.
        hide = true;
        if (device->device) {
          if (wideMatches(device->device->getName(), kDeviceTextBytes, search)) {
            hide = false;
          } else {
            char url[kDeviceTextBytes];
            char lower[kDeviceTextBytes];
            if (device->device->getUrl(url, sizeof url, false)) {
              if (!asciiToLower(url, lower, sizeof lower)) utils::utf8ToLower(url, lower, sizeof lower);
              hide = !contains(lower, search);
            }
          }
        }
      }
      // An empty search hides no device, so the list then takes in each visited one that has a
      // device object.
      if (!hide && device->device) lists.matchingDevices.push_back(device->device);
      break;
    }
    case tree::CT_Favorite: {
      const std::u16string& name = static_cast<tree::FavoriteData*>(item)->name;
      hide = !empty && !wideMatches(name.c_str(), kNameBytes, search);
      break;
    }
    default:
      return node->getStateFlag1();
  }
  const bool wasHidden = node->getStateFlag1();
  // These flags keep the node out of the row lists; the returned answer still says whether the
  // search hides it.
  const bool blocked = node->getStateFlag3() || node->getStateFlag2() ||
                       (item->dataType == tree::CT_Favorite && node->getStateFlag4());
  if (!blocked && hide && !wasHidden) {
    const uint64_t row = model_->root().getIndexOfNode(node);
    if (row != kInvalidTreeIndex) lists.rowsToDelete.push_back(row);
  } else if (!blocked && !hide && wasHidden) {
    lists.nodesToReveal.push_back(node);
  }
  return hide;
}

void DeviceTreeController::runSearch(const std::u16string& text) {
  // The search text in place up to kSearchInPlace bytes, on the heap beyond.
  char inPlace[kSearchInPlace];
  std::vector<char> grown;
  char* search = inPlace;
  // 31 units need 125 bytes and fit in place; 32 need 129 and go to the heap.
  const size_t needed = text.size() * kBytesPerUnit + 1;
  if (needed > sizeof inPlace) {
    grown.resize(needed);
    search = grown.data();
  }
  utils::wideToUtf8Lower(text.c_str(), search, search == inPlace ? sizeof inPlace : needed);

  DeviceTreeSearchLists lists;
  const int32_t selected = model_->selectedRow();
  TreeRoot& root = model_->root();
  // The index stays as it was during the walk: rows to delete are the rows before the run.
  root.listedCount();
  root.visit([&](TreeNode* node) { return filterNode(node, search, lists); }, true);
  // Called ahead of the early returns below, so the callback gets the matches even when no row
  // changes.
  if (searchResultCallback_) searchResultCallback_(lists.matchingDevices);
  if (selected >= 0 && std::find(lists.rowsToDelete.begin(), lists.rowsToDelete.end(),
                                 static_cast<uint64_t>(selected)) != lists.rowsToDelete.end()) {
    model_->resetSelection(selected);
  }
  // Bottom up: rows 2, 5 and 7 go as 7, 5, 2, so a deletion does not shift those still to come.
  std::sort(lists.rowsToDelete.begin(), lists.rowsToDelete.end(), std::greater<>());
  root.rebuildIndexCache();
  if (!lists.nodesToReveal.empty()) {
    for (TreeNode* node : lists.nodesToReveal) {
      const uint64_t row = root.getIndexOfNode(node);
      if (row != kInvalidTreeIndex) lists.rowsToInsert.push_back(row);
    }
    // Top down: with new rows 1 and 3, inserting 1 first lets 3 go in at its final place.
    std::sort(lists.rowsToInsert.begin(), lists.rowsToInsert.end());
  }
  if (lists.rowsToDelete.empty() && lists.rowsToInsert.empty()) return;
  // The index is already rebuilt by now; without active updates only the table calls are left out.
  if (!updatesActive_) return;
  beginTableUpdates();
  for (uint64_t row : lists.rowsToDelete) {
    FATAL_ASSERT_MSG(row != kInvalidTableIndex, "*it != kInvalidTableIndex");
    deleteTableRow(row, UITableView::RA_Collapse);
  }
  for (uint64_t row : lists.rowsToInsert) {
    FATAL_ASSERT_MSG(row != kInvalidTableIndex, "*it != kInvalidTableIndex");
    insertTableRow(row, UITableView::RA_FromAbove);
  }
  scrollTable(0, true, UITableView::SP_Top);
  endTableUpdates();
}
