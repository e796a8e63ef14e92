/*
 * Parses a text field's number to check it against a range or to rewrite it with a fixed count of
 * decimals. The guard runs the range check after each change and either remembers the text or puts
 * the remembered one back.
 */
#include "app/devicetree/configuration/decimal_field.h"

#include <cmath>
#include <cstdio>

#include "foundation/utils/parse_decimal.h"
#include "ui/text_field.h"

namespace decimalfield {

namespace {

// Characters a reformatted number must stay below.
constexpr int FIELD_CHARACTERS = 11;

}  // namespace

bool isFieldValueInRange(UITextField& field, double low, double high) {
  if (!field.getStorage()) return true;
  double value = 0.0;
  if (utils::parseWideDecimal(field.getText(), &value) && value >= low && value <= high) return true;
  field.resetCaretBlink();
  return false;
}

void reformatDecimalField(UITextField& field, float scale) {
  double value = 0.0;
  if (field.isEmpty() || !utils::parseWideDecimal(field.getText(), &value) || !std::isfinite(value)) return;
  int decimals = 0;
  // A scale below 10 truncates to 0 and skips the loop, so the number is rounded to a whole one.
  for (auto n = static_cast<long long>(scale / 10.0f); n > 0; n /= 10) ++decimals;
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Sign and point count too: with six decimals 123.456789 (10 characters) is written, while
  // 1234.500000 (11) leaves the field untouched.
  if (length < 0 || length >= FIELD_CHARACTERS) return;
  const std::u16string wide(text, text + length);
  field.setText(wide.c_str(), true);
}

void RangeGuard::textChanged(UITextField& field) {
  if (isFieldValueInRange(field, low_, high_)) {
    lastValid_ = field.getText();
  } else {
    // Until a first valid text is stored, this empties the field.
    field.setText(lastValid_.c_str(), false);
  }
}

}  // namespace decimalfield
