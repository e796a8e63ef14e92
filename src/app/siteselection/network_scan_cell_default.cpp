/*
 * Draws one found device as a row of three texts with a picture square at the left. The square
 * holds two views in the same place, a glyph and a thumbnail, and showClassIcon and setThumbnail
 * switch between them. setItem fills the texts and the glyph but leaves that switch alone, so the
 * user of a recycled cell must also call one of the two. Colors follow the selection state.
 */
#include "app/siteselection/network_scan_cell_default.h"

#include <cstdio>

#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"

namespace app {

namespace {

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

EIcon glyphOf(uint32_t deviceClass) {
  switch (deviceClass) {
    case 2: return static_cast<EIcon>(40);
    case 3: return static_cast<EIcon>(42);
    case 4: return static_cast<EIcon>(35);
    default: return static_cast<EIcon>(58);
  }
}

// Six pairs of digits and five dashes make 17 characters, plus the terminator 18. The bytes 00 1A
// 2B 3C 4D 5E give "00-1A-2B-3C-4D-5E".
std::u16string macText(const uint8_t mac[6]) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return std::u16string(text, text + 17);
}

std::shared_ptr<UILabel> makeLabel(UIPoint origin, UISize size, uint32_t fontClass) {
  auto label = std::make_shared<UILabel>(origin, size, u"");
  label->setFont(fontClass, 0.0f);
  return label;
}

}  // namespace

NetworkScanCellDefault::NetworkScanCellDefault(uint32_t rowLayout, const UIPoint* maskPoints,
                                               int32_t maskPointCount)
    : NetworkScanCellBase(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{}), rowLayout_(rowLayout) {
  // The square is centered in the row: 15 above, 40 high, 15 below make 70.
  glyph_ = makeLabel({0.0f, 15.0f}, {40.0f, 40.0f}, 7);
  title_ = makeLabel({50.0f, 6.0f}, {240.0f, 24.0f}, 4);
  ip_ = makeLabel({50.0f, 30.0f}, {240.0f, 16.0f}, 2);
  detail_ = makeLabel({50.0f, 48.0f}, {240.0f, 16.0f}, 2);
  thumbnail_ = std::make_shared<UIMaskedImageView>(UIPoint{0.0f, 15.0f}, UISize{40.0f, 40.0f});
  thumbnail_->setContentMode(UIImageView::CM_AspectFill);
  thumbnail_->setClipsToBounds(true);
  if (maskPoints) thumbnail_->setMaskPolygon(maskPoints, maskPointCount);
  thumbnail_->setHidden(true);
  addSubview(glyph_);
  addSubview(thumbnail_);
  // The texts take the width a wider list gives its rows.
  for (const auto& label : {title_, ip_, detail_}) {
    // With both side margins fixed the width stretches: 240 in a 300 wide row becomes 340 in a 400
    // wide one, the right margin staying 10.
    label->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
    addSubview(label);
  }
  setSelectedBackgroundColor(paletteColor(21));
  // Gives the labels their first colors, before any change of state has been reported.
  updateStateColors();
}

NetworkScanCellDefault::~NetworkScanCellDefault() = default;

void NetworkScanCellDefault::setItem(const std::shared_ptr<NetworkScanItem>& item) {
  if (rowLayout_ == 1) {
    title_->setText(item->friendlyName);
    detail_->setText(u"MAC: " + macText(item->mac));
  } else {
    // A device without a name is titled with its IP text, so that the title is not blank.
    title_->setText(item->name.empty() ? item->ipText : item->name);
    detail_->setText(item->friendlyName);
  }
  ip_->setText(u"IP " + item->ipText);
  glyph_->setText(iconGlyph(glyphOf(item->deviceClass)));
}

void NetworkScanCellDefault::showClassIcon() {
  // The old picture is let go as well as hidden, so a recycled cell does not hold on to another
  // row's bitmap.
  thumbnail_->clearImage();
  thumbnail_->setHidden(true);
  glyph_->setHidden(false);
}

void NetworkScanCellDefault::setThumbnail(const std::shared_ptr<UIBitmap>& bitmap) {
  glyph_->setHidden(true);
  thumbnail_->setBitmap(bitmap);
  thumbnail_->setHidden(false);
}

void NetworkScanCellDefault::updateStateColors() {
  int32_t text = 36;
  int32_t separator = 17;
  // Highlighted and selected rows draw the separator in the text's color; otherwise the two
  // differ.
  if (getSelectionState() == SS_Highlighted) {
    text = separator = 21;
  } else if (getSelectionState() == SS_Selected) {
    text = separator = 37;
  }
  const UIColor textColor = paletteColor(text);
  for (UILabel* label : {title_.get(), ip_.get(), detail_.get(), glyph_.get()}) label->setTextColor(textColor);
  detail_->setBorder(4, paletteColor(separator), 1.0f);  // the top edge
}

}  // namespace app
