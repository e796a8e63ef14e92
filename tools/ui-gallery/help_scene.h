#pragma once

#include <memory>

class UIView;

// The help scene at 1024 x 600: a screen of panels with help, the overlay's markers with their
// leader lines, and one help text open. Built on its first layout, once the view manager has it
// as its root.
std::shared_ptr<UIView> makeHelpScene();
