/*
 * Builds a row from a title, a pin glyph and a logo image, and swaps the logo when the row's
 * selection changes. Glyph and logo share one place at the right; the logo starts hidden, so
 * whoever fills the row chooses between them through the accessors.
 */
#include "app/siteselection/mapview/map_site_cell.h"

#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace app {

namespace {

constexpr uint32_t kAlignCentre = 2;
constexpr uint32_t kIconFontClass = 8;

// Geometry of a row, laid out for the 250-wide column (the table widens the cell to it).
constexpr UIPoint kTitleOrigin{10.0f, 0.0f};
// The parts meet without a gap: 10 + 200 = 210, where the icon starts, and 210 + 40 = 250.
constexpr UISize kTitleSize{200.0f, 50.0f};
constexpr UIPoint kIconOrigin{210.0f, 0.0f};
constexpr UISize kIconSize{40.0f, 50.0f};

}  // namespace

MapSiteCell::MapSiteCell()
    : UITableViewCell(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{0.0f, 0.0f, 0.0f, 0.0f}) {
  titleLabel_ = std::make_shared<UILabel>(kTitleOrigin, kTitleSize, u"");
  UIStyle::styleLabel(titleLabel_.get(), 0);
  titleLabel_->setTextAlignment(kAlignCentre);
  UIColor title;
  UIStyle::color(&title, 35);
  titleLabel_->setTextColor(title);
  addSubview(titleLabel_);

  iconLabel_ = std::make_shared<UILabel>(kIconOrigin, kIconSize, iconGlyph(static_cast<EIcon>(86)));
  iconLabel_->setFont(kIconFontClass, 0.0f);
  iconLabel_->setTextAlignment(kAlignCentre);
  iconLabel_->setVerticalAlignment(kAlignCentre);
  addSubview(iconLabel_);

  logoView_ = std::make_shared<UIImageView>(kIconOrigin, kIconSize);
  logoView_->setContentMode(UIImageView::CM_Centre);
  logoView_->setHidden(true);
  addSubview(logoView_);

  // Both variants are loaded once per cell, so a selection change merely swaps images.
  UIBitmap::loadNamed(logo_, u"images/ovt-logo-tiny", 1);
  UIBitmap::loadNamed(invertedLogo_, u"images/ovt-logo-tiny-inv", 1);
  // Matches the initial true of showsInverted_.
  logoView_->setImage(invertedLogo_);
}

MapSiteCell::~MapSiteCell() = default;

// States other than normal and selected keep the present logo; image and flag change together.
void MapSiteCell::onSelectionStateChanged() {
  const uint32_t state = getSelectionState();
  if (state == SS_Normal) {
    logoView_->setImage(invertedLogo_);
    showsInverted_ = true;
  } else if (state == SS_Selected) {
    logoView_->setImage(logo_);
    showsInverted_ = false;
  }
}

}  // namespace app
