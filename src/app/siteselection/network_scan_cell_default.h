#pragma once

#include <cstdint>
#include <memory>

#include "app/siteselection/network_scan_cell_base.h"

class UILabel;
class UIMaskedImageView;
struct UIPoint;

namespace app {

// A 300 x 70 scan row: the device-class glyph, a title, the IP text and a detail line. Layout 0
// titles the row with the name and details the friendly name; layout 1 titles it with the
// friendly name and details the MAC address. A thumbnail takes the glyph's place, drawn through
// the mask polygon (points in the 40 x 40 thumbnail's coordinates).
class NetworkScanCellDefault : public NetworkScanCellBase {
 public:
  static constexpr float kWidth = 300.0f;
  static constexpr float kHeight = 70.0f;

  explicit NetworkScanCellDefault(uint32_t rowLayout, const UIPoint* maskPoints = nullptr,
                                  int32_t maskPointCount = 0);
  ~NetworkScanCellDefault() override;

  void setItem(const std::shared_ptr<NetworkScanItem>& item) override;
  void showClassIcon() override;
  void setThumbnail(const std::shared_ptr<UIBitmap>& bitmap) override;
  void onSelectionStateChanged() override { updateStateColors(); }
  void updateStateColors();

  UILabel* titleLabel() const { return title_.get(); }
  UILabel* ipLabel() const { return ip_.get(); }
  UILabel* detailLabel() const { return detail_.get(); }
  UILabel* glyphLabel() const { return glyph_.get(); }
  UIMaskedImageView* thumbnailView() const { return thumbnail_.get(); }

 private:
  uint32_t rowLayout_;
  std::shared_ptr<UILabel> title_;
  std::shared_ptr<UILabel> ip_;
  std::shared_ptr<UILabel> detail_;
  std::shared_ptr<UILabel> glyph_;
  std::shared_ptr<UIMaskedImageView> thumbnail_;
};

}  // namespace app
