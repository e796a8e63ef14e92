#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace cfg {

class ConfigData;
class NetworkConfig;

// An address of 0 or 0xFFFFFFFF counts as not given. Addresses in host order.
struct NetworkConfigOptions {
  uint8_t verifyOnly = 0;
  uint8_t useDhcp = 0;
  uint8_t unused[2] = {};
  uint32_t firstIPv4 = 0;
  uint32_t subnetMask = 0;
  uint32_t gateway = 0;
  uint32_t fourthAddress = 0;
};

// Listener codes, called as (context, configuration, code, target index) on the main thread.
enum NetworkConfigCode : uint32_t {
  NCC_WaitingForCredentials = 0,
  NCC_Failed = 1,
  NCC_Done = 2,
  NCC_Started = 3,
  NCC_WaitingAfterAddressChange = 4,
  NCC_UnsupportedDevice = 5,
  NCC_CapabilitiesRefused = 6,
  NCC_ExternalHostMismatch = 7,
  NCC_MacMismatch = 8,
  NCC_LocalAddressUnreachable = 9,
  NCC_AllDone = 10,
};

// Status codes the steps set on a device.
enum NetworkConfigStatus : int32_t {
  NCS_Unsupported = 1,
  NCS_CapabilitiesRefused = 2,
  NCS_ExternalHostMismatch = 3,
  NCS_MacMismatch = 4,
  NCS_LocalAddressUnreachable = 5,
};

using NetworkConfigListener = void (*)(void* context, NetworkConfig* config, uint32_t code,
                                       uint32_t targetIndex);

// Checks and sets up the devices of a ConfigData list with one protocol workflow: reachability
// and rights, verification, fixed addresses or DHCP, line names, the external host name, the local
// address and the camera position; what it learns goes back into the records. Main thread; made
// by createNetworkConfig, ended by destroyNetworkConfig (which stops a run).
class NetworkConfig {
 public:
  virtual ~NetworkConfig() = default;
  // Replaces a previous run. The records must stay in place until stop.
  virtual void startVerification(const NetworkConfigOptions& options, ConfigData* data,
                                 NetworkConfigListener listener, void* context) = 0;
  virtual void stop() = 0;
  // Stores the credentials in the record and the target; a device waiting for them goes on.
  virtual void setTargetCredentials(uint32_t targetIndex, const char* user, const char* password) = 0;
  virtual void retryTarget(uint32_t targetIndex) = 0;
  virtual void setVerifyOnly(uint8_t verifyOnly) = 0;
};

NetworkConfig* createNetworkConfig(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue);
void destroyNetworkConfig(NetworkConfig* config);

// Reads one reply of the device verification into the record; returns the status it gives the
// device (0 when fine, NCS_Unsupported, NCS_CapabilitiesRefused for an unreadable capability
// list, NCS_MacMismatch, -1 for a reply shorter than its command's fields).
struct DeviceConfigRecord;
int32_t readVerificationReply(uint32_t command, const uint8_t* payload, size_t size,
                              DeviceConfigRecord& record);

}  // namespace cfg
