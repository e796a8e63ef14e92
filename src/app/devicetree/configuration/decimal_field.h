#pragma once

#include <string>

class UITextField;

// The number fields of the location section: the range check that keeps a field valid while
// the user types and the reformatting with a fixed count of decimals. Main thread only.
namespace decimalfield {

// True when the field has no text storage, or its text reads as a number from low to high
// (the empty text reads as 0); otherwise the field's caret blink restarts and the result is false.
bool isFieldValueInRange(UITextField& field, double low, double high);

// Rewrites the field's number with as many decimals as scale / 10 has digits (1000000: 6,
// 100: 2), reporting the change, when the result stays below 11 characters. An empty field or
// one that does not read as a number is left alone.
void reformatDecimalField(UITextField& field, float scale);

// A field's last valid text: after every change the text is kept when it is in range, else the
// last valid text is put back without reporting a change.
class RangeGuard {
 public:
  RangeGuard(double low, double high) : low_(low), high_(high) {}
  void textChanged(UITextField& field);
  const std::u16string& lastValid() const { return lastValid_; }

 private:
  double low_;
  double high_;
  std::u16string lastValid_;
};

}  // namespace decimalfield
