/*
 * Builds the bar with a back button and a title label and passes clicks on the button on. The
 * style decides which of the two are shown, but both are created in any case, so the owning
 * navigation controller can set their text, size and state without testing the style. A click goes
 * to the owner if there is one, otherwise to the callback.
 */
#include "ui/core/navigation/ui_navigation_bar.h"

#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

constexpr UIColor BACK_BACKGROUND{0.384314f, 0.549020f, 0.698039f, 1.0f};
constexpr UIColor TITLE_COLOR{0.0f, 0.231373f, 0.415686f, 1.0f};
constexpr uint32_t BACK_FONT_CLASS = 7;
constexpr uint32_t TITLE_FONT_CLASS = 1;

}  // namespace

UINavigationBar::UINavigationBar(uint32_t style, UIPoint origin, UISize size, UINavigationController* owner)
    : UIView(origin, size), owner_(owner), style_(style) {
  const float h = size.height;
  setAutoresizingMask(AR_LeftFixed | AR_RightFixed | AR_TopFixed);

  // The button is a square as high as the bar.
  backButton_ = std::make_shared<UIButton>(iconGlyph(ICON_NavigationBack), UIPoint{0.0f, 0.0f}, UISize{h, h}, 0);
  backButton_->setDebugName("naviga1-6#UIButton");
  backButton_->setAutoresizingMask(AR_LeftFixed | AR_TopFixed | AR_BottomFixed);
  UIColor accent;
  UIStyle::color(&accent, 32);
  UIColor faded;
  UIStyle::colorWithAlpha(&faded, 32, 0.5f);
  backButton_->setTitleStyle(UIStyle::WHITE, BACK_FONT_CLASS, 0.0f, UBS_All);
  backButton_->setTitleStyle(accent, BACK_FONT_CLASS, 0.0f, UBS_Highlighted);
  backButton_->setTitleStyle(accent, BACK_FONT_CLASS, 0.0f, UBS_Pressed);
  backButton_->setTitleStyle(faded, BACK_FONT_CLASS, 0.0f, UBS_Disabled);
  backButton_->setBackgroundColor(BACK_BACKGROUND, UBS_All);
  backButton_->onClick = [this](UIButton*, const UIEvent&) { backPressed(); };

  // Leaves room for the button when the style shows it: a bar 320 wide and 44 high puts the title
  // at x 64 with width 256. Without the button it starts at 10 with width 310.
  const float inset = (style == NBS_Back || style == NBS_BackAndTitle) ? h + 20.0f : 10.0f;
  titleLabel_ = std::make_shared<UILabel>(UIPoint{inset, 0.0f}, UISize{size.width - inset, h}, u"");
  titleLabel_->setDebugName("naviga1-7#UILabel");
  titleLabel_->setAutoresizingMask(AR_LeftFixed | AR_RightFixed | AR_TopFixed);
  titleLabel_->setFont(TITLE_FONT_CLASS, 0.0f);
  titleLabel_->setTextAlignment(2);
  titleLabel_->setTextColor(TITLE_COLOR);

  if (style == NBS_Back || style == NBS_BackAndTitle) addSubview(backButton_);
  if (style == NBS_BackAndTitle || style == NBS_Title) addSubview(titleLabel_);
}

UINavigationBar::~UINavigationBar() = default;

void UINavigationBar::backPressed() {
  // The owner comes first, so the callback is not called while an owner is set.
  if (owner_) {
    owner_->goBack();
  } else if (backCallback_) {
    backCallback_(this);
  }
}
