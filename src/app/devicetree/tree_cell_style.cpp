/*
 * Derives the tree rows' colours from the style palette and gives name labels their common look.
 */
#include "app/devicetree/tree_cell_style.h"

#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace treecell {

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

namespace {

UIColor lighter(float amount) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, palette(31));
  hsv.v += amount;
  return UIColor::fromHSV(hsv);
}

}  // namespace

// Depth 0 adds 14/255 to the brightness of palette 31, and depth 2 adds 42/255.
UIColor rowColor(int32_t depth) { return lighter(static_cast<float>(depth + 1) * 14.0f / 255.0f); }

UIColor separatorColor(int32_t depth) {
  return lighter(static_cast<float>(depth + 1) * 14.0f / 255.0f + 20.0f / 255.0f);
}

void styleNameLabel(UILabel* label, uint32_t labelStyle, uint32_t fontClass) {
  if (labelStyle <= 3) UIStyle::styleLabel(label, labelStyle);
  // Set after the style so that it overrides the style's font; class 0 keeps that font.
  if (fontClass) label->setFont(fontClass, 0.0f);
  label->setTextColor(palette(35));
  label->setTextAlignment(0);
  label->setVerticalAlignment(2);
}

}  // namespace treecell
