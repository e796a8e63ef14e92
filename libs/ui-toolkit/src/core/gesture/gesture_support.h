#pragma once

#include <cstdint>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/ui_point.h"

class IUIRunLoopItem;

namespace gesture {

// The first touch point's position, window coordinates.
inline UIPoint positionOf(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

// Milliseconds of the performance counter since a time; 0 for a time still ahead.
uint64_t msSince(uint64_t counterTime);
// Registration with the view manager's run loop; false without a view manager.
bool addRunLoopItem(IUIRunLoopItem* item);
void removeRunLoopItem(IUIRunLoopItem* item);

}  // namespace gesture
