#pragma once

#include <memory>

class UIView;

// The forensic scene at 1024 x 600: the search bar with FIELD selected and both date fields, the
// result panel over a six-hour span with two cameras' histograms (the second one current and
// hovered over a selection of bins), a panel with its hint and one over 40 days that found
// nothing.
std::shared_ptr<UIView> makeForensicScene();
