#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_tree_search_lists.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/net/http_image_cache.h"
#include "ui/search_bar.h"
#include "ui/tableview.h"

class DeviceTreeCell;
class TreeDataModel;
class TreeNode;
class UIAlertDialog;
class UIAuthenticationDialog;
class UIDialog;
class UIEventRecognizer;
struct UIInputEvent;
namespace tree {
class Data;
class DeviceData;
}
namespace video {
class Device;
}

// Puts the tree data model on screen in the sidebar's table: the table's data source and
// delegate, the search bar's delegate, a run-loop item (preview refresh) and the model's
// delegate. Turns model changes into animated row changes, keeps expansion in the model's tree,
// fills the cells, runs the search, the drags and the status actions, and reports through six
// callbacks. Table rows are the run indices of the tree's listed nodes. Main thread only; made
// and destroyed by the sidebar, which owns the table and the model and keeps both alive longer.
class DeviceTreeController : public IUITableViewDataSource,
                             public IUITableViewDelegate,
                             public IUISearchBarDelegate,
                             public IUIRunLoopItem,
                             public ITreeDataModelDelegate {
 public:
  // Reuse identifiers of the cells.
  enum : uint32_t { RI_Device = 0, RI_Group = 1, RI_Category = 2, RI_Favorite = 3, RI_Info = 4 };
  static constexpr uint32_t kImageCacheEntries = 128;
  static constexpr uint32_t kRefreshIntervalMs = 1001;
  static constexpr uint64_t kRefreshMaxAgeMs = 1000;
  static constexpr uint64_t kFillMaxAgeMs = 60000;
  static constexpr float kCategoryHeight = 40.0f;
  static constexpr float kOpenDeviceHeight = 175.0f;
  static constexpr float kInfoHeight = 80.0f;
  static constexpr uint32_t kUserNameBytes = 20;
  static constexpr uint32_t kPasswordBytes = 44;

  DeviceTreeController(UITableView* table, TreeDataModel* model);
  ~DeviceTreeController() override;
  DeviceTreeController(const DeviceTreeController&) = delete;
  DeviceTreeController& operator=(const DeviceTreeController&) = delete;

  // Assigned by the owner; each runs only when set.
  utils::Callback<void(tree::Data*)> deviceActivatedCallback_;
  utils::Callback<void(tree::DeviceData*)> credentialsChangedCallback_;
  utils::Callback<void(uint32_t handle)> favoriteActivatedCallback_;
  utils::Callback<void(uint32_t handle)> favoriteRemoveCallback_;
  utils::Callback<void(const std::vector<video::Device*>&)> searchResultCallback_;
  utils::Callback<void(const UITableView::CellState*)> selectionMovedCallback_;
  // Told of each row change asked of the table, in order: 'b' and 'e' open and close a batch,
  // 'i' and 'd' insert and delete a row (with the animation kind), 'r' reloads one and 's'
  // scrolls to one (with the position).
  utils::Callback<void(char operation, uint64_t row, uint32_t kind)> rowChangeObserver;

  // Owner's operations.
  void setEditing(bool editing, bool animated);
  void setSiteContentLocked(uint32_t locked) { siteContentLocked_ = locked; }
  void startUpdates();
  void stopUpdates();
  void detach();
  // category 0 "Cameras", 1 "Favorites"; always animated.
  void setCategoryHidden(uint8_t category, uint8_t hidden);
  void toggleExpansion(TreeNode* node);

  // Forwarded by the device cells.
  void onDeviceTapped(uint64_t row);
  void beginDeviceDrag(UIEventRecognizer* recognizer, uint64_t row, const UIInputEvent* pointer);
  void toggleInfoPanel(uint64_t row);

  // IUITableViewDataSource
  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t row,
                  bool heightChanging) override;
  uint64_t numberOfSections() override { return 2; }
  bool canEditRow(uint64_t row) override;
  void commitEditingStyle(uint32_t style, uint64_t row) override;
  bool canMoveRow(uint64_t row) override;
  bool moveRow(uint64_t from, uint64_t to, int32_t level) override;
  bool moveIndentationRange(uint64_t from, uint64_t to, int32_t* min, int32_t* max, int32_t* level,
                            int32_t* offset) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseId) override;
  void cellWillBeRecycled(UITableViewCell* cell) override;

  // IUITableViewDelegate
  float heightForRow(uint64_t row) override;
  void didSelectRow(uint64_t row) override;
  void didDeselectRow(uint64_t row) override;
  uint64_t targetIndexForMove(uint64_t from, uint64_t proposed) override;
  uint32_t editingStyleForRow(uint64_t row) override;
  void didBeginMoveRow(uint64_t row) override;
  void didDropRow(uint64_t row) override;
  void didCommitMoveRow(uint64_t row) override;
  void didReloadRow(uint64_t row) override;
  // The status button of a device row.
  void didPressAccessoryButton(uint64_t row);

  // IUISearchBarDelegate
  void textChanged(const std::u16string& text, bool committed) override;

  // IUIRunLoopItem: the preview refresh.
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  // ITreeDataModelDelegate
  void setIndentOffset(int8_t offset) override { indentOffset_ = offset; }
  void reloadData() override;
  void beginUpdates() override;
  void itemRemoved(tree::Data* item) override;
  void endUpdates() override;
  void insertRow(int32_t row, uint32_t kind, bool select) override;
  void deleteRow(int32_t row, uint32_t kind) override;
  void moveRow(int32_t from, int32_t to) override;
  void reloadRow(int32_t row) override;
  void selectRow(int32_t row, bool expand) override;
  void deselectRow(int32_t row) override;
  void setItemExpanded(int32_t row, bool expanded) override;

  // Previews: a finished download (the cache's keep callback); true when a visible cell took it.
  bool onImageLoaded(HTTPImageCache::CachedImage* entry);
  // The status actions, found by the device's id when they run.
  void applyCredentials(UIAuthenticationDialog* dialog, const sys::UUID& deviceId);
  void continueWithDevice(const sys::UUID& deviceId);
  void retryConnection(const sys::UUID& deviceId);

  // The search of the text, as a change of the search bar runs it.
  void runSearch(const std::u16string& text);

  bool isUpdating() const { return updatesActive_ != 0; }
  bool isEditing() const { return editing_ != 0; }
  int8_t indentOffset() const { return indentOffset_; }
  uint32_t siteContentLocked() const { return siteContentLocked_; }
  HTTPImageCache& imageCache() { return *imageCache_; }
  const std::vector<tree::DeviceData*>& previewDevices() const { return previewDevices_; }
  const std::u16string& searchText() const { return searchText_; }

 private:
  void insertTableRow(uint64_t row, uint32_t kind);
  void deleteTableRow(uint64_t row, uint32_t kind);
  void beginTableUpdates();
  void endTableUpdates();
  void reloadTableRow(uint64_t row, bool animated);
  void scrollTable(int32_t row, bool animated, uint32_t position);
  tree::Data* itemAt(uint64_t row) const;
  TreeNode* nodeAt(uint64_t row) const;
  uint64_t rowOfNode(const TreeNode* node) const;
  tree::DeviceData* deviceItemById(const sys::UUID& id) const;
  TreeNode* categoryNode(uint8_t category) const;
  bool filterNode(TreeNode* node, const char* search, DeviceTreeSearchLists& lists);
  void fillDeviceCell(DeviceTreeCell* cell, tree::DeviceData* device, TreeNode* node, bool heightChanging);
  void fillCell(UITableViewCell* cell, tree::Data* item, TreeNode* node, bool heightChanging);
  void releaseShownImage(DeviceTreeCell* cell);
  void addPreviewDevice(tree::DeviceData* device);
  void removePreviewDevice(const tree::DeviceData* device);
  void showLogOnDialog(tree::DeviceData* device);
  void showReachabilityAlert(tree::DeviceData* device);

  TreeDataModel* model_;
  UITableView* tableView_;
  uint8_t updatesActive_ = 0;
  uint8_t editing_ = 0;
  uint8_t collapsedForDrag_ = 0;
  int8_t indentOffset_ = -2;
  uint32_t siteContentLocked_ = 1;
  std::unique_ptr<HTTPImageCache> imageCache_;
  std::vector<tree::DeviceData*> previewDevices_;
  // The preview refresh's running count of milliseconds.
  uint32_t refreshCounter_ = 0;
  // The last search text; a run after the model added rows applies it again.
  std::u16string searchText_;
  // The model's open batches, and a search to run when the last one closes.
  uint32_t modelBatchDepth_ = 0;
  bool searchAfterBatch_ = false;
  // Rows the model added while the table was not updated, to be judged at the next start.
  bool searchAfterStart_ = false;
  // The cells' link to this controller, emptied when it goes.
  std::shared_ptr<DeviceTreeController*> ownerLink_;
};
