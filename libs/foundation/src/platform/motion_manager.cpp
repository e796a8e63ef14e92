/*
 * Provides the motion and location interface without any sensor behind it: queries report nothing
 * and leave their output arguments unwritten, and listeners are neither stored nor called.
 */
#include "foundation/platform/motion_manager.h"

#include "foundation/utils/heap.h"

namespace sys {

struct MotionManager {
  // Remembered so that destroyMotionManager can return the object to the heap it came from, which
  // must therefore outlive it.
  utils::IHeap* heap;
};

MotionManager* createMotionManager(utils::IHeap* heap, TaskQueueManaged* mainQueue) {
  return utils::heapNew<MotionManager>(heap, MotionManager{heap});
}

void destroyMotionManager(MotionManager* manager) {
  if (manager) utils::heapDelete(manager->heap, manager);
}

int getDeviceMotion(MotionManager* manager, DeviceMotion* motion) { return 0; }

void addLocationListener(MotionManager* manager, LocationListener listener, void* context) {}

void addLocationStatusListener(MotionManager* manager, LocationStatusListener listener,
                               void* context) {}

void removeLocationListeners(MotionManager* manager, void* context) {}

bool getLastLocation(MotionManager* manager, LocationPosition* position) { return false; }

uint32_t getLocationStatus(MotionManager* manager) { return LOC_None; }

}  // namespace sys
