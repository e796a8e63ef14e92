#pragma once

#include <cstdint>

namespace uitest {

// Counts calls of the global operator new while a scope is open (the replacement lives in
// allocation_counter.cpp). Main thread; the count covers every thread while open.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  uint64_t count() const;

 private:
  uint64_t start_;
};

}  // namespace uitest
