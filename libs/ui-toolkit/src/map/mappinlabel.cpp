/*
 * Shows the balloon over a map pin: an optional picture on top, a title strip with a button below
 * it, and a pointer at the bottom. The constructor derives the whole layout from the size and the
 * pointer height, and adds a second row of labels when extended. setButtonMode swaps the right
 * button's icon and help and slides a second button in from the left or back out. setImage adds or
 * removes the picture, and onDraw paints the body from an outline kept for the current context.
 */
#include "ui/map/mappinlabel.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace {

constexpr EIcon PRIMARY_ICON = static_cast<EIcon>(28);
constexpr EIcon ALTERNATE_ICON = static_cast<EIcon>(20);
constexpr EIcon SECONDARY_ICON = static_cast<EIcon>(86);
constexpr float POINTER_SPREAD = 0.76f;
constexpr float EXTENDED_TITLE = 0.6f;
constexpr float EXTENDED_ROW = 0.4f;
constexpr float SLIDE_SECONDS = 0.5f;
constexpr uint32_t SLIDE_OPTIONS = 10;
constexpr uint32_t PICTURE_CONTENT_MODE = 2;
constexpr uint32_t EXTENDED_CACHE_MODE = 0x40000;
constexpr uint8_t EXTENDED_MASK = 43;
constexpr int32_t TITLE_COLOR = 18;
constexpr int32_t RIGHT_BACKGROUND = 32;
constexpr int32_t RIGHT_PRESSED = 21;
constexpr int32_t LEFT_TITLE_COLOR = 35;
constexpr int32_t ROW_COLOR = 2;
constexpr int32_t BALLOON_COLOR = 35;
constexpr UIColor LEFT_NORMAL{0.749f, 0.149f, 0.302f, 1.0f};
constexpr UIColor LEFT_PRESSED{0.886f, 0.0f, 0.082f, 1.0f};
constexpr UIPoint PRIMARY_OFFSET{0.0f, -1.0f};
constexpr UIPoint ALTERNATE_OFFSET{1.0f, 0.0f};

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

}  // namespace

