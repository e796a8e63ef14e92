/*
 * Draws a glyph from an icon font beside, above or below a button's title. The constructor
 * measures the glyph once, and iconRect_ carries that size from then on. layoutIcon places the
 * glyph and shifts the title to make room, while state and icon colour changes meet in
 * updateDrawnColor, which mixes the colour that onDraw uses. Layout must run again after the
 * title, alignment or button size changes, because drawing only reads the stored rectangle.
 */
#include "ui/icon_button.h"

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/label.h"

UIIconButton::UIIconButton(EIcon icon, const char16_t* title, const UIPoint& origin, const UISize& size,
                           uint32_t iconPosition)
    : UIIconButton(icon, 8, title, origin, size, iconPosition) {}

UIIconButton::UIIconButton(EIcon icon, uint32_t iconFontClass, const char16_t* title, const UIPoint& origin,
                           const UISize& size, uint32_t iconPosition)
    : UIButton(title, origin, size, 0), iconPosition_(iconPosition), iconFontClass_(iconFontClass) {
  stateColor_ = getTitleStyle(UBS_Normal).color;
  drawnIconColor_ = stateColor_;
  iconText_ = iconGlyph(icon);
  // The glyph's size, measured by a label fitted to it.
  auto measure = std::make_shared<UILabel>(UIPoint{0, 0}, size, iconText_.c_str());
  // The same font class is used in onDraw, so the measured box matches the drawn glyph.
  measure->setFont(iconFontClass_, 0.0f);
  const float zero[4] = {};
  measure->setFrameInsets(true, zero);
  UIRect glyph;
  measure->measureTextBounds(glyph, false, 0.0f);
  iconRect_ = {0.0f, 0.0f, glyph.width(), glyph.height()};
}

UIIconButton::~UIIconButton() = default;

void UIIconButton::setIconColor(const UIColor& color) {
  iconColor_ = color;
  updateDrawnColor();
}

void UIIconButton::setIconOffset(const UIPoint& offset) {
  iconOffset_ = offset;
  iconRect_ = {iconRect_.left + offset.x, iconRect_.top + offset.y, iconRect_.right + offset.x,
               iconRect_.bottom + offset.y};
  setNeedsDisplay(false);
}

void UIIconButton::onStateChanged(uint32_t state) {
  // States from UBS_All upwards have no title style of their own here and take the normal one.
  stateColor_ = getTitleStyle(state >= UBS_All ? UBS_Normal : state).color;
  updateDrawnColor();
}

void UIIconButton::updateDrawnColor() {
  // The icon colour's alpha is a mixing weight, not an opacity: with alpha 0.25, red 1 over a
  // state red of 0 gives 0.25. The drawn alpha is the state colour's, so the icon fades together
  // with the title.
  const float t = iconColor_.a;
  if (t > 0.0f) {
    drawnIconColor_ = {t * iconColor_.r + (1 - t) * stateColor_.r, t * iconColor_.g + (1 - t) * stateColor_.g,
                       t * iconColor_.b + (1 - t) * stateColor_.b, stateColor_.a};
  } else {
    drawnIconColor_ = stateColor_;
  }
}

void UIIconButton::onDraw(UIDrawContext* ctx) {
  UIButton::onDraw(ctx);
  ctx->drawText(iconText_.c_str(), 1, iconRect_, iconFontClass_, drawnIconColor_, 2, 2);
}

void UIIconButton::getContentBounds(UIRect* out) const {
  const UIRect title = titleBounds();
  // Without a visible title the icon alone makes up the content; a union with an empty rectangle
  // could stretch the bounds towards that rectangle's position.
  if (title.isEmpty() || !(title.width() > 0.0f)) {
    *out = iconRect_;
    return;
  }
  const UIPoint& o = getTitleOffset();
  // titleBounds leaves out the title offset, so it is added here before the union.
  const UIRect moved{title.left + o.x, title.top + o.y, title.right + o.x, title.bottom + o.y};
  *out = {std::min(moved.left, iconRect_.left), std::min(moved.top, iconRect_.top),
          std::max(moved.right, iconRect_.right), std::max(moved.bottom, iconRect_.bottom)};
}

void UIIconButton::layoutIcon(bool redraw) {
  // Only the size is taken from the old rectangle. The position is built anew from iconOffset_, so
  // repeated layouts do not add up.
  const float iw = iconRect_.width();
  const float ih = iconRect_.height();
  const float s = spacing_;
  const UIRect t = titleBounds();
  const uint32_t h = getTitleAlignment();
  const uint32_t v = getTitleVerticalAlignment();
  const float W = getSize()->width;
  const float H = getSize()->height;
  float x = iconOffset_.x;
  float y = iconOffset_.y;
  float tx = 0.0f;
  float ty = 0.0f;
  // This settles the axis across the icon's direction by the title's alignment: 0 keeps the near
  // edge, 1 the far edge and 2 the centre. The switch then settles the other axis.
  if (iconPosition_ == IP_Left || iconPosition_ == IP_Right) {
    if (v == 1) y += H - ih;
    if (v == 2) y += (H - ih) / 2.0f;
  } else {
    if (h == 1) x += W - iw;
    if (h == 2) x += (W - iw) / 2.0f;
  }
  switch (iconPosition_) {
    case IP_Left:
      if (h == 0) {
        x += t.left;
        tx = iw + s;
      } else if (h == 1) {
        x += t.left - (iw + s);
      } else {
        // Icon, gap and title are centred as one group, so each part moves by half the added
        // width. With a 16 wide icon, spacing 4 and the title at 40, the icon starts at 30 and the
        // title at 50.
        x += t.left - (iw + s) / 2.0f;
        tx = (iw + s) / 2.0f;
      }
      break;
    case IP_Right:
      if (h == 0) {
        x += t.right + s;
      } else if (h == 1) {
        // The icon takes the right edge, and the title moves left by the icon and the gap.
        x += W - iw;
        tx = -(iw + s);
      } else {
        x += t.right + s - (iw + s) / 2.0f;
        tx = -(iw + s) / 2.0f;
      }
      break;
    case IP_Above:
      if (v == 0) {
        ty = ih + s;
      } else if (v == 1) {
        // A title at the bottom stays put, and the icon goes into the free space above it.
        y += t.top - (ih + s);
      } else {
        y += t.top - (ih + s) / 2.0f;
        ty = (ih + s) / 2.0f;
      }
      break;
    // Any position other than left, right and above is laid out as below.
    default:
      if (v == 0) {
        y += t.bottom + s;
      } else if (v == 1) {
        y += H - ih;
        ty = -(ih + s);
      } else {
        y += t.bottom + s - (ih + s) / 2.0f;
        ty = -(ih + s) / 2.0f;
      }
      break;
  }
  iconRect_ = {x, y, x + iw, y + ih};
  setTitleOffset({tx, ty});
  if (redraw) setNeedsDisplay(false);
}
