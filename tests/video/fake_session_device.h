/*
 * Stands in for a device whose answers a test changes while a session uses it. The public fields
 * are read anew at each call, so setting one takes effect at the next query. The protocol client
 * is the exception: it is made once, in the constructor, from the URL given there.
 */
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/utils/uuid.h"
#include "video/device_details.h"
#include "video/device/device.h"
#include "xcmplus/xcm_client.h"

// A device for the parts of a session: capabilities, a URL (and its protocol client when one is
// given), management and route as the test sets them. Everything else answers nothing.
class FakeSessionDevice final : public video::Device {
 public:
  explicit FakeSessionDevice(uint32_t capabilities = 0, std::string url = {})
      : capabilities_(capabilities), url_(std::move(url)) {
    // Built from the member, because the parameter has been moved from by now. Without a URL the
    // client stays null, and a later change of url_ does not create or replace it.
    if (!url_.empty()) {
      client_ = std::make_unique<xcmplus::XcmClient>(url_.c_str(), 0, 0);
    }
  }

  uint32_t capabilities_;
  std::string url_;
  std::unique_ptr<xcmplus::XcmClient> client_;
  // Handed out by address, so a test's changes are seen even through a pointer fetched earlier.
  video::DeviceManagementInfo management_;
  uint32_t route_ = 3;
  // Not owned: the test must keep this device alive while routes are asked for.
  video::Device* manager_ = nullptr;
  // While false, getGatheredDetails() fails and ignores the firmware fields below, as for a device
  // not yet queried.
  bool detailsKnown_ = false;
  uint32_t firmware_ = 0;
  uint32_t features_ = 0;

  const sys::UUID* getId() const override { return &id_; }
  void connect(bool) override {}
  const char16_t* getName() const override { return u"Fake"; }
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    if (!detailsKnown_) {
      return false;
    }
    // Fields other than the two firmware values are reset, so nothing from the caller's structure
    // is left.
    out = video::DeviceDetails{};
    out.firmwareVersion = firmware_;
    out.firmwareFeatures = features_;
    return true;
  }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  // All bits of the mask must be present: with capabilities 5, mask 4 is true and mask 6 is false.
  // Mask 0 is true for any device.
  bool hasCapabilities(uint32_t mask) const override { return (capabilities_ & mask) == mask; }
  uint32_t getNetworkMode() const override { return 0; }
  bool getUrl(char* buffer, uint32_t size, bool) const override {
    // The size must include the terminating zero: a URL of 10 characters needs 11 bytes. A buffer
    // that is too small is left untouched rather than given a cut URL.
    if (url_.empty() || url_.size() >= size) {
      return false;
    }
    std::memcpy(buffer, url_.c_str(), url_.size() + 1);
    return true;
  }
  bool getUrlForMode(char* buffer, uint32_t size, bool credentials, uint32_t) const override {
    // The mode makes no difference, and the credentials flag is passed on but has no effect in
    // getUrl().
    return getUrl(buffer, size, credentials);
  }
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
  uint32_t getState() const override { return video::DS_Ready; }
  uint32_t getConnectionRoute(video::Device** out) const override {
    // The route is returned even when the caller does not ask for the manager, which may itself be
    // null.
    if (out) {
      *out = manager_;
    }
    return route_;
  }
  // The device keeps ownership, so the pointer is valid only as long as the device and its
  // client_.
  xcmplus::XcmClient* getClient() override { return client_.get(); }
  void setUserData(uint64_t) override {}
  uint64_t getUserData() const override { return 0; }
  void setPermissions(uint32_t, uint32_t) override {}
  bool hasPermissions(uint32_t) const override { return true; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}

 private:
  // No parameter or public field sets the id, so a test that depends on a particular one needs
  // another fake.
  sys::UUID id_{};
  uint8_t mac_[6] = {};
};
