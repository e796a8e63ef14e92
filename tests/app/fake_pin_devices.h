/*
 * Stands in for cameras and their manager, so that a test can place cameras and raise their events
 * itself. A test fills a FakeDevice with placeAt and orient, puts its pointer in the manager's
 * devices, builds an event with gathered or destroyed and passes it to emit. Emit calls the
 * listeners directly on the test's thread, and a listener can then read the camera through
 * getGatheredDetails or look it up with findDevice. The manager holds plain pointers and owns
 * neither devices nor listener contexts, so both must outlive their use.
 */
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"

namespace pintest {

// A camera whose gathered details a test sets: a geographic position in degrees and an
// orientation.
class FakeDevice : public video::Device {
 public:
  // Writes n into the last of the 16 id bytes and leaves the others zero. Devices in one test need
  // different n: findDevice returns the first match, so a second device with the same n would not
  // be found.
  explicit FakeDevice(uint8_t n) { id_.bytes[15] = n; }

  // Stores radians, so 90 degrees becomes about 1.5708. This is also the step that makes
  // getGatheredDetails succeed; a second call moves the camera, but listeners hear of it only when
  // the test emits an event.
  void placeAt(double latitudeDeg, double longitudeDeg) {
    details_.positionKind = 2;
    details_.position.geographic.latitude = latitudeDeg * std::numbers::pi / 180.0;
    details_.position.geographic.longitude = longitudeDeg * std::numbers::pi / 180.0;
    gathered_ = true;
  }
  // kind 2: pan only; 3: pan, tilt, roll.
  void orient(uint32_t kind, float pan, float tilt = 0.0f, float roll = 0.0f, bool fisheye = false) {
    // The angles are stored as given, without the degree conversion of placeAt. All three are
    // written on each call, so orienting again with pan alone resets tilt and roll to 0. The
    // gathered flag stays as it was: a camera that was oriented but not placed still reports no
    // details.
    details_.orientationKind = kind;
    details_.orientation[0] = pan;
    details_.orientation[1] = tilt;
    details_.orientation[2] = roll;
    details_.wideAngle = fisheye ? 1 : 0;
  }

  const sys::UUID* getId() const override { return &id_; }
  void connect(bool) override {}
  const char16_t* getName() const override { return name_.c_str(); }
  // Before placeAt this returns false and leaves out untouched, which lets a test show a camera
  // whose details have not arrived. Afterwards the caller gets a copy that later placeAt or orient
  // calls do not change.
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    if (!gathered_) return false;
    out = details_;
    return true;
  }
  uint32_t getExpectedType() const override { return expectedType_; }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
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
  // Ready from the start, whether or not details were gathered, so the state alone does not tell a
  // listener that a position exists.
  uint32_t getState() const override { return video::DS_Ready; }
  uint32_t getConnectionRoute(video::Device**) const override { return 3; }
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t value) override { userData_ = value; }
  uint64_t getUserData() const override { return userData_; }
  void setPermissions(uint32_t, uint32_t) override {}
  bool hasPermissions(uint32_t) const override { return true; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}

  // The fields are public so that a test can set directly what has no setter, such as the name or
  // the expected type.
  sys::UUID id_{};
  video::DeviceDetails details_;
  bool gathered_ = false;
  uint32_t expectedType_ = 0;  // the details' type is 0: any other value is a mismatch
  std::u16string name_ = u"Camera";
  uint8_t mac_[6] = {};
  video::DeviceManagementInfo management_;
  uint64_t userData_ = 0;
};

// A device manager that only keeps its listeners and hands them the events a test makes.
class FakeDeviceManager : public video::DeviceManager {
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
  // The context is the key. Adding again with a known context swaps the callback in place, so that
  // listener keeps its position and is still called once per emit.
  void addListener(video::DeviceEventCallback callback, void* context) override {
    for (auto& l : listeners) {
      if (l.second == context) {
        l.first = callback;
        return;
      }
    }
    listeners.emplace_back(callback, context);
  }
  void removeListener(video::DeviceEventCallback callback, void* context) override {
    // A null callback removes whatever is registered for the context; otherwise both callback and
    // context must match, and a pair that is not found changes nothing.
    std::erase_if(listeners, [&](const auto& l) { return l.second == context && (!callback || l.first == callback); });
  }
  video::Device* createDevice(const video::DeviceDesc&) override { return nullptr; }
  void addDevice(video::Device*) override {}
  void destroyDevice(video::Device*, bool) override {}
  void destroyAllDevices(bool) override {}
  uint32_t getDeviceCount() const override { return 0; }
  video::Device* findDeviceByMac(const uint8_t*, uint32_t) const override { return nullptr; }
  // Searches the devices list, which the test fills itself because addDevice does nothing. Taking
  // a pointer out of the list makes the lookup return null, as for a camera that is gone.
  video::Device* findDevice(const sys::UUID& id) const override {
    for (video::Device* d : devices) {
      if (*d->getId() == id) return d;
    }
    return nullptr;
  }
  video::Device* getManagementHandle(const video::Device*) const override { return nullptr; }
  uint32_t getTotalLineCount() const override { return 0; }
  void findDeviceForMessage(uint32_t, const video::SwitchReport&) override {}
  bool approveAddressChange(video::Device*) override { return false; }

  void emit(const std::vector<video::DeviceEvent>& events) {
    // Iterates over a copy because a callback may add or remove listeners, which would invalidate
    // iterators into the member. A listener removed during the loop still gets this batch, and one
    // added during it gets the next.
    const auto copy = listeners;
    // The whole batch goes out in one call per listener. The event pointer refers to the caller's
    // vector, so a listener that needs an event later has to copy it.
    for (const auto& l : copy) l.first(l.second, events.data(), static_cast<uint32_t>(events.size()));
  }
  // Carries the device pointer and the ready state but no details; a listener has to ask the
  // device for them. Call placeAt first if the details should be there.
  static video::DeviceEvent gathered(video::Device* device) {
    video::DeviceEvent e{};
    e.kind = video::DE_StateChanged;
    e.device = device;
    e.payload.state = video::DS_Ready;
    return e;
  }
  // Reads the id from the device, so build the event while the device still exists. The id is
  // copied into the payload and stays usable there after the device has gone.
  static video::DeviceEvent destroyed(video::Device* device) {
    video::DeviceEvent e{};
    e.kind = video::DE_DeviceDestroyed;
    e.device = device;
    std::memcpy(e.payload.uuid, device->getId()->bytes, 16);
    return e;
  }

  // Callback and context pairs in the order they were added, which is also the order emit calls
  // them.
  std::vector<std::pair<video::DeviceEventCallback, void*>> listeners;
  std::vector<video::Device*> devices;
};

}  // namespace pintest
