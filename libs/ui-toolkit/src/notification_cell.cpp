/*
 * Builds a notification row from a dark band, an icon label and a wrapped text label. The
 * constructor creates the parts once, and configure fills them and sets the text area for each
 * notification, so a reused cell carries nothing over.
 */
#include "ui/notification_cell.h"

#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

// The icon of a kind; null for none (kind 0), an empty glyph for unknown kinds.
const char16_t* iconOf(uint32_t kind) {
  switch (kind) {
    case 0:
      return nullptr;
    case 1:
      return iconGlyph(static_cast<EIcon>(11));
    case 2:
      return iconGlyph(ICON_DialogError);
    case 3:
    case 4:
      return iconGlyph(ICON_DialogInfo);
    default:
      // Not null, so configure still shows the icon label and leaves its column empty.
      return u"";
  }
}

}  // namespace

UINotificationCell::UINotificationCell() : UITableViewCell({}, {200, 50}, UIRect{}) {
  setCellBackgroundColor({0.0f, 0.0f, 0.0f, 0.0f});
  const UISize& content = *getContentView()->getSize();
  // The band is 10 shorter than the content, which leaves a gap between rows.
  const UISize band{content.width, content.height - 10.0f};
  background_ = std::make_shared<UIView>(UIPoint{}, band);
  background_->setAutoresizingMask(15);
  // Dark enough that the light text reads over white content too (5.6:1 there).
  background_->setBackgroundColor({34 / 255.0f, 34 / 255.0f, 34 / 255.0f, 0.7f});
  // Added before the labels, so that they lie over it.
  addSubview(background_);
  UIColor light;
  UIStyle::color(&light, 4);
  iconLabel_ = std::make_shared<UILabel>(UIPoint{10, 0}, UISize{50, band.height}, u"");
  iconLabel_->setAutoresizingMask(13);
  iconLabel_->setFont(7, 0.0f);
  iconLabel_->setTextAlignment(2);
  iconLabel_->setVerticalAlignment(2);
  iconLabel_->setTextColor(light);
  addSubview(iconLabel_);
  textLabel_ = std::make_shared<UILabel>(UIPoint{10, 10}, UISize{band.width - 20.0f, band.height - 20.0f}, u"");
  textLabel_->setAutoresizingMask(15);
  textLabel_->setFont(1, 0.0f);
  textLabel_->setTextColor(light);
  textLabel_->setWordWrap(true);
  textLabel_->setTextAlignment(2);
  addSubview(textLabel_);
  setClipsToBounds(false);
}

UINotificationCell::~UINotificationCell() = default;

// Both branches set position and size, because a reused cell may last have shown the other layout.
void UINotificationCell::configure(const std::u16string& text, uint32_t kind) {
  textLabel_->setText(text);
  const char16_t* icon = iconOf(kind);
  iconLabel_->setHidden(!icon);
  const UISize& band = *background_->getSize();
  if (icon) {
    iconLabel_->setText(icon);
    // The text starts after the icon: 10 margin, 50 icon and 10 gap make 70, and 10 more on the
    // right make 80. A band 298 wide leaves 218 for text, or 278 without an icon.
    // UINotificationCenter measures with the same 80 and 20.
    textLabel_->setPosition({70.0f, 10.0f});
    textLabel_->setSize({band.width - 80.0f, band.height - 20.0f});
  } else {
    textLabel_->setPosition({10.0f, 10.0f});
    textLabel_->setSize({band.width - 20.0f, band.height - 20.0f});
  }
}
