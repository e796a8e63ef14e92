#pragma once

namespace utils {
class IHeap;
}

namespace sys {

struct TaskQueueManaged;

// Device orientation from motion sensors.
struct DeviceMotion {
  float pitch;
  float roll;
  float yaw;
};

// A desktop has no motion sensors: the manager only remembers its heap. Main thread.
struct MotionManager;

MotionManager* createMotionManager(utils::IHeap* heap, TaskQueueManaged* mainQueue);
void destroyMotionManager(MotionManager* manager);
// Fills motion and returns 1 when motion data exists; always 0 here.
int getDeviceMotion(MotionManager* manager, DeviceMotion* motion);

}  // namespace sys
