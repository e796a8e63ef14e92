/*
 * Implements the video device and device manager interfaces without any network, so that code
 * built on them can run with devices that stay idle. The manager makes a device for each
 * createDevice call, owns it and hands out a plain pointer. That pointer stays valid until
 * destroyAllDevices or the end of the manager. Most queries give fixed answers, and most commands
 * do nothing.
 */
#pragma once

#include <memory>
#include <vector>

#include "foundation/net/net_address.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"

// A device that never connects: an id, a user value and nothing to report.
class OfflineDevice final : public video::Device {
 public:
  // The id and management info are kept as members, and the getters return pointers to them that
  // last as long as the device.
  explicit OfflineDevice(const video::DeviceDesc& desc) : id_(desc.deviceId), management_(desc.managementInfo) {}

  const sys::UUID* getId() const override { return &id_; }
  // Does nothing, so the state stays idle however often it is called.
  void connect(bool) override {}
  // An empty string and not null, so callers can read it without a test.
  const char16_t* getName() const override { return u""; }
  // False means that the details passed in were not filled.
  bool getGatheredDetails(video::DeviceDetails&) const override { return false; }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  // Points to six zero bytes, so a caller may read a full address but cannot tell devices apart by
  // it.
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
  // Returns false and leaves the buffer unwritten, as the other URL getters do. The caller must
  // look at the result before it reads the text.
  bool getUrl(char*, uint32_t, bool) const override { return false; }
  bool getUrlForMode(char*, uint32_t, bool, uint32_t) const override { return false; }
  bool getSnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  void setPathPrefix(const char*) override {}
  bool getReplaySnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  bool getSettingsPageUrl(char*, uint32_t, bool) const override { return false; }
  bool getUrlRecord(net::NetAddress&) const override { return false; }
  bool getUrlRecordForMode(net::NetAddress&, uint32_t) const override { return false; }
  const char* getUserName() const override { return ""; }
  const char* getPassword() const override { return ""; }
  bool hasUserName() const override { return false; }
  void setCredentials(const char*, const char*) override {}
  // Code that waits for the ready state would wait forever on this device.
  uint32_t getState() const override { return video::DS_Idle; }
  // Clears the caller's pointer when one is given, so that it does not keep an old value beside
  // the 0 returned.
  uint32_t getConnectionRoute(video::Device** out) const override {
    if (out) *out = nullptr;
    return 0;
  }
  // There is no connection behind the device, so callers must expect null.
  xcmplus::XcmClient* getClient() override { return nullptr; }
  // The one setter that keeps its value. Credentials, permissions and switch changes are dropped.
  void setUserData(uint64_t value) override { userData_ = value; }
  uint64_t getUserData() const override { return userData_; }
  void setPermissions(uint32_t, uint32_t) override {}
  bool hasPermissions(uint32_t) const override { return false; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}

 private:
  sys::UUID id_;
  video::DeviceManagementInfo management_;
  uint8_t mac_[6] = {};
  uint64_t userData_ = 0;
};

// Makes offline devices and keeps them until it is cleared.
class OfflineDeviceManager final : public video::DeviceManager {
 public:
  void setNetworkMode(uint32_t) override {}
  void setDeviceVerification(uint32_t) override {}
  uint32_t getDeviceVerification() const override { return 0; }
  void approveCertificate(video::CertificateRequest*) override {}
  void approveAllCertificates() override {}
  void discardPendingCertificates() override {}
  bool hasPendingCertificates() const override { return false; }
  void suspend() override {}
  void resume() override {}
  bool hadStaleDevicesOnResume() const override { return false; }
  // Listeners are not stored, so no device event reaches them.
  void addListener(video::DeviceEventCallback, void*) override {}
  void removeListener(video::DeviceEventCallback, void*) override {}
  // The device counts from here on, before addDevice. The vector holds owning pointers, so its
  // growth moves those and not the devices: the first device's address still holds after thousands
  // more are made.
  video::Device* createDevice(const video::DeviceDesc& desc) override {
    devices_.push_back(std::make_unique<OfflineDevice>(desc));
    return devices_.back().get();
  }
  void addDevice(video::Device*) override {}
  // Leaves the device in place: the count does not drop and the pointer stays valid.
  void destroyDevice(video::Device*, bool) override {}
  // Frees all devices at once, so pointers from createDevice must not be used afterwards.
  void destroyAllDevices(bool) override { devices_.clear(); }
  uint32_t getDeviceCount() const override { return static_cast<uint32_t>(devices_.size()); }
  video::Device* findDeviceByMac(const uint8_t*, uint32_t) const override { return nullptr; }
  // Finds nothing, not even a device made here, so callers must keep the pointer that createDevice
  // gave them.
  video::Device* findDevice(const sys::UUID&) const override { return nullptr; }
  video::Device* getManagementHandle(const video::Device*) const override { return nullptr; }
  uint32_t getTotalLineCount() const override { return 0; }
  void findDeviceForMessage(uint32_t, const video::SwitchReport&) override {}
  bool approveAddressChange(video::Device*) override { return false; }

 private:
  std::vector<std::unique_ptr<OfflineDevice>> devices_;
};
