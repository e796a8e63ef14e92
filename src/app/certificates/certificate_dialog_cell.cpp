/*
 * Builds and lays out one row of the approval table and reports the user's toggling. The data
 * source fills the cell through the setters whenever it binds it to a row, and a toggle travels
 * back through onToggle with the row number that setRow() stored.
 */
#include "app/certificates/certificate_dialog_cell.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr uint32_t TEXT_CHANGED = 46;
constexpr int32_t ODD_ROW_COLOR = 16;
constexpr int32_t EVEN_ROW_COLOR = 6;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

CertificateDialogCell::CertificateDialogCell()
    : UITableViewCell(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{}) {
  address_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{1.0f, 25.0f}, u"");
  certificate_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{1.0f, 30.0f}, u"");
  changed_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{100.0f, 20.0f},
                                       sys::localizedText(sys::currentLanguage(), TEXT_CHANGED));
  changed_->setHidden(true);
  toggle_ = std::make_shared<UIToggleButton>(UIPoint{0.0f, 0.0f}, UISize{40.0f, 40.0f}, 0u);
  // Both onToggle and row_ are read when the toggle changes, so a reused cell reports the row it
  // shows now.
  toggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    if (onToggle) onToggle(row_, toggle->isChecked());
  };
  addSubview(address_);
  addSubview(certificate_);
  addSubview(changed_);
  addSubview(toggle_);
  // The labels start with placeholder positions and widths, so the first layout runs here, once
  // all four children exist.
  layoutSubviews(UILayoutChange{});
}

CertificateDialogCell::~CertificateDialogCell() = default;

void CertificateDialogCell::layoutSubviews(const UILayoutChange& change) {
  UITableViewCell::layoutSubviews(change);
  // At the default 200 by 80 with margin 10, the address is 180 wide, the certificate text sits at
  // y 45 with width 80, the mark at x 90 and the toggle at x 150.
  const float m = kMargin;
  const float W = getSize()->width;
  const float H = getSize()->height;
  address_->setPosition({m, 5.0f});
  address_->setSize({W - 2.0f * m, 25.0f});
  certificate_->setPosition({m, H - 35.0f});
  certificate_->setSize({W - 100.0f - 2.0f * m, 30.0f});
  changed_->setPosition({W - 100.0f - m, 5.0f});
  toggle_->setPosition({W - 40.0f - m, 30.0f});
}

void CertificateDialogCell::setRow(uint64_t row) {
  row_ = row;
  setBackgroundColor(paletteColor(row % 2 == 1 ? ODD_ROW_COLOR : EVEN_ROW_COLOR));
}

void CertificateDialogCell::setAddress(const std::u16string& address) { address_->setText(address); }

void CertificateDialogCell::setCertificateText(const std::u16string& text) { certificate_->setText(text); }

void CertificateDialogCell::setChanged(bool changed) { changed_->setHidden(!changed); }

void CertificateDialogCell::setTrusted(bool trusted) { toggle_->setChecked(trusted, false); }

}  // namespace app
