/*
 * Maps the calling thread's alternate signal stack and restores the previous one on destruction.
 */
#include "platform/linux/alt_signal_stack.h"

#include <sys/mman.h>

namespace sys {

AltSignalStack::AltSignalStack() {
  void* memory = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = SIZE;
  if (sigaltstack(&stack, &previous_) != 0) {
    munmap(memory, SIZE);
    return;
  }
  // Set only once the stack is installed, so a failed construction leaves the destructor nothing
  // to undo.
  memory_ = memory;
}

AltSignalStack::~AltSignalStack() {
  if (!memory_) return;
  if (previous_.ss_flags & SS_DISABLE) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  } else {
    sigaltstack(&previous_, nullptr);
  }
  munmap(memory_, SIZE);
}

}  // namespace sys
