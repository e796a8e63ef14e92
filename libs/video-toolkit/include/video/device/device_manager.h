#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/uuid.h"

namespace cfg {
class DeviceDiscoveryManager;
}
namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace video {

class Device;
struct DeviceDesc;
struct SwitchReport;

enum DeviceEventKind : uint32_t {
  DE_StateChanged = 0,
  DE_CertificateRequested = 2,
  DE_SwitchChanged = 3,
  DE_DeviceMessage = 4,
  DE_AddressChanged = 5,
  DE_DeviceAdded = 6,
  DE_DeviceDestroyed = 7,
  DE_RouteExpired = 8,
};

struct CertificateRequest;

struct DeviceEvent {
  uint32_t kind;
  Device* device;
  union {
    uint32_t state;                                        // kind 0
    struct { uint8_t flag; CertificateRequest* request; } certificate;   // kind 2
    uint8_t on;                                            // kind 3
    uint32_t bit15;                                        // kind 4
    struct { uint32_t ipv4; uint8_t ipv6[16]; } address;   // kind 5
    uint8_t uuid[16];                                      // kinds 6 and 7
    uint8_t raw[24];
  } payload;
};
static_assert(sizeof(DeviceEvent::payload) == 24);

// A certificate that waits for the user's approval; owned by the manager's pending list.
struct CertificateRequest {
  uint32_t kind;                 // 0 for 0x00600c2x, 1 for 0x0060102x
  char url[512];                 // the connection's URL: a device URL of up to 511 characters
  char host[128];
  uint16_t port;
  std::vector<uint8_t> certificate;
};

// callback(context, events, count): a batch of count consecutive events (null, 0 when empty).
using DeviceEventCallback = void (*)(void* context, const DeviceEvent* events, uint32_t count);

constexpr uint32_t RECONNECT_PERIOD_MS = 5000;
constexpr uint32_t MAX_PENDING_CERTIFICATES = 128;

// Owns the devices of the opened site: reconnects lost ones, follows moved ones, collects
// certificate confirmations and hands device events to listeners in batches. Main thread only
// (listeners too); its timer and the library's callbacks run on library threads.
class DeviceManager {
 public:
  virtual ~DeviceManager() = default;
  virtual void setNetworkMode(uint32_t mode) = 0;
  virtual void setDeviceVerification(uint32_t value) = 0;
  virtual uint32_t getDeviceVerification() const = 0;
  virtual void approveCertificate(CertificateRequest* request) = 0;
  virtual void approveAllCertificates() = 0;
  virtual void discardPendingCertificates() = 0;
  virtual bool hasPendingCertificates() const = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  virtual bool hadStaleDevicesOnResume() const = 0;
  virtual void addListener(DeviceEventCallback callback, void* context) = 0;
  virtual void removeListener(DeviceEventCallback callback, void* context) = 0;
  virtual Device* createDevice(const DeviceDesc& desc) = 0;
  virtual void addDevice(Device* device) = 0;
  virtual void destroyDevice(Device* device, bool disconnect) = 0;
  virtual void destroyAllDevices(bool disconnect) = 0;
  virtual uint32_t getDeviceCount() const = 0;
  virtual Device* findDeviceByMac(const uint8_t mac[6], uint32_t line) const = 0;
  virtual Device* findDevice(const sys::UUID& uuid) const = 0;
  virtual Device* getManagementHandle(const Device* device) const = 0;
  virtual uint32_t getTotalLineCount() const = 0;
  virtual void findDeviceForMessage(uint32_t id, const SwitchReport& report) = 0;
  // A device of plain transport that a scan found at another address (kind 5) moves there only
  // when the user confirms it here: credentials never follow an unverified scan answer.
  virtual bool approveAddressChange(Device* device) = 0;
};

// reconnectPeriodMs is the retry period of lost devices; only tests shorten it.
DeviceManager* createDeviceManager(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                   cfg::DeviceDiscoveryManager* discovery,
                                   uint32_t reconnectPeriodMs = RECONNECT_PERIOD_MS);
void destroyDeviceManager(DeviceManager* manager);

}  // namespace video
