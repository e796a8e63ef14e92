/*
 * Stands in for a camera where code under test only looks at identity, name and device type. The
 * constructor fixes these three values, and the setters do nothing, so the answers stay the same
 * for the life of the object. Queries that fill a caller's buffer or address return false and
 * leave it untouched.
 */
#pragma once

#include "foundation/net/net_address.h"
#include "foundation/utils/uuid.h"
#include "video/device/device.h"
#include "video/device_details.h"

// A camera that has only an id, a name and, in its gathered details, a device type; everything
// else answers nothing.
class FakeNamedCamera final : public video::Device {
 public:
  // The id is copied but the name is kept as a pointer, so the caller's string must outlive the
  // camera. A literal does.
  FakeNamedCamera(const sys::UUID& id, const char16_t* name, uint32_t deviceType = 0)
      : id_(id), name_(name), deviceType_(deviceType) {}

  const sys::UUID* getId() const override { return &id_; }
  void connect(bool) override {}
  const char16_t* getName() const override { return name_; }
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    // Clears whatever the caller's structure held before, so only the device type can be set. The
    // result is true even for type 0: the details count as gathered.
    out = video::DeviceDetails{};
    out.deviceType = deviceType_;
    return true;
  }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  // False for each mask, including 0.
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
  // Empty text instead of null, so callers can read the result as a string.
  const char* getUserName() const override { return ""; }
  const char* getPassword() const override { return ""; }
  bool hasUserName() const override { return false; }
  void setCredentials(const char*, const char*) override {}
  // Ready from the start, without a call to connect().
  uint32_t getState() const override { return video::DS_Ready; }
  uint32_t getConnectionRoute(video::Device** out) const override {
    // The pointer is optional; when given it is cleared, so a caller does not go on with an old
    // device.
    if (out) *out = nullptr;
    return 3;
  }
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t) override {}
  // Values passed to setUserData() are dropped, so this stays 0 afterwards.
  uint64_t getUserData() const override { return 0; }
  void setPermissions(uint32_t, uint32_t) override {}
  // Grants each request, and setPermissions() cannot take that back.
  bool hasPermissions(uint32_t) const override { return true; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}

 private:
  sys::UUID id_;
  // Not owned; see the constructor.
  const char16_t* name_;
  uint32_t deviceType_;
  video::DeviceManagementInfo management_;
  uint8_t mac_[6] = {};
};
