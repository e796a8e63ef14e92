/*
 * Runs three decimal-field helpers against a text field from the shared fixture. One puts back the
 * last acceptable text from inside the change callback, one rewrites the text with a fixed number
 * of decimals, and one only answers whether the text is in range.
 */
#include "app/devicetree/configuration/decimal_field.h"

#include <gtest/gtest.h>

#include <string>

#include "text_field_fixture.h"

namespace {

struct DecimalField : uitest::TextFieldFixture {
  DecimalField() { make(); }
};

TEST_F(DecimalField, RangeCheckPutsBackTheLastValidText) {
  decimalfield::RangeGuard latitude(-90.0, 90.0);
  int changes = 0;
  field->onChange = [&](UITextField* f) {
    ++changes;
    latitude.textChanged(*f);
  };
  // Row order matters, since a refused text falls back to what the row before it left: 91 returns
  // to 45, and 1e5 to the lone minus sign.
  struct Case {
    const char16_t* typed;
    const char16_t* kept;
  } cases[] = {
      {u"4", u"4"},     {u"45", u"45"},   {u"91", u"45"}, {u"-90", u"-90"}, {u"90", u"90"},
      {u"-", u"-"},     {u"1e5", u"-"},   {u"1,5", u"1,5"}, {u"abc", u"1,5"}, {u"", u""},
  };
  for (const Case& c : cases) {
    field->setText(c.typed, true);
    EXPECT_EQ(value(), c.kept) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
  }
  // Ten rows give ten calls, although 91, 1e5 and abc also rewrite the field inside the callback.
  EXPECT_EQ(changes, 10);   // putting back reports nothing
  // A refused text restarts the caret blink: the field flashes.
  field->setText(u"91", true);
  EXPECT_GT(field->getFlash(), 0.0f);
}

TEST_F(DecimalField, ReformatTable) {
  // The scale sets the decimals: 123.456 times 100 rounds to 12346, shown as 123.46. Results
  // longer than ten characters leave the text alone.
  struct Case {
    const char16_t* typed;
    float scale;
    const char16_t* shown;
  } cases[] = {
      {u"8", 1000000.0f, u"8.000000"},
      {u"123.456", 100.0f, u"123.46"},
      {u"-123", 1000000.0f, u"-123"},          // "-123.000000" would be 11 characters
      {u"-12.1234567", 1000000.0f, u"-12.123457"},
      {u"12,5", 100.0f, u"12.50"},
      {u"", 100.0f, u""},
      {u"x", 100.0f, u"x"},
      {u"1e999999999", 100.0f, u"1e999999999"},   // infinity does not fit
  };
  for (const Case& c : cases) {
    field->setText(c.typed, false);
    decimalfield::reformatDecimalField(*field, c.scale);
    EXPECT_EQ(value(), c.shown);
  }
}

TEST_F(DecimalField, InRangeTable) {
  // Both bounds are inclusive, and unfinished input passes. 1E2 is 100, inside the bounds, yet its
  // exponent form is refused.
  struct Case {
    const char16_t* text;
    double low, high;
    bool inRange;
  } cases[] = {
      {u"", -90, 90, true},        {u"-", 0, 360, true},       {u"360", 0, 360, true},
      {u"360.01", 0, 360, false},  {u"-0.5", 0, 360, false},   {u"180", -180, 180, true},
      {u"1E2", -180, 180, false},
  };
  for (const Case& c : cases) {
    field->setText(c.text, false);
    EXPECT_EQ(decimalfield::isFieldValueInRange(*field, c.low, c.high), c.inRange);
  }
}

}  // namespace
