/*
 * Applies the toolkit style first and then sets the normal title colour over it, so the two calls
 * must keep this order.
 */
#include "app/session/sharing_button_style.h"

#include "ui/button.h"
#include "ui/core/style/ui_style.h"

namespace app {

namespace {

constexpr int32_t kRestingTitle = 19;

}  // namespace

void styleSharingButton(UIButton* button, uint32_t style, uint32_t fontClass) {
  UIStyle::styleButton(button, style, fontClass);
  UIColor title;
  UIStyle::color(&title, kRestingTitle);
  button->setTitleStyle(title, fontClass, 0.0f, UBS_Normal);
}

}  // namespace app
