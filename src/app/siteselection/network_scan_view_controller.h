#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/siteselection/network_scan_data_provider.h"
#include "ui/core/controller/ui_view_controller.h"

class UIActivityIndicatorView;
class UIIconButton;
class UISearchBar;
class UITableView;

namespace app {

struct AppServices;

// The devices that the discovery manager finds on the local network: a search bar, a refresh
// button that an activity indicator replaces while a scan runs, and the table of results. The
// creator sets the filters, flags and callbacks before the view is loaded. Main thread only.
class NetworkScanViewController : public UIViewController {
 public:
  static constexpr float kWidth = 300.0f;
  static constexpr float kHeight = 500.0f;
  static constexpr float kHeaderHeight = 50.0f;

  NetworkScanViewController(AppServices* services, uint8_t thumbnails, uint32_t rowLayout);
  ~NetworkScanViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  // The table takes the focus, so that the arrows and Return choose a result.
  void viewDidAppear() override;
  virtual std::shared_ptr<UITableViewCell> makeCell(const UIPoint* maskPoints, uint32_t rowLayout);

  // Bits 0 to 3 list device classes 2, 1, 3 and 4; 0xFFFFFFFF lists every class.
  void setKindFilter(uint32_t mask) { kindFilter_ = mask; }
  // NetworkScanDataProvider::SearchField bits.
  void setSearchFields(uint32_t mask);
  void setMinimumFirmwareVersion(const uint32_t* version) { minimumFirmware_ = version ? *version : 0; }
  void setAllowsMultipleSelection(uint8_t allows);
  // The next viewWillAppear refreshes once.
  void setRefreshOnAppear(uint8_t refresh) { refreshOnAppear_ = refresh; }
  // Valid while the view is loaded.
  const std::vector<NetworkScanDataProvider::ItemPtr>& selectedItems() const;
  // Empties the lists and starts a scan.
  void refresh();

  NetworkScanDataProvider::SelectionCallback onItemSelected;
  NetworkScanDataProvider::SelectionCallback onItemDeselected;
  NetworkScanDataProvider::ExcludeFilter excludeFilter;

  UITableView* table() const { return table_.get(); }
  UIActivityIndicatorView* activityIndicator() const { return indicator_.get(); }
  UIIconButton* refreshButton() const { return refreshButton_.get(); }
  UISearchBar* searchBar() const { return searchBar_.get(); }
  NetworkScanDataProvider* provider() const { return provider_.get(); }

 private:
  class KeyHandler;

  // Up and Down mark the next result, Return picks the marked one; false for other keys and
  // where there is nothing to mark or pick.
  bool handleKey(uint32_t keyCode);
  static void scanResults(void* context, const cfg::DiscoveredDevice* records, uint32_t count,
                          uint32_t previousCount);
  void onScanResults(const cfg::DiscoveredDevice* records, uint32_t count, uint32_t firstNew);
  // The table and search bar may outlive the page in a view tree held elsewhere.
  void detachProvider();

  AppServices* services_;
  std::shared_ptr<NetworkScanDataProvider> provider_;
  uint32_t scanMode_ = 0;
  std::shared_ptr<UITableView> table_;
  std::unique_ptr<KeyHandler> keyHandler_;
  std::weak_ptr<UIView> keyRoot_;  // the root view the handler sits on, which may outlive the page
  int64_t keyRow_ = -1;  // the result marked by the arrows, -1 for none
  std::shared_ptr<UIActivityIndicatorView> indicator_;
  std::shared_ptr<UIIconButton> refreshButton_;
  std::shared_ptr<UISearchBar> searchBar_;
  uint32_t kindFilter_ = 0xFFFFFFFF;
  uint32_t searchFields_ = 0xFFFFFFFF;
  uint32_t minimumFirmware_ = 0;
  uint8_t refreshOnAppear_ = 0;
  uint8_t multipleSelection_ = 0;
  uint8_t thumbnails_;
  uint32_t rowLayout_;
};

}  // namespace app
