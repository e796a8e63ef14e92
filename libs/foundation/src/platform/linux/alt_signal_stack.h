#pragma once

#include <signal.h>

namespace sys {

// An alternate signal stack for the calling thread for the object's lifetime, so that the crash
// handler can run even when the thread's own stack overflowed. The previous alternate stack (the
// sanitizers install their own) is put back on destruction. One per thread, on that thread.
class AltSignalStack {
 public:
  AltSignalStack();
  ~AltSignalStack();
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;

  static constexpr size_t SIZE = 64 * 1024;

 private:
  void* memory_ = nullptr;
  stack_t previous_{};
};

}  // namespace sys
