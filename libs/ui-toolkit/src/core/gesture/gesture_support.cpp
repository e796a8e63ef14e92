/*
 * Measures elapsed time and reaches the view manager's run loop for gesture code. Without a
 * manager or a loop, adding returns false and removing does nothing.
 */
#include "core/gesture/gesture_support.h"

#include "foundation/platform/counter.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace gesture {

uint64_t msSince(uint64_t counterTime) {
  const uint64_t now = sys::performanceCounter();
  // The comparison keeps the unsigned difference from wrapping round to a huge time.
  return now > counterTime ? sys::counterToMs(now - counterTime) : 0;
}

bool addRunLoopItem(IUIRunLoopItem* item) {
  IUIViewManager* manager = UIViewManager::instance();
  UIRunLoop* loop = manager ? manager->getRunLoop() : nullptr;
  if (!loop) return false;
  loop->addItem(item);
  return true;
}

void removeRunLoopItem(IUIRunLoopItem* item) {
  IUIViewManager* manager = UIViewManager::instance();
  if (UIRunLoop* loop = manager ? manager->getRunLoop() : nullptr) loop->removeItem(item);
}

}  // namespace gesture
