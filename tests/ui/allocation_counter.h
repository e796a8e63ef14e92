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

// Leaves the calls made while it lives out of every open counter (a fake engine's own memory).
class AllocationPause {
 public:
  AllocationPause();
  ~AllocationPause();
  AllocationPause(const AllocationPause&) = delete;
  AllocationPause& operator=(const AllocationPause&) = delete;

 private:
  int open_;
};

}  // namespace uitest