UIMapPinLabel::UIMapPinLabel(const UIPoint* origin, const UISize* size, float pointerHeight, bool extended)
    : UIView(*origin, *size) {
  const float W = size->width;
  const float H = size->height;
  const float T = pointerHeight;
  // The body above the pointer is split by the golden ratio: i is the picture's height, s the
  // strip's. The buttons are squares of side s, and t is the width left beside one. A body of 100
  // with a ratio of 1.618 gives i = 61.8 and s = 38.2.
  const float b = H - T;
  const float i = b / kGoldenRatio;
  const float s = b - i;
  const float t = W - s;
  const float titleHeight = extended ? EXTENDED_TITLE * s : s;
  pictureHeight_ = i;
  // The outline starts below the picture, so the area above the strip is not painted. The tip lies
  // T below the body's lower edge; T = 10 gives a pointer 15.2 wide and 10 deep.
  const UIPoint outline[7] = {{0, i},
                              {W, i},
                              {W, b - 1},
                              {W / 2 + POINTER_SPREAD * T, b - 1},
                              {W / 2, H - 1},
                              {W / 2 - POINTER_SPREAD * T, b - 1},
                              {0, b - 1}};
  std::copy(std::begin(outline), std::end(outline), outline_);

  // Created here but added as a subview only by setImage, once there is a picture to show.
  thumbnailImageView_ = std::make_shared<UIImageView>(UIPoint{-1.0f, 0.0f}, UISize{W + 3.0f, i});
  thumbnailImageView_->setDebugName("mappinlabel0-1#UIImageView");
  thumbnailImageView_->setContentMode(PICTURE_CONTENT_MODE);
  thumbnailImageView_->setClipsToBounds(true);
  thumbnailImageView_->setHidden(true);

  titleLabel_ = std::make_shared<UILabel>(UIPoint{5.0f, i}, UISize{t - 5.0f, titleHeight}, u"");
  titleLabel_->setDebugName("mappinlabel0-2#UILabel");
  titleLabel_->setTextColor(palette(TITLE_COLOR));
  titleLabel_->setFont(1, 0.0f);
  titleLabel_->setWordWrap(false);
  titleLabel_->setClipsToBounds(true);
  titleLabel_->setTextAlignment(2);

  rightButton_ = std::make_shared<UIButton>(iconGlyph(PRIMARY_ICON), UIPoint{t + 1.0f, i}, UISize{s, s}, 0);
  rightButton_->setDebugName("mappinlabel0-3#UIButton");
  UIStyle::styleButton(rightButton_.get(), 1, 8);
  rightButton_->setDrawFlags(1, true, 0);
  rightButton_->setTitleColor(UIStyle::WHITE, UBS_All);
  // The colour for all states goes first, so that the highlighted and pressed colours set after it
  // stay in force.
  rightButton_->setBackgroundColor(palette(RIGHT_BACKGROUND), UBS_All);
  rightButton_->setBackgroundColor(palette(RIGHT_PRESSED), UBS_Highlighted);
  rightButton_->setBackgroundColor(palette(RIGHT_PRESSED), UBS_Pressed);
  rightButton_->setTitleAlignment(2);
  rightButton_->setTitleVerticalAlignment(2);
  rightButton_->setTitleOffset(PRIMARY_OFFSET);
  // The action is read at click time, so it may be set or replaced after construction. The tag
  // tells the receiver which label was clicked.
  rightButton_->onClick = [this](UIButton* button, const UIEvent& event) {
    if (primaryAction) primaryAction(getTag(), button, event);
  };

  // Waits hidden just outside the left edge, at x = -s, until slide brings it to 0.
  leftButton_ = std::make_shared<UIButton>(iconGlyph(SECONDARY_ICON), UIPoint{-s, i}, UISize{s, s}, 0);
  leftButton_->setDebugName("mappinlabel0-4#UIButton");
  leftButton_->setBackgroundColor(LEFT_NORMAL, UBS_Normal);
  leftButton_->setBackgroundColor(LEFT_PRESSED, UBS_Highlighted);
  leftButton_->setBackgroundColor(LEFT_PRESSED, UBS_Pressed);
  leftButton_->setTitleStyle(palette(LEFT_TITLE_COLOR), 8, 0.0f, UBS_All);
  leftButton_->setTitleOffset({2.0f, 1.0f});
  leftButton_->setHidden(true);
  leftButton_->onClick = [this](UIButton* button, const UIEvent& event) {
    if (secondaryAction) secondaryAction(getTag(), button, event);
  };

  addSubview(rightButton_);
  addSubview(titleLabel_);
  addSubview(leftButton_);
  if (!extended) return;
  // Title and row share the strip at 0.6 to 0.4, and the row is raised by 2: with s = 40 the title
  // is 24 high, and the row is 16 high and starts 22 below the picture.
  const float rowY = i + titleHeight - 2.0f;
  const float rowHeight = EXTENDED_ROW * (b - i);
  iconLabel_ = std::make_shared<UILabel>(UIPoint{6.0f, rowY}, UISize{15.0f, rowHeight}, u"");
  iconLabel_->setDebugName("mappinlabel0-5#UILabel");
  iconLabel_->setTextColor(palette(ROW_COLOR));
  iconLabel_->setFont(10, 0.0f);
  iconLabel_->setTextAlignment(2);
  iconLabel_->setVerticalAlignment(2);
  iconLabel_->setAutoresizingMask(EXTENDED_MASK);
  iconLabel_->setCacheMode(EXTENDED_CACHE_MODE);
  detailLabel_ = std::make_shared<UILabel>(UIPoint{26.0f, rowY}, UISize{t - 25.0f, rowHeight}, u"");
  detailLabel_->setDebugName("mappinlabel0-6#UILabel");
  detailLabel_->setTextColor(palette(ROW_COLOR));
  detailLabel_->setFont(2, 0.0f);
  detailLabel_->setTextAlignment(2);
  detailLabel_->setAutoresizingMask(EXTENDED_MASK);
  detailLabel_->setCacheMode(EXTENDED_CACHE_MODE);
  addSubview(iconLabel_);
  addSubview(detailLabel_);
}

UIMapPinLabel::~UIMapPinLabel() {
  // The slide's callbacks hold raw pointers to the child views, so it must be stopped before those
  // are destroyed.
  UIAnimation::manager()->stopAnimationsOf(this);
  releaseOutline();
}

// The geometry goes back to the context that made it, so both pointers are kept and cleared
// together.
void UIMapPinLabel::releaseOutline() {
  if (outlineGeometry_ && outlineContext_) outlineContext_->releaseResource(outlineGeometry_);
  outlineGeometry_ = nullptr;
  outlineContext_ = nullptr;
}

void UIMapPinLabel::setTitle(const char16_t* text) { titleLabel_->setText(text); }

// Fills the narrow label at the start of the extended row, while setSubtitle fills the wide one
// beside it. Without the extended row the labels do not exist and both calls do nothing.
void UIMapPinLabel::setDetail(const char16_t* text) {
  if (iconLabel_) iconLabel_->setText(text);
}

void UIMapPinLabel::setSubtitle(const char16_t* text) {
  if (detailLabel_) detailLabel_->setText(text);
}

void UIMapPinLabel::setPrimaryButtonHelp(const ToolTipProvider& help) {
  primaryHelp_ = help;
  rightButton_->setToolTipProvider(help);
}

// Only stored: the right button serves both modes, and setButtonMode hands it this help when it
// switches.
void UIMapPinLabel::setAlternateButtonHelp(const ToolTipProvider& help) { alternateHelp_ = help; }

void UIMapPinLabel::setSecondaryButtonHelp(const ToolTipProvider& help) { leftButton_->setToolTipProvider(help); }

