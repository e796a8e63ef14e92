#include "foundation/utils/callback_list.h"

namespace utils {

namespace {

// Values of Entry::removed. An entry added during a dispatch, also one that revives an entry
// removed in it, waits until that dispatch ends.
constexpr uint32_t ENTRY_ACTIVE = 0;
constexpr uint32_t ENTRY_REMOVED = 1;
constexpr uint32_t ENTRY_WAITING = 2;

}  // namespace

bool CallbackList::add(Function function, void* context) {
  const uint32_t state = dispatching_ ? ENTRY_WAITING : ENTRY_ACTIVE;
  for (Entry& entry : entries_) {
    if (entry.context == context) {
      entry.function = function;
      if (entry.removed == ENTRY_REMOVED) entry.removed = state;
      return true;
    }
  }
  if (entries_.size() >= CAPACITY) return false;
  if (dispatching_) dirty_ = 1;
  return entries_.push_back(Entry{context, function, state});
}

void CallbackList::remove(Function function, void* context) {
  for (Entry& entry : entries_) {
    if (entry.context == context && (function == nullptr || entry.function == function)) {
      entry.removed = ENTRY_REMOVED;
      dirty_ = 1;
    }
  }
  if (!dispatching_) eraseRemoved();
}

uint32_t CallbackList::dispatch(const void* event) {
  // A nested dispatch from inside a listener must not erase entries the outer one is walking.
  uint8_t outer = dispatching_;
  dispatching_ = 1;
  uint32_t calls = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry entry = entries_[i];
    if (entry.removed != ENTRY_ACTIVE) continue;
    entry.function(entry.context, event, entry);
    ++calls;
  }
  dispatching_ = outer;
  if (!dispatching_) eraseRemoved();
  return calls;
}

// Drops the removed entries and lets the waiting ones take part from the next dispatch on.
void CallbackList::eraseRemoved() {
  if (!dirty_) return;
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].removed == ENTRY_REMOVED) continue;
    entries_[kept] = entries_[i];
    entries_[kept++].removed = ENTRY_ACTIVE;
  }
  while (entries_.size() > kept) entries_.pop_back();
  dirty_ = 0;
}

}  // namespace utils
