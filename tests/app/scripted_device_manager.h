#pragma once

// Devices that never connect, named as they were made, and say what the test sets: state, route,
// gathered details, address record, snapshot path and credentials. The manager makes them, refuses
// a known UUID (or the next one when told) and keeps them until they are destroyed. Main thread only;
// the benchmarks use it as well, so it needs nothing but the device interfaces.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/net/net_address.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"

class ScriptedDevice final : public video::Device {
 public:
  explicit ScriptedDevice(const video::DeviceDesc& desc)
      : id(desc.deviceId),
        management(desc.managementInfo),
        expectedType(desc.expectedType),
        flags(desc.flags),
        wideName(desc.name) {
    std::memcpy(mac, desc.expectedMac, 6);
    address.init();
    if (desc.networkAccess) {
      user = desc.networkAccess->user;
      password = desc.networkAccess->password;
    }
  }

  const sys::UUID* getId() const override { return &id; }
  void connect(bool) override {}
  const char16_t* getName() const override { return wideName.c_str(); }
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    if (gathered) out = details;
    return gathered;
  }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
  bool getUrl(char* buffer, uint32_t size, bool withCredentials) const override {
    return address.toURL(buffer, size, withCredentials);
  }
  bool getUrlForMode(char* buffer, uint32_t size, bool withCredentials, uint32_t) const override {
    return getUrl(buffer, size, withCredentials);
  }
  bool getSnapshotUrl(net::NetAddress* out, char* buffer, uint32_t size, bool) const override {
    if (!address.isValid()) return false;
    if (out) *out = address;
    std::snprintf(buffer, size, "%s", snapshotPath.c_str());
    return true;
  }
  void setPathPrefix(const char*) override {}
  bool getReplaySnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  bool getSettingsPageUrl(char* buffer, uint32_t size, bool withCredentials) const override {
    if (!getUrl(buffer, size, withCredentials)) return false;
    std::strncat(buffer, "/Settings.html", size - std::strlen(buffer) - 1);
    return true;
  }
  bool getUrlRecord(net::NetAddress& out) const override {
    out = address;
    return address.isValid();
  }
  bool getUrlRecordForMode(net::NetAddress& out, uint32_t) const override { return getUrlRecord(out); }
  const char* getUserName() const override { return user.c_str(); }
  const char* getPassword() const override { return password.c_str(); }
  bool hasUserName() const override { return !user.empty(); }
  void setCredentials(const char* newUser, const char* newPassword) override {
    user = newUser ? newUser : "";
    password = newPassword ? newPassword : "";
  }
  uint32_t getState() const override { return state; }
  uint32_t getConnectionRoute(video::Device** out) const override {
    if (out) *out = route == 2 ? management.manager : nullptr;
    return route;
  }
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t value) override { userData = value; }
  uint64_t getUserData() const override { return userData; }
  void setPermissions(uint32_t granted, uint32_t mask) override {
    grantedPermissions = granted;
    permissionMask = mask;
  }
  bool hasPermissions(uint32_t bits) const override { return (grantedPermissions & permissionMask & bits) == bits; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}
  void setName(const char* text) override { name = text ? text : ""; }
  uint32_t getExpectedType() const override { return expectedType; }

  sys::UUID id;
  video::DeviceManagementInfo management;
  uint32_t expectedType;
  uint32_t flags;
  uint8_t mac[6];
  uint32_t state = video::DS_Idle;
  uint32_t route = 0;
  bool gathered = false;
  video::DeviceDetails details;
  net::NetAddress address;
  std::string snapshotPath = "/snap.jpg?JpegCam=1";
  std::string user;
  std::string password;
  std::string name;  // as setName gives it
  std::u16string wideName;  // as the description gave it
  uint64_t userData = 0;
  uint32_t grantedPermissions = 0;
  uint32_t permissionMask = 0;
};

class ScriptedDeviceManager final : public video::DeviceManager {
 public:
  void setNetworkMode(uint32_t mode) override { networkMode = mode; }
  void setDeviceVerification(uint32_t) override {}
  uint32_t getDeviceVerification() const override { return 0; }
  void approveCertificate(video::CertificateRequest*) override {}
  void approveAllCertificates() override {}
  void discardPendingCertificates() override {}
  bool hasPendingCertificates() const override { return false; }
  void suspend() override {}
  void resume() override {}
  bool hadStaleDevicesOnResume() const override { return false; }
  void addListener(video::DeviceEventCallback callback, void* context) override {
    listeners.push_back({callback, context});
  }
  void removeListener(video::DeviceEventCallback callback, void* context) override {
    std::erase_if(listeners, [&](const Listener& l) { return l.callback == callback && l.context == context; });
  }
  // Hands a batch to every listener, as the manager's drain does.
  void deliver(const std::vector<video::DeviceEvent>& events) {
    const std::vector<Listener> now = listeners;
    for (const Listener& l : now) l.callback(l.context, events.data(), static_cast<uint32_t>(events.size()));
  }
  video::Device* createDevice(const video::DeviceDesc& desc) override {
    if (refuseNext || findDevice(desc.deviceId)) {
      refuseNext = false;
      return nullptr;
    }
    devices.push_back(std::make_unique<ScriptedDevice>(desc));
    byId_[desc.deviceId] = devices.back().get();
    return devices.back().get();
  }
  void addDevice(video::Device*) override {}
  void destroyDevice(video::Device* device, bool) override {
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].get() == device) {
        byId_.erase(devices[i]->id);
        devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
  void destroyAllDevices(bool) override {
    devices.clear();
    byId_.clear();
  }
  uint32_t getDeviceCount() const override { return static_cast<uint32_t>(devices.size()); }
  video::Device* findDeviceByMac(const uint8_t*, uint32_t) const override { return nullptr; }
  video::Device* findDevice(const sys::UUID& id) const override {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }
  video::Device* getManagementHandle(const video::Device* device) const override {
    return device->getManagementInfo()->manager;
  }
  uint32_t getTotalLineCount() const override { return 0; }
  void findDeviceForMessage(uint32_t, const video::SwitchReport&) override {}
  bool approveAddressChange(video::Device*) override { return false; }

  ScriptedDevice* scripted(const sys::UUID& id) const { return static_cast<ScriptedDevice*>(findDevice(id)); }

  struct Listener {
    video::DeviceEventCallback callback;
    void* context;
  };
  std::vector<Listener> listeners;
  std::vector<std::unique_ptr<ScriptedDevice>> devices;
  uint32_t networkMode = ~0u;
  bool refuseNext = false;

 private:
  struct IdHash {
    size_t operator()(const sys::UUID& id) const {
      uint64_t halves[2];
      std::memcpy(halves, id.bytes, sizeof halves);
      return std::hash<uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
    }
  };
  std::unordered_map<sys::UUID, ScriptedDevice*, IdHash> byId_;
};
