#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/table_view_cell.h"

class UIActivityIndicatorView;
class UIButton;
class UILabel;
class UITapGestureRecognizer;
class UIView;

namespace cfg {
struct DeviceConfigRecord;
}

// One row of the verification: a square with the state's icon, the log-on badge or a running
// activity indicator, the device's name and address and the state's text. A tap reports the
// row's target and state to its owner. Main thread only; made by the verification page's table.
class NetworkCameraStatusCell : public UITableViewCell {
 public:
  static constexpr uint32_t kReuseIdentifier = 0x4E43;
  static constexpr float kHeight = 74.0f;
  static constexpr float kWidth = 500.0f;
  static constexpr float kSquareX = 30.0f;
  static constexpr float kSquareY = 15.0f;
  static constexpr float kSquareSize = 44.0f;
  // The icon class draws its glyphs 48 pixels wide and high, more than the square: the icon's
  // label is that large, centred on the square, so that the glyph is not cut to an ellipsis.
  static constexpr float kIconBox = 48.0f;
  static constexpr float kIndicatorInset = 4.0f;
  static constexpr float kTextLeft = 94.0f;
  static constexpr float kTextRight = 30.0f;
  static constexpr float kFirstLineY = 15.0f;
  static constexpr float kSecondLineY = 37.0f;
  static constexpr float kLineHeight = 22.0f;
  static constexpr float kNameShare = 0.6f;
  static constexpr size_t kMaxAddressCharacters = 252;
  static constexpr size_t kMaxNameCharacters = 256;

  // (target id, state) of the tapped row.
  utils::Callback<void(int32_t targetId, uint32_t state)> onTap;

  NetworkCameraStatusCell();
  ~NetworkCameraStatusCell() override;

  void layoutSubviews(const UILayoutChange& change) override;

  void configure(const cfg::DeviceConfigRecord& record, uint32_t targetId, uint32_t state, uint32_t detail);
  void tap();

  // The state's row text ("Verified", the reason of a failure, ...).
  static const char16_t* stateText(uint32_t state, uint32_t detail);
  // "URL " and the record's local IPv4, IPv6 or remote host.
  static std::u16string addressText(const cfg::DeviceConfigRecord& record);
  static std::u16string nameText(const cfg::DeviceConfigRecord& record);

  int32_t targetId() const { return targetId_; }
  uint32_t state() const { return state_; }
  UILabel* nameLabel() const { return name_.get(); }
  UILabel* addressLabel() const { return address_.get(); }
  UILabel* stateLabel() const { return stateLabel_.get(); }
  UILabel* statusIcon() const { return icon_.get(); }
  UIActivityIndicatorView* activityIndicator() const { return indicator_.get(); }
  UIButton* logOnBadge() const { return badge_.get(); }

 private:
  std::shared_ptr<UILabel> name_;
  std::shared_ptr<UILabel> address_;
  std::shared_ptr<UILabel> stateLabel_;
  std::shared_ptr<UILabel> icon_;
  std::shared_ptr<UIActivityIndicatorView> indicator_;
  std::shared_ptr<UIButton> badge_;
  std::shared_ptr<UIView> rule_;
  std::shared_ptr<UITapGestureRecognizer> recognizer_;
  int32_t targetId_ = -1;
  uint32_t state_ = 0;
};
