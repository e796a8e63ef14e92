/*
 * Keeps line names in a single heap block that is moved by byte copy when it grows. A failed
 * allocation in append leaves the entries already held as they were and reports false.
 */
#include "video/configuration/line_name_list.h"

#include <cstring>

#include "foundation/utils/heap.h"

namespace cfg {

LineNameList::LineNameList(const LineNameList& other) : heap_(other.heap_) { *this = other; }

LineNameList& LineNameList::operator=(const LineNameList& other) {
  if (this == &other) {
    return *this;
  }
  // The old block goes back to the old heap before heap_ changes. If reserve then fails, the list
  // ends up empty, not partly copied.
  clear();
  heap_ = other.heap_;
  if (other.count_ && reserve(other.count_)) {
    std::memcpy(items_, other.items_, sizeof(LineName) * other.count_);
    count_ = other.count_;
  }
  return *this;
}

LineNameList::~LineNameList() { clear(); }

void LineNameList::clear() {
  if (items_) {
    heap_->deallocate(items_);
  }
  items_ = nullptr;
  count_ = capacity_ = 0;
}

bool LineNameList::reserve(uint32_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  auto* grown = static_cast<LineName*>(heap_->allocate(sizeof(LineName) * capacity, alignof(LineName)));
  if (!grown) {
    return false;
  }
  if (count_) {
    std::memcpy(grown, items_, sizeof(LineName) * count_);
  }
  if (items_) {
    heap_->deallocate(items_);
  }
  items_ = grown;
  capacity_ = capacity;
  return true;
}

bool LineNameList::append(const char16_t* name, uint32_t line) {
  // Capacity runs 4, 8, 16: the fifth append allocates room for 8 and copies four entries.
  if (count_ == capacity_ && !reserve(capacity_ ? capacity_ * 2 : 4)) {
    return false;
  }
  LineName& entry = items_[count_++];
  std::memset(&entry, 0, sizeof entry);
  uint32_t n = 0;
  // A name of 32 units or more stops at n = 32, and the check below reads name[32].
  for (; n < 32 && name[n]; ++n) {
    entry.name[n] = name[n];
  }
  // A cut between the halves of a surrogate pair drops the first half too.
  if (n > 0 && name[n] && entry.name[n - 1] >= 0xD800 && entry.name[n - 1] <= 0xDBFF) {
    entry.name[n - 1] = 0;
  }
  entry.line = line;
  return true;
}

}  // namespace cfg
