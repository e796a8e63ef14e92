/*
 * Covers a map with a background colour, an icon and a message when it cannot connect. The
 * constructor builds both labels around the middle of the given size and adds them as subviews.
 * After that the autoresizing masks govern their placement, as no layout code runs here.
 */
#include "ui/map/map_view_connection_error_cover_view.h"

#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

constexpr int32_t COVER_COLOR = 20;
constexpr int32_t ICON_COLOR = 23;
constexpr int32_t MESSAGE_COLOR = 36;
constexpr EIcon ICON = static_cast<EIcon>(44);
constexpr uint32_t ICON_FONT_CLASS = 6;
constexpr uint32_t MESSAGE_FONT_CLASS = 2;
constexpr float ICON_SIDE = 60.0f;

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

}  // namespace

UIMapViewConnectionErrorCoverView::UIMapViewConnectionErrorCoverView(UIPoint origin, UISize size,
                                                                     const char16_t* message)
    : UIView(origin, size) {
  const float W = size.width;
  const float H = size.height;
  setBackgroundColor(palette(COVER_COLOR));
  // Half of ICON_SIDE centres the box across the view: at 400 by 300 it spans x 170 to 230 and y
  // 92 to 152.
  iconLabel_ = std::make_shared<UILabel>(UIPoint{W / 2.0f - 30.0f, H / 2.0f - 58.0f}, UISize{ICON_SIDE, ICON_SIDE},
                                         iconGlyph(ICON));
  iconLabel_->setDebugName("mapview0-1#UILabel");
  iconLabel_->setFont(ICON_FONT_CLASS, 0.0f);
  iconLabel_->setTextColor(palette(ICON_COLOR));
  iconLabel_->setTextAlignment(1);
  iconLabel_->setVerticalAlignment(2);
  iconLabel_->setAutoresizingMask(63);
  addSubview(iconLabel_);
  // Leaves 5 units free on both sides and wraps longer messages. UILabel turns a null message into
  // empty text.
  messageLabel_ = std::make_shared<UILabel>(UIPoint{5.0f, H / 2.0f - 25.0f}, UISize{W - 10.0f, 90.0f}, message);
  messageLabel_->setDebugName("mapview0-2#UILabel");
  messageLabel_->setFont(MESSAGE_FONT_CLASS, 0.0f);
  messageLabel_->setTextColor(palette(MESSAGE_COLOR));
  messageLabel_->setTextAlignment(2);
  messageLabel_->setVerticalAlignment(2);
  messageLabel_->setWordWrap(true);
  messageLabel_->setAutoresizingMask(31);
  addSubview(messageLabel_);
}

UIMapViewConnectionErrorCoverView::~UIMapViewConnectionErrorCoverView() = default;
