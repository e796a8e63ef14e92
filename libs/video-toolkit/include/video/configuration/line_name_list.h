#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace cfg {

struct LineName {
  char16_t name[33];   // at most 32 characters
  uint32_t line;
};

// The names of a device's video lines, in memory of one heap. Copies are deep.
class LineNameList {
 public:
  explicit LineNameList(utils::IHeap* heap) : heap_(heap) {}
  LineNameList(const LineNameList& other);
  LineNameList& operator=(const LineNameList& other);
  ~LineNameList();

  // False when memory is short (nothing changed).
  bool append(const char16_t* name, uint32_t line);
  void clear();
  uint32_t size() const { return count_; }
  const LineName& operator[](uint32_t index) const { return items_[index]; }

 private:
  bool reserve(uint32_t capacity);

  utils::IHeap* heap_;
  LineName* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace cfg
