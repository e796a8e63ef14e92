#pragma once

#include <memory>

class UIView;

// The controls scene at 1024 x 600: labels, buttons, status widgets, text fields and the search
// bar. The focused field is made first responder through the view manager, so one must exist.
std::shared_ptr<UIView> makeControlsScene();
