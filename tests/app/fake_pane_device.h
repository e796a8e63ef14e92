/*
 * Answers a pane's questions about a camera from public fields that the test sets and may change
 * at any time. Switch commands are only recorded: the switch's state stays as it is until the test
 * alters it, so a test can look at the time between command and answer. Requests for URLs fail,
 * and there is no client behind it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "video/device/device.h"

namespace panetest {

// A camera with the capabilities, rights, network mode and alarm output the test gives it; it
// logs the switch commands it is sent.
class FakePaneDevice final : public video::Device {
 public:
  uint32_t capabilities = 0;
  uint32_t permissions = 0;
  uint32_t networkMode = 0;
  bool switchKnown = false;
  bool switchOn = false;
  std::vector<bool> switchCommands;
  sys::UUID id{};
  // Not owned; the text must live as long as the device is asked for it.
  const char16_t* name = u"Camera";

  const sys::UUID* getId() const override { return &id; }
  void connect(bool) override {}
  const char16_t* getName() const override { return name; }
  bool getGatheredDetails(video::DeviceDetails&) const override { return false; }
  uint16_t getLine() const override { return 1; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  // All bits of the mask must be present. With capabilities 0b0101 and mask 0b0110 only 0b0100
  // remains, so the answer is false; an empty mask gives true.
  bool hasCapabilities(uint32_t mask) const override { return (capabilities & mask) == mask; }
  uint32_t getNetworkMode() const override { return networkMode; }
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
  uint32_t getState() const override { return video::DS_Ready; }
  // A caller may pass null when it does not want the device; otherwise null is written there.
  uint32_t getConnectionRoute(Device** out) const override {
    if (out) *out = nullptr;
    return 3;
  }
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t value) override { userData_ = value; }
  uint64_t getUserData() const override { return userData_; }
  // Only bits in the mask change. From 0b0110, granting 0b0001 with mask 0b0011 keeps 0b0100 and
  // adds 0b0001, which gives 0b0101.
  void setPermissions(uint32_t granted, uint32_t mask) override { permissions = (permissions & ~mask) | (granted & mask); }
  bool hasPermissions(uint32_t bits) const override { return (permissions & bits) == bits; }
  // Asks for the opposite of switchOn. As that field does not follow the command, two toggles in a
  // row record the same value twice.
  void toggleSwitch() override { setSwitch(!switchOn); }
  bool isSwitchOn() const override { return switchOn; }
  void setSwitch(bool on) override { switchCommands.push_back(on); }
  bool isSwitchKnown() const override { return switchKnown; }
  void onSwitchMessage(const video::SwitchReport&) override {}

 private:
  uint8_t mac_[6] = {0, 1, 2, 3, 4, 5};
  video::DeviceManagementInfo management_;
  uint64_t userData_ = 0;
};

}  // namespace panetest
