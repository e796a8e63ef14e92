#include "foundation/utils/callback_list.h"

namespace utils {

bool CallbackList::add(Function function, void* context) {
  for (Entry& entry : entries_) {
    if (entry.context == context) {
      entry.function = function;
      entry.removed = 0;
      return true;
    }
  }
  if (entries_.size() >= capacity_) return false;
  return entries_.push_back(Entry{context, function, 0});
}

void CallbackList::remove(Function function, void* context) {
  for (Entry& entry : entries_) {
    if (entry.context == context && (function == nullptr || entry.function == function)) {
      entry.removed = 1;
      dirty_ = 1;
    }
  }
  if (!dispatching_) eraseRemoved();
}

uint32_t CallbackList::dispatch(const void* event) {
  // A nested dispatch from inside a listener must not erase entries the outer one is walking.
  uint8_t outer = dispatching_;
  dispatching_ = 1;
  size_t count = entries_.size();
  uint32_t calls = 0;
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    Entry entry = entries_[i];
    if (entry.removed) continue;
    entry.function(entry.context, event, entry);
    ++calls;
  }
  dispatching_ = outer;
  if (!dispatching_) eraseRemoved();
  return calls;
}

void CallbackList::eraseRemoved() {
  if (!dirty_) return;
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].removed) entries_[kept++] = entries_[i];
  }
  while (entries_.size() > kept) entries_.pop_back();
  dirty_ = 0;
}

}  // namespace utils
