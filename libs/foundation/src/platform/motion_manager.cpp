#include "foundation/platform/motion_manager.h"

#include "foundation/utils/heap.h"

namespace sys {

struct MotionManager {
  utils::IHeap* heap;
};

MotionManager* createMotionManager(utils::IHeap* heap, TaskQueueManaged* mainQueue) {
  return utils::heapNew<MotionManager>(heap, MotionManager{heap});
}

void destroyMotionManager(MotionManager* manager) {
  if (manager) utils::heapDelete(manager->heap, manager);
}

int getDeviceMotion(MotionManager* manager, DeviceMotion* motion) { return 0; }

}  // namespace sys
