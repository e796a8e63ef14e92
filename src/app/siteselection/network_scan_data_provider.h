#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/siteselection/network_scan_item.h"
#include "ui/core/ui_point.h"
#include "foundation/utils/callback.h"
#include "ui/search_bar.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

namespace app {

// Turns discovery records into scan items, filters, orders and searches them, and keeps the
// chosen ones. Serves the scan list's table and search bar. Main thread only.
class NetworkScanDataProvider : public IUITableViewDataSource,
                                public IUITableViewDelegate,
                                public IUISearchBarDelegate {
 public:
  static constexpr float kRowHeight = 70.0f;
  static constexpr uint32_t kAllKinds = 0xFFFFFFFF;
  enum SearchField : uint32_t { SF_Name = 1, SF_FriendlyName = 2, SF_IPText = 4, SF_MAC = 8 };

  using ItemPtr = std::shared_ptr<NetworkScanItem>;
  using ExcludeFilter = utils::Callback<bool(const ItemPtr&)>;
  using SelectionCallback = utils::Callback<void(const std::u16string& ipText)>;
  static constexpr int32_t kMaskPointCount = 64;
  // Snapshots larger than this on either side are refused like undecodable ones.
  static constexpr uint32_t kMaxThumbnailSide = 4096;
  // A new row cell from the mask polygon and the row layout.
  using CellFactory = utils::Callback<std::shared_ptr<UITableViewCell>(const UIPoint* maskPoints,
                                                                      uint32_t rowLayout)>;
  // The table and the discovery manager are not owned; rows are laid out as
  // NetworkScanCellDefault's layout 0 or 1, made by the factory when one is given. With a
  // discovery manager rows show the devices' snapshots.
  NetworkScanDataProvider(UITableView* table, uint32_t rowLayout,
                          cfg::DeviceDiscoveryManager* thumbnailSource = nullptr,
                          CellFactory makeCell = CellFactory());
  ~NetworkScanDataProvider() override;

  // Sets what is listed and starts over: all, listed and chosen results are emptied. Kind bits:
  // 0 -> class 2, 1 -> class 1, 2 -> class 3, 3 -> class 4; kAllKinds lists every class.
  void setFilter(uint32_t kindFilter, const uint32_t* minimumFirmware, ExcludeFilter exclude);
  void setSearchFields(uint32_t fields) { searchFields_ = fields; }
  void setSelectionCallbacks(SelectionCallback selected, SelectionCallback deselected);
  // The records from firstNew on are new. firstNew 0 begins a new scan of the discovery manager,
  // also one started by another of its users: a device that an earlier scan listed already (same
  // MAC address and protocol port) keeps its item, with its selection and thumbnail.
  void addScanRecords(const cfg::DiscoveredDevice* records, uint32_t count, uint32_t firstNew);

  // -1, 0 or 1: unit by unit over the shorter length, then the shorter is smaller.
  static int compareNames(const std::u16string& a, const std::u16string& b);
  bool matchesSearch(const NetworkScanItem& item) const;
  // A snapshot answer of the discovery manager; 0 bytes does nothing.
  void onThumbnailReport(uint32_t requestId, const uint8_t* bytes, uint64_t count);
  const UIPoint* maskPoints() const { return mask_; }

  const std::vector<ItemPtr>& listedItems() const { return listed_; }
  const std::vector<ItemPtr>& selectedItems() const { return chosen_; }

  uint64_t numberOfRowsInSection(uint64_t section) override { return listed_.size(); }
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                  bool heightChanged) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  float heightForRow(uint64_t index) override { return kRowHeight; }
  void didSelectRow(uint64_t index) override;
  void didDeselectRow(uint64_t index) override;
  void textChanged(const std::u16string& text, bool committed) override;

 private:
  bool isListable(const NetworkScanItem& item) const;
  bool foundByAnEarlierScan(const cfg::DiscoveredDevice& record) const;
  // Where the item goes among the listed results.
  size_t insertionIndex(const NetworkScanItem& item) const;
  static std::shared_ptr<UIBitmap> decodeThumbnail(const uint8_t* bytes, uint64_t count);
  static void thumbnailReport(void* context, uint16_t requestId, const uint8_t* bytes, uint64_t count);

  UIPoint mask_[kMaskPointCount];

  UITableView* table_;
  uint32_t rowLayout_;
  cfg::DeviceDiscoveryManager* discovery_;
  CellFactory makeCell_;
  uint32_t searchFields_ = 0xFFFFFFFF;
  ExcludeFilter exclude_;
  SelectionCallback onSelected_;
  SelectionCallback onDeselected_;
  std::vector<ItemPtr> all_;
  size_t earlierScanItems_ = 0;  // the first items of all_, found before the current scan
  std::vector<ItemPtr> listed_;
  std::vector<ItemPtr> chosen_;
  std::string search_;  // lower-cased UTF-8; empty = no search
  uint32_t classMask_ = 0xFFFFFFFF;
  uint32_t minimumFirmware_ = 0;
};

}  // namespace app
