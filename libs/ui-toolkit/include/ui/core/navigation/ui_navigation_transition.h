#pragma once

#include <cstdint>
#include <memory>

class AnyData;
class UIViewController;

// Transition kinds.
enum : uint32_t { NT_Push = 0, NT_Pop = 1, NT_PopToRoot = 2, NT_PopAll = 3, NT_Replace = 4, NT_Running = 5 };
// Transition animations.
enum : uint32_t { NTA_None = 0, NTA_FromLeft = 1, NTA_FromRight = 2 };

// One queued change of a navigation stack.
struct UINavigationTransition {
  uint32_t kind = NT_Push;
  // Push and replace: the controller to show; once the record runs, the new top (empty when none).
  std::shared_ptr<UIViewController> controller;
  uint32_t animation = NTA_None;
  std::shared_ptr<AnyData> data;  // for the incoming controller's viewWillAppear
};
