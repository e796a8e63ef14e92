#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/platform/mutex.h"
#include "foundation/utils/intrusive_list.h"
#include "video/device/device_manager.h"
#include "xcmplus/xcm_header.h"

namespace cfg {
struct DiscoveredDevice;
struct LookupEntry;
}

namespace video {

class DeviceImpl;

// See DeviceManager. Lock order where several are held: a device's mutex, then devices_, then
// the event queue; pending certificates before devices_. No lock is held while listeners run.
class DeviceManagerImpl final : public DeviceManager {
 public:
  DeviceManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                    cfg::DeviceDiscoveryManager* discovery, uint32_t reconnectPeriodMs);
  ~DeviceManagerImpl() override;

  void setNetworkMode(uint32_t mode) override;
  void setDeviceVerification(uint32_t value) override { verification_ = value; }
  uint32_t getDeviceVerification() const override { return verification_; }
  void approveCertificate(CertificateRequest* request) override;
  void approveAllCertificates() override;
  void discardPendingCertificates() override;
  bool hasPendingCertificates() const override;
  void suspend() override;
  void resume() override;
  bool hadStaleDevicesOnResume() const override { return stale_ != 0; }
  void addListener(DeviceEventCallback callback, void* context) override;
  void removeListener(DeviceEventCallback callback, void* context) override;
  Device* createDevice(const DeviceDesc& desc) override;
  void addDevice(Device* device) override;
  void destroyDevice(Device* device, bool disconnect) override;
  void destroyAllDevices(bool disconnect) override;
  uint32_t getDeviceCount() const override;
  Device* findDeviceByMac(const uint8_t mac[6], uint32_t line) const override;
  Device* findDevice(const sys::UUID& uuid) const override;
  Device* getManagementHandle(const Device* device) const override;
  uint32_t getTotalLineCount() const override;
  void findDeviceForMessage(uint32_t id, const SwitchReport& report) override;
  bool approveAddressChange(Device* device) override;

  void start();
  void stop();
  // Revokes what removed devices held unless a device at the same host and port holds it now.
  // Main thread only.
  void revokeUnused();
  utils::IHeap* heap() const { return heap_; }
  sys::TaskQueueManaged* mainQueue() const { return mainQueue_; }

  // Any thread.
  void postEvent(const DeviceEvent& event);
  void postStateChange(DeviceImpl* device, uint32_t state);
  void onRecorderStatus(xcmplus::XcmInputStream& payload);

 private:
  struct Listener {
    void* context;
    DeviceEventCallback callback;
  };
  struct AddressMove {
    sys::UUID uuid;
    uint32_t ipv4;
    uint8_t ipv6[16];
  };
  struct HeldMove {
    DeviceImpl* device;
    uint32_t ipv4;
    uint8_t ipv6[16];
  };

  static void onReconnectTimer(void* context, const xcmplus::XcmHeader& header,
                               xcmplus::XcmInputStream& payload);
  static void onCertificate(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);
  static void onLookup(void* context, const cfg::LookupEntry* entry,
                       const cfg::DiscoveredDevice* record);
  static void drainTask(void* context, void* payload, uint64_t size);
  static void restartTask(void* context, void* payload, uint64_t size);
  static void certificateTask(void* context, void* payload, uint64_t size);
  static void addressTask(void* context, void* payload, uint64_t size);
  static void lookupTask(void* context, void* payload, uint64_t size);

  DeviceImpl* findByUrl(const char* url) const;
  bool isListening(const Listener& listener) const;
  void giveAtOnce(const DeviceEvent& event);
  void unlistEvents(const Device* device);
  // Takes the undelivered events of a certificate request (of every request when null) out of
  // the queue, before the request is freed.
  void unlistCertificateEvents(const CertificateRequest* request);
  void freeDevice(DeviceImpl* device, bool disconnect);
  // Approves the request's certificate; gives the device of its URL, if there is one.
  DeviceImpl* approve(CertificateRequest* request, bool changeState);
  // A removed device's certificate is asked for again, by the protocol and the HTTP layer, once
  // the removal is handled: a device made again at its address by then (an edited one) keeps it.
  void revokeApprovals(DeviceImpl* device);
  static void revocationTask(void* context, void* payload, uint64_t size);
  struct Revocation {
    std::string url;  // the protocol client's
    std::string host;
    uint16_t port;
    uint16_t httpsPort;
  };
  std::vector<Revocation> revocations_;                   // main thread only

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;
  const uint32_t reconnectPeriodMs_;

  mutable sys::Mutex devicesMutex_{"DeviceManager: devices"};
  utils::intrusive_list_node devices_;                    // guarded by devicesMutex_
  // The last switch state a recorder reported per camera id, for a camera added after the report.
  struct ReportedSwitch {
    uint32_t id;
    uint8_t state;  // 1 on, 2 off
  };
  std::vector<ReportedSwitch> reportedSwitches_;          // guarded by devicesMutex_
  // Called with devicesMutex_ held.
  void rememberSwitch(uint32_t id, uint8_t state);
  std::vector<Listener> listeners_;                       // main thread only

  mutable sys::Mutex pendingMutex_{"DeviceManager: pending certs"};
  std::vector<CertificateRequest*> pending_;              // guarded by pendingMutex_

  std::atomic<uint32_t> networkMode_{0};
  uint32_t verification_ = 0;

  sys::Mutex eventMutex_{"DeviceManager: event queue"};
  std::vector<DeviceEvent> events_;                       // guarded by eventMutex_
  std::atomic<uint32_t> drainPosted_{0};
  std::atomic<uint32_t> restartPosted_{0};
  // The batch being handed to listeners: main thread only, so a destroyed device's events can
  // be taken out of it before later listeners read it.
  std::vector<DeviceEvent> batch_;
  bool* drainDestroyed_ = nullptr;                        // set while a drain calls listeners

  cfg::DeviceDiscoveryManager* discovery_;
  uint8_t stale_ = 0;
  std::vector<HeldMove> heldMoves_;                       // main thread only

  sys::Mutex certQueueMutex_{"DeviceManager: cert check queue"};
  std::vector<uint8_t> certWrite_;                        // guarded by certQueueMutex_
  std::vector<uint8_t> certRead_;                         // main thread only
};

}  // namespace video
