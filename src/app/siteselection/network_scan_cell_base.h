#pragma once

#include <memory>

#include "app/siteselection/network_scan_item.h"
#include "ui/table_view_cell.h"

class UIBitmap;

namespace app {

// A row of the scan list. The base shows nothing of the item.
class NetworkScanCellBase : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;

  virtual void setItem(const std::shared_ptr<NetworkScanItem>& item) {}
  virtual void showClassIcon() {}
  virtual void setThumbnail(const std::shared_ptr<UIBitmap>& bitmap) {}
};

}  // namespace app
