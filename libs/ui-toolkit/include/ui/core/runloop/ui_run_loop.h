#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"

class IUIRunLoopItem;

// The per-frame callbacks of the user interface, ticked by the window before the layout pass.
// Holds raw pointers and owns nothing. Room for 256 entries in place, then it grows on the
// default heap. Main thread only; owned by the window.
class UIRunLoop {
 public:
  using Function = uint32_t (*)(void* context, uint32_t elapsedMs, uint64_t timeMs);
  static constexpr size_t INLINE_ENTRIES = 256;

  UIRunLoop() = default;
  UIRunLoop(const UIRunLoop&) = delete;
  UIRunLoop& operator=(const UIRunLoop&) = delete;

  // False when the same pair is registered already.
  bool add(Function callback, void* context);
  bool addItem(IUIRunLoopItem* item);
  // Every entry of the item; during a tick the entries are only cleared, and the tick drops them.
  bool removeItem(IUIRunLoopItem* item);
  // Calls every entry in order, those appended meanwhile included.
  void tick(uint32_t elapsedMs, uint64_t timeMs);

  size_t size() const { return items_.size(); }

 private:
  struct Entry {
    Function callback;
    void* context;
  };

  utils::InlineVector<Entry, INLINE_ENTRIES> items_;
  bool ticking_ = false;
};
