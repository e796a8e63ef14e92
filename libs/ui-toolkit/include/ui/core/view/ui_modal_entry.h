#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/view/ui_modal_mode.h"

class UIView;
class UIViewController;

// One presented modal view controller on the view manager's stack.
struct UIModalEntry {
  std::shared_ptr<UIViewController> controller;
  std::shared_ptr<UIView> dimmingView;  // empty unless presented with MM_Dimmed
  uint32_t mode = MM_Plain;
  std::weak_ptr<UIView> previousResponder;  // the focus before it came up, given back when it goes
};
