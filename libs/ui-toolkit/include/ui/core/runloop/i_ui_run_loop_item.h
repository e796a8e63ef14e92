#pragma once

#include <cstdint>

// Something that runs once per frame while registered with the window's run loop.
class IUIRunLoopItem {
 public:
  virtual ~IUIRunLoopItem() = default;
  // elapsedMs since the previous frame, timeMs since the start; returning 1 removes the item.
  virtual uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) = 0;
};
