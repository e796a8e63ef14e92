#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"

namespace utils {

// Listener list of {function, context} entries that tolerates changes during dispatch: removals
// are marked and take effect when the dispatch ends; entries added meanwhile are first called by
// the next dispatch. Never grows past its capacity (16 entries unless given). Not locked.
class CallbackList {
 public:
  static constexpr size_t CAPACITY = 16;

  explicit CallbackList(size_t capacity = CAPACITY) : capacity_(capacity) {}

  struct Entry;
  using Function = void (*)(void* context, const void* event, const Entry& entry);
  struct Entry {
    void* context;
    Function function;
    uint32_t removed;
  };

  // Replaces the function of an entry with the same context; false when the list is full.
  bool add(Function function, void* context);
  // Removes the entries of that context and function (any function when null).
  void remove(Function function, void* context);
  // Calls every entry present now that is not marked removed; returns the number of calls.
  uint32_t dispatch(const void* event);

  size_t size() const { return entries_.size(); }

 private:
  void eraseRemoved();

  size_t capacity_;
  uint8_t dispatching_ = 0;
  uint8_t dirty_ = 0;
  InlineVector<Entry, CAPACITY> entries_;
};

}  // namespace utils
