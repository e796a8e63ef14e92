#include "foundation/platform/mutex.h"

#include "foundation/platform/profiler_hook.h"

namespace sys {

namespace {
// The system's locks guard a record copy or a list edit; a short spin before sleeping in the
// kernel saves the futex round trip when two threads meet.
constexpr int SPIN_ATTEMPTS = 100;
}  // namespace

void Mutex::lock() {
  profileLockWait(this, name_);
  for (int attempt = 0; attempt < SPIN_ATTEMPTS; ++attempt) {
    if (mutex_.try_lock()) {
      profileLockAcquired(this, name_);
      return;
    }
    __builtin_ia32_pause();
  }
  mutex_.lock();
  profileLockAcquired(this, name_);
}

void Mutex::unlock() {
  mutex_.unlock();
  profileLockReleased(this, name_);
}

bool Mutex::tryLock() {
  if (!mutex_.try_lock()) return false;
  profileLockAcquired(this, name_);
  return true;
}

}  // namespace sys
