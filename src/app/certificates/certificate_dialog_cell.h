#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/table_view_cell.h"

class UILabel;
class UIToggleButton;

namespace app {

// One approval row: the address, the certificate text, a "Changed" mark and the trust toggle.
class CertificateDialogCell : public UITableViewCell {
 public:
  static constexpr float kWidth = 200.0f;
  static constexpr float kHeight = 80.0f;
  static constexpr float kMargin = 10.0f;

  // (row, new state) when the user turns the toggle.
  utils::Callback<void(uint64_t, bool)> onToggle;

  CertificateDialogCell();
  ~CertificateDialogCell() override;

  void layoutSubviews(const UILayoutChange& change) override;

  // Odd rows and even rows get different backgrounds.
  void setRow(uint64_t row);
  void setAddress(const std::u16string& address);
  void setCertificateText(const std::u16string& text);
  void setChanged(bool changed);
  void setTrusted(bool trusted);

  uint64_t row() const { return row_; }
  UILabel* addressLabel() const { return address_.get(); }
  UILabel* certificateLabel() const { return certificate_.get(); }
  UILabel* changedLabel() const { return changed_.get(); }
  UIToggleButton* toggle() const { return toggle_.get(); }

 private:
  uint64_t row_ = 0;
  std::shared_ptr<UIToggleButton> toggle_;
  std::shared_ptr<UILabel> address_;
  std::shared_ptr<UILabel> certificate_;
  std::shared_ptr<UILabel> changed_;
};

}  // namespace app
