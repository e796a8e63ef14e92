#pragma once

#include <memory>

#include "ui/net/http_image_cache.h"
#include "ui/table_view_cell.h"

class DeviceCellInfoPanel;
class DeviceTreeController;
class UIDragGestureRecognizer;
class UIImageView;
class UILabel;
class UIStatusButton;
class UITapGestureRecognizer;

// The row of a device: a 40-point header with the name and the status icon, and below it the
// preview area that an open row shows (snapshot or placeholder, status button, status strip with
// the status line). Forwards taps, rightward drags, status-icon taps and status-button presses to
// its owner with the row it shows. Main thread only; pooled by the table.
class DeviceTreeCell : public UITableViewCell {
 public:
  // The owner's link: empty once the owner is gone, so a pooled cell never reaches it.
  using OwnerLink = std::weak_ptr<DeviceTreeController*>;

  static constexpr uint32_t kPlaceholderGlyph = 59;
  static constexpr float kStripAlpha = 0.7f;
  static constexpr float kNameWidth = 193.0f;  // 250 less the status icon, its margin and the left margin

  explicit DeviceTreeCell(OwnerLink owner);
  ~DeviceTreeCell() override;

  void setCellBackgroundColor(const UIColor& color) override;
  void onEditingChanged() override;
  void onSelectionStateChanged() override;

  // Shows the picture and hides the placeholder.
  void setPreviewImage(const std::shared_ptr<UIBitmap>& image);
  // Removes the picture and shows the placeholder.
  void clearPreview();
  // Hides the status line, the status button, the picture and the placeholder.
  void hidePreview();
  void setInfoPanelAlpha(float alpha, bool remember);
  void startNameScrolling();

  UILabel* getPlaceholderLabel() const { return placeholder_.get(); }
  UIImageView* getPreviewImage() const { return preview_.get(); }
  UIStatusButton* getStatusButton() const { return statusButton_.get(); }
  UIView* getStatusStrip() const { return strip_.get(); }
  UILabel* getStatusLine() const { return statusLine_.get(); }
  UIView* getHeader() const { return header_.get(); }
  DeviceCellInfoPanel* getStatusIcon() const { return statusIcon_.get(); }
  UILabel* getNameLabel() const { return nameLabel_.get(); }
  float getInfoPanelAlpha() const { return infoPanelAlpha_; }

  // The cache entry the picture comes from (the cell holds one reference), or null.
  HTTPImageCache::CachedImage* shownImage = nullptr;

 private:
  DeviceTreeController* owner() const;

  OwnerLink owner_;
  std::shared_ptr<UILabel> placeholder_;
  std::shared_ptr<UIImageView> preview_;
  std::shared_ptr<UIStatusButton> statusButton_;
  std::shared_ptr<UIView> strip_;
  std::shared_ptr<UILabel> statusLine_;
  std::shared_ptr<UIView> header_;
  std::shared_ptr<DeviceCellInfoPanel> statusIcon_;
  std::shared_ptr<UILabel> nameLabel_;
  float infoPanelAlpha_ = 1.0f;
  UIColor selectedColor_;
  std::shared_ptr<UITapGestureRecognizer> tap_;
  std::shared_ptr<UIDragGestureRecognizer> drag_;
  std::shared_ptr<UITapGestureRecognizer> iconTap_;
};
