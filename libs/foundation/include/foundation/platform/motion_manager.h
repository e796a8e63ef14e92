#pragma once

#include <cstdint>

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

// A geographic position.
struct LocationPosition {
  double longitude;
  double latitude;
  double altitude;
};

// Values of getLocationStatus.
enum LocationStatus : uint32_t {
  LOC_Available = 0,
  LOC_TurnedOff = 1,  // the user turned the service off
  LOC_None = 2,       // there is no location service
};

using LocationListener = void (*)(void* context, const LocationPosition& position);
using LocationStatusListener = void (*)(void* context, uint32_t status);

// This platform has no location service: listeners are accepted and never called, no position is
// known and the status is always LOC_None.
void addLocationListener(MotionManager* manager, LocationListener listener, void* context);
void addLocationStatusListener(MotionManager* manager, LocationStatusListener listener,
                               void* context);
void removeLocationListeners(MotionManager* manager, void* context);
bool getLastLocation(MotionManager* manager, LocationPosition* position);
uint32_t getLocationStatus(MotionManager* manager);

}  // namespace sys
