/*
 * Shows one account as a table row and reports clicks on its Edit button. The constructor creates
 * the subviews with placeholder geometry and layoutSubviews gives them their real places from the
 * current width. setAccount and setStatus then fill the row independently of each other, so the
 * connection state can change without the account being set again.
 */
#include "app/siteselection/account_table_view_cell.h"

#include <algorithm>
#include <iterator>

#include "app/siteselection/account_types.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "video/lobby/lobby_account.h"

namespace app {

namespace {

constexpr uint32_t TEXT_EDIT = 61;
constexpr uint32_t kTypeFontClass = 1;
constexpr uint32_t kDetailFontClass = 2;
// On the dialog's white: the dark grey (5.1:1) and the dark red (6.5:1); the light grey and the
// bright red stood 3.3:1 and 3.4:1.
constexpr int32_t kPlainColour = 19;
constexpr int32_t kFailureColour = 14;
constexpr float kMargin = 10.0f;
constexpr float kLogoSize = 50.0f;
constexpr UISize kEditSize{70.0f, 30.0f};
// The form's blue button with a white title, 4.9:1 (the unstyled teal and bisque stood 2.5:1).
constexpr uint32_t kButtonStyle = 2;
constexpr uint32_t kButtonFontClass = 1;
constexpr uint32_t kUserUnits = 64;  // 63 characters and the terminator

// The status code is the index into the table of these, so the order of its entries matters.
struct StatusLook {
  uint32_t textId;
  int32_t palette;  // -1: the fixed "connecting" colour
};

// By connection status code.
constexpr StatusLook kStatusLooks[] = {
    {26, kPlainColour}, {24, -1}, {23, kPlainColour}, {28, kFailureColour}, {25, kFailureColour}, {27, kFailureColour},
};
// An olive, 4.9:1 on white (the yellow it darkens stood 2.5:1).
constexpr UIColor kConnectingColour{122.0f / 255.0f, 115.0f / 255.0f, 0.0f, 1.0f};

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

std::shared_ptr<UILabel> makeLabel(uint32_t fontClass) {
  // The width of 1 and the position are placeholders that layoutSubviews replaces.
  auto label = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{1.0f, 20.0f}, u"");
  label->setFont(fontClass, 0.0f);
  return label;
}

}  // namespace

AccountTableViewCell::AccountTableViewCell()
    : UITableViewCell(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{}) {
  logo_ = std::make_shared<UIImageView>(UIPoint{kMargin, kMargin}, UISize{kLogoSize, kLogoSize});
  // The logo stays hidden until setAccount has loaded an image for it.
  logo_->setHidden(true);
  // The type's logo is wider than its place: it is fitted in, not drawn over the labels.
  logo_->setContentMode(UIImageView::CM_AspectFit);
  type_ = makeLabel(kTypeFontClass);
  user_ = makeLabel(kDetailFontClass);
  user_->setTextColor(paletteColor(kPlainColour));
  status_ = makeLabel(kDetailFontClass);
  status_->setTextColor(paletteColor(kPlainColour));
  edit_ = std::make_shared<UIButton>(sys::localizedText(sys::currentLanguage(), TEXT_EDIT), UIPoint{0.0f, 0.0f},
                                     kEditSize, 0);
  UIStyle::styleButton(edit_.get(), kButtonStyle, kButtonFontClass);
  // row_ is read at the click, not captured here, so a reused cell reports the row it was last
  // given.
  edit_->onClick = [this](UIButton*, const UIEvent&) {
    if (onEdit) onEdit(row_);
  };
  addSubview(logo_);
  addSubview(type_);
  addSubview(user_);
  addSubview(status_);
  addSubview(edit_);
  // Called in a constructor, this runs this class's own version, even for a derived cell. All the
  // subviews must exist by now because it dereferences them.
  layoutSubviews(UILayoutChange{});
}

AccountTableViewCell::~AccountTableViewCell() = default;

void AccountTableViewCell::layoutSubviews(const UILayoutChange& change) {
  UITableViewCell::layoutSubviews(change);
  const float W = getSize()->width;
  const float x = 2.0f * kMargin + kLogoSize;
  // At the default width of 200, x is 70 and the text gets 200 - 70 - 70 - 20 = 40. It ends at
  // 110, one margin before the button at 120. The lower bound of 1 keeps a narrow cell from
  // producing a zero or negative width.
  const float textWidth = std::max(1.0f, W - x - kEditSize.width - 2.0f * kMargin);
  type_->setPosition({x, 5.0f});
  type_->setSize({textWidth, 22.0f});
  // The three lines stack without gaps: 5 + 22 = 27, 27 + 20 = 47, and the last ends at 67 of the
  // cell's 70.
  user_->setPosition({x, 27.0f});
  user_->setSize({textWidth, 20.0f});
  status_->setPosition({x, 47.0f});
  status_->setSize({textWidth, 20.0f});
  edit_->setPosition({W - kEditSize.width - kMargin, (kHeight - kEditSize.height) / 2.0f});
}

void AccountTableViewCell::setAccount(const lby::LobbyAccount& account, uint64_t row) {
  // Edit hands this number to onEdit, so it must be set again whenever the cell comes to stand for
  // another row.
  row_ = row;
  if (const AccountTypeEntry* type = findAccountType(account.type)) {
    type_->setText(type->displayName);
    UIBitmapHolder image;
    if (UIBitmap::loadNamed(image, type->logoPath, 1)) {
      logo_->setImage(image);
      logo_->setHidden(false);
    }
  }
  char16_t user[kUserUnits] = {};
  utils::utf8ToWide(account.user, user, kUserUnits);
  user_->setText(user);
}

void AccountTableViewCell::setStatus(uint32_t code) {
  if (code >= std::size(kStatusLooks)) {
    status_->setTextColor(paletteColor(kPlainColour));
    return;
  }
  const StatusLook& look = kStatusLooks[code];
  status_->setText(sys::localizedText(sys::currentLanguage(), look.textId));
  // Code 1 has palette -1 and takes the fixed olive; code 3 has the failure colour and goes
  // through the palette.
  status_->setTextColor(look.palette < 0 ? kConnectingColour : paletteColor(look.palette));
}

}  // namespace app
