#include "foundation/platform/mutex.h"

#include "foundation/platform/profiler_hook.h"

namespace sys {

void Mutex::lock() {
  profileLockWait(this, name_);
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
