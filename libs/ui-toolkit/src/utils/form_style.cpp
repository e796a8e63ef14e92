/*
 * Builds the shared form style from palette colours on first use and hands it out read-only.
 */
#include "ui/utils/form_style.h"

#include "ui/core/style/ui_style.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

}  // namespace

const UIFormStyle& formStyle() {
  static const UIFormStyle style{4, 0.0f, palette(36), 8, palette(16), 1, palette(36), palette(28), palette(16), true};
  return style;
}