// Empty data removes the picture. Data that cannot be decoded leaves the present one in place.
// pictureShown_ tracks whether the image view is a subview, so replacing a picture does not add it
// twice.
void UIMapPinLabel::setImage(const std::vector<uint8_t>& data, uint32_t format) {
  if (data.empty()) {
    if (!pictureShown_) return;
    FATAL_ASSERT(thumbnailImageView_->getParentView() == this);
    thumbnailImageView_->removeFromParent(false);
    thumbnailImageView_->clearImage();
    pictureShown_ = false;
    rebuildOutline_ = true;
    return;
  }
  UIBitmapHolder image = UIBitmap::makeEmpty();
  if (!UIBitmap::loadFromMemory(image, data.data(), static_cast<uint32_t>(data.size()), format)) return;
  if (!pictureShown_) {
    pictureShown_ = true;
    thumbnailImageView_->setHidden(false);
    addSubview(thumbnailImageView_);
  }
  thumbnailImageView_->setImage(image);
}

// This is the size of the picture area, not of the whole label, whether or not a picture is shown.
UISize UIMapPinLabel::getContentSize() const { return *thumbnailImageView_->getSize(); }

void UIMapPinLabel::setButtonMode(bool alternate) {
  // Each mode slides once. The left button stays visible until a slide out has finished, so it
  // cannot tell the mode while a slide runs.
  if (alternate == alternateMode_) return;
  alternateMode_ = alternate;
  if (alternate) {
    rightButton_->setTitle(iconGlyph(ALTERNATE_ICON));
    rightButton_->setTitleOffset(ALTERNATE_OFFSET);
    slide(true);
    rightButton_->setToolTipProvider(alternateHelp_);
    return;
  }
  rightButton_->setTitle(iconGlyph(PRIMARY_ICON));
  slide(false);
  rightButton_->setToolTipProvider(primaryHelp_);
  rightButton_->setTitleOffset(PRIMARY_OFFSET);
}

// Moves the left button, the title and the extended labels together. Sliding in shifts the title
// by one button width and narrows it by the other, so its right edge stays put: with s = 40 and t
// = 160 it goes from 5-160 to 45-160. Sliding out reverses the signs.
void UIMapPinLabel::slide(bool in) {
  const float shift = in ? rightButton_->getSize()->width : -rightButton_->getSize()->width;
  const float narrow = in ? leftButton_->getSize()->width : -leftButton_->getSize()->width;
  const UIPoint leftTarget{in ? 0.0f : -leftButton_->getSize()->width, pictureHeight_};
  // Shown before the slide in, so the movement can be seen; a slide out hides it at the end.
  if (in) leftButton_->setHidden(false);
  const UIPoint titleAt = *titleLabel_->getPosition();
  const UISize titleSize = *titleLabel_->getSize();
  UIButton* left = leftButton_.get();
  UILabel* title = titleLabel_.get();
  // Both are null on a label without the extended row, hence the test inside the animation.
  UILabel* icon = iconLabel_.get();
  UILabel* detail = detailLabel_.get();
  UIAnimation::animate(
      UIAnimation::manager(), SLIDE_SECONDS,
      [=](UIAnimationController*) {
        left->setPosition(leftTarget);
        title->setPosition({titleAt.x + shift, titleAt.y});
        title->setSize({titleSize.width - narrow, titleSize.height});
        for (UILabel* label : {icon, detail}) {
          if (label) label->setPosition({label->getPosition()->x + shift, label->getPosition()->y});
        }
      },
      [left, in](uint32_t result, UIAnimationController*) {
        // A slide cut short must not change the visibility, or an interrupted slide out would hide
        // the button that the next slide in has just shown.
        if (result == EAS_Finished) left->setHidden(!in);
      },
      UIEasing::cubicInOut, SLIDE_OPTIONS, this);
}

void UIMapPinLabel::onDraw(UIDrawContext* ctx) {
  // Geometry belongs to one context, so a different one forces a rebuild, as does rebuildOutline_,
  // set when a picture is removed.
  if (!outlineGeometry_ || rebuildOutline_ || outlineContext_ != ctx) {
    rebuildOutline_ = false;
    releaseOutline();
    outlineGeometry_ = ctx->createPolygonGeometry(outline_, 7, 1.0f);
    outlineContext_ = ctx;
  }
  if (!outlineGeometry_) return;
  const UIPoint origin = *ctx->getOrigin();
  // The same outline serves as a shadow, drawn first at 10 percent black, 1 to the right and 3
  // down. The origin is restored before the body is painted over it.
  ctx->setTranslation({origin.x + 1.0f, origin.y + 3.0f});
  ctx->drawGeometry(outlineGeometry_, UIStyle::CLEAR, {0.0f, 0.0f, 0.0f, 0.1f}, 0.0f);
  ctx->setTranslation(origin);
  const UIColor balloon = palette(BALLOON_COLOR);
  ctx->drawGeometry(outlineGeometry_, balloon, balloon, 1.0f);
}

// Reports the label's own rect, so neither the left button parked at -s nor the image view's
// slight overhang widens the bounds.
void UIMapPinLabel::getContentBounds(UIRect* out) const {
  const UISize& size = *getSize();
  *out = {0.0f, 0.0f, size.width, size.height};
}
