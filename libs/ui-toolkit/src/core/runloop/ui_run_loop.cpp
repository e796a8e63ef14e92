#include "ui/core/runloop/ui_run_loop.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"

namespace {

uint32_t callItem(void* context, uint32_t elapsedMs, uint64_t timeMs) {
  return static_cast<IUIRunLoopItem*>(context)->onRunLoopUpdate(elapsedMs, timeMs);
}

}  // namespace

bool UIRunLoop::add(Function callback, void* context) {
  for (const Entry& entry : items_) {
    if (entry.callback == callback && entry.context == context) return false;
  }
  // Growth beyond the inline room comes from the default heap; running out of it is fatal.
  const bool appended = items_.push_back({callback, context});
  FATAL_ASSERT(appended);
  return true;
}

bool UIRunLoop::addItem(IUIRunLoopItem* item) { return add(&callItem, item); }

bool UIRunLoop::removeItem(IUIRunLoopItem* item) {
  bool found = false;
  for (size_t i = 0; i < items_.size();) {
    Entry& entry = items_[i];
    if (entry.callback != &callItem || entry.context != item) {
      ++i;
      continue;
    }
    found = true;
    if (ticking_) {
      entry = {nullptr, nullptr};
      ++i;
    } else {
      items_.erase(i);
    }
  }
  return found;
}

void UIRunLoop::tick(uint32_t elapsedMs, uint64_t timeMs) {
  ticking_ = true;
  // By index: entries appended during a call may move the storage.
  for (size_t i = 0; i < items_.size();) {
    const Entry entry = items_[i];
    if (!entry.context) {
      items_.erase(i);
      continue;
    }
    // During the tick entries are only cleared or appended, so index i still names this entry.
    if (entry.callback(entry.context, elapsedMs, timeMs) == 1) {
      items_.erase(i);
      continue;
    }
    ++i;
  }
  ticking_ = false;
}
