/*
 * Answers snapshot queries from two fixed paths and a port on the loopback address, so code that
 * fetches live or replay snapshots can be pointed at a server inside the test. Both queries end in
 * one private helper and differ only in the path they hand it. The other methods return fixed
 * answers or ignore their arguments, so nothing a caller sets, such as credentials or a path
 * prefix, changes a later answer.
 */
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/net/net_address.h"
#include "foundation/utils/uuid.h"
#include "video/device/device.h"
#include "video/device_details.h"

// A camera whose snapshots come from a local HTTP server (host, port and the two paths the test
// sets); it has no protocol client. Everything else answers nothing.
class FakeSnapshotCamera final : public video::Device {
 public:
  FakeSnapshotCamera(int port, std::string livePath, std::string replayPath)
      : port_(port), livePath_(std::move(livePath)), replayPath_(std::move(replayPath)) {}

  // Points into this object, as the MAC address and management info do, so it is valid only while
  // the camera lives.
  const sys::UUID* getId() const override { return &id_; }
  void connect(bool) override {}
  const char16_t* getName() const override { return u"Fake"; }
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    // Replaces whatever the caller had in out, so old details cannot pass for this camera's.
    out = video::DeviceDetails{};
    return true;
  }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
  bool getUrl(char*, uint32_t, bool) const override { return false; }
  // Goes through getUrl, so it fails for each mode and leaves the buffer untouched.
  bool getUrlForMode(char* buffer, uint32_t size, bool credentials, uint32_t) const override {
    return getUrl(buffer, size, credentials);
  }
  bool getSnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size, bool) const override {
    return snapshot(address, buffer, size, livePath_);
  }
  void setPathPrefix(const char*) override {}
  bool getReplaySnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size, bool) const override {
    return snapshot(address, buffer, size, replayPath_);
  }
  bool getSettingsPageUrl(char*, uint32_t, bool) const override { return false; }
  bool getUrlRecord(net::NetAddress&) const override { return false; }
  bool getUrlRecordForMode(net::NetAddress&, uint32_t) const override { return false; }
  const char* getUserName() const override { return ""; }
  const char* getPassword() const override { return ""; }
  bool hasUserName() const override { return false; }
  void setCredentials(const char*, const char*) override {}
  uint32_t getState() const override { return video::DS_Ready; }
  uint32_t getConnectionRoute(video::Device** out) const override {
    // A caller that wants only the return value may pass null; otherwise its pointer is cleared,
    // so it does not keep an older device.
    if (out) {
      *out = nullptr;
    }
    return 3;
  }
  xcmplus::XcmClient* getClient() override { return nullptr; }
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
  // Writes only the path to buffer; host and port go out through address. The checks come before
  // the first write, so on false both outputs are as the caller left them.
  bool snapshot(net::NetAddress* address, char* buffer, uint32_t size, const std::string& path) const {
    // The terminator needs a byte too, hence >=: a path of 9 characters fits a size of 10 but not
    // 9. An empty path makes that kind of snapshot unavailable.
    if (path.empty() || path.size() >= size) {
      return false;
    }
    if (address) {
      // The port is narrowed to 16 bits here, so the test must pass one from 0 to 65535.
      address->setHost("127.0.0.1", static_cast<uint16_t>(port_));
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
  }

  int port_;
  std::string livePath_;
  std::string replayPath_;
  video::DeviceManagementInfo management_;
  sys::UUID id_{};
  uint8_t mac_[6] = {};
};
