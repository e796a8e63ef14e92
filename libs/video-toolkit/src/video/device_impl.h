#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/platform/mutex.h"
#include "foundation/utils/intrusive_list.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "xcmplus/xcm_header.h"

namespace xcmplus {
class XcmOutputStream;
}

namespace video {

// Bytes of a device's URL text: "https://", a 63-character user and a 43-character password each
// percent-encoded (3 bytes a character), ":", "@", a 127-character host (with IPv6 brackets), a
// port and "/", with room to spare.
constexpr size_t DEVICE_URL_BYTES = 512;

class DeviceManagerImpl;

// The gathering record of one connection run.
struct GatherInfo {
  enum Phase : uint8_t { GS_NotStarted = 0, GS_Phase_0 = 1, GS_Phase_1 = 2, GS_Phase_2 = 3, GS_Done = 4 };
  DeviceDetails details;
  char16_t name[257];
  uint32_t ipv4;
  uint8_t ipv6[16];
  uint8_t switchState;
  uint16_t mappedInput;
  uint32_t capabilityFlags;
  uint32_t rightsMask;
  uint8_t phase;
  uint32_t pending;
  uint32_t generation;
  uint32_t readinessAttempts;
  bool denied;               // an error 160 in this run: the run never turns ready
};

// One device of the opened site with its own protocol client. Made, listed and destroyed by the
// device manager on the main thread; library threads deliver its messages and replies. The state
// and the gathered flag are atomic; mutex_ guards the gathering record, the network access
// record and the URL text.
class DeviceImpl final : public Device, public utils::intrusive_list_node {
 public:
  DeviceImpl(DeviceManagerImpl* manager, const char* url, uint32_t mode, const DeviceDesc& desc);
  ~DeviceImpl() override;

  const sys::UUID* getId() const override { return &uuid_; }
  void connect(bool reconnect) override;
  const char16_t* getName() const override;
  bool getGatheredDetails(DeviceDetails& out) const override;
  uint16_t getLine() const override { return line_; }
  bool isInputMapped() const override;
  uint16_t getMappedInput() const override;
  const uint8_t* getMacAddress() const override;
  const DeviceManagementInfo* getManagementInfo() const override { return &managementInfo_; }
  bool hasCapabilities(uint32_t mask) const override;
  uint32_t getNetworkMode() const override { return mode_; }
  bool getUrl(char* buffer, uint32_t size, bool withCredentials) const override;
  bool getUrlForMode(char* buffer, uint32_t size, bool withCredentials,
                     uint32_t mode) const override;
  bool getSnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                      bool withSize) const override;
  void setPathPrefix(const char* prefix) override;
  bool getReplaySnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                            bool withSize) const override;
  bool getSettingsPageUrl(char* buffer, uint32_t size, bool withCredentials) const override;
  bool getUrlRecord(net::NetAddress& out) const override;
  bool getUrlRecordForMode(net::NetAddress& out, uint32_t mode) const override;
  const char* getUserName() const override { return access_.user; }
  const char* getPassword() const override { return access_.password; }
  bool hasUserName() const override { return access_.user[0] != 0; }
  void setCredentials(const char* user, const char* password) override;
  uint32_t getState() const override { return state_.load(); }
  uint32_t getConnectionRoute(Device** out) const override;
  xcmplus::XcmClient* getClient() override { return std::atomic_load(&client_).get(); }
  void setUserData(uint64_t value) override { userData_ = value; }
  uint64_t getUserData() const override { return userData_; }
  void setPermissions(uint32_t granted, uint32_t mask) override;
  bool hasPermissions(uint32_t bits) const override;
  void toggleSwitch() override { setSwitch(switchState_.load() != 1); }
  bool isSwitchOn() const override { return switchState_.load() == 1; }
  void setSwitch(bool on) override;
  bool isSwitchKnown() const override { return switchState_.load() != 0; }
  void onSwitchMessage(const SwitchReport& report) override;
  void setName(const char* name) override;
  uint32_t getExpectedType() const override { return expectedType_; }

  // Manager side.
  std::shared_ptr<xcmplus::XcmClient> client() const { return std::atomic_load(&client_); }
  void setState(uint32_t state);
  void setVerification(uint32_t value) { verification_ = value; }
  void subscribeMessages();
  void removeCallbacks();
  bool isGathered() const { return gathered_.load() != 0; }
  uint32_t flags() const { return flags_; }
  uint32_t secure() const { return secure_; }
  // The port of the device's web server over HTTPS in its network mode (0: none).
  uint16_t httpsPort() const;
  NetworkAccess accessSnapshot() const;
  // Moves the device to the addresses a scan reported and connects there. Main thread.
  void followAddress(uint32_t ipv4, const uint8_t ipv6[16]);
  void setSwitchState(uint8_t state) { switchState_.store(state); }
  DeviceManagerImpl* manager() const { return manager_; }

  // Stamps the routes that have a validity with now (90 kHz ticks since 2000).
  void stampRoutes(uint64_t now);
  static bool urlRecord(const NetworkAccess& access, uint32_t secure, uint32_t mode,
                        net::NetAddress& out);

  // Information gathering (device_gathering.cpp).
  void privilegeCheck(bool strict);

 private:
  static void onMessage(void* context, const xcmplus::XcmHeader& header,
                        xcmplus::XcmInputStream& payload);
  static void onFirstReply(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& payload);
  static void onGatherReply(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);
  static void onReadinessTimer(void* context, const xcmplus::XcmHeader& header,
                               xcmplus::XcmInputStream& payload);
  void replaceClient(const char* url);
  void resetInfo();
  void startGathering();
  void sendGather(uint32_t command, uint16_t line, const xcmplus::XcmOutputStream& payload);
  void sendFirstTable();
  void sendSecondTable();
  void handleGatherReply(const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  void readReply(uint32_t command, xcmplus::XcmInputStream& in);
  void complete(uint32_t errorCode);
  void publish(bool gathered);
  uint32_t deriveCapabilityFlags() const;

  DeviceManagerImpl* const manager_;
  std::shared_ptr<xcmplus::XcmClient> client_;   // swapped atomically on the main thread
  // Room for every URL an address record gives (host, port and percent-encoded credentials at
  // their limits); a URL that does not fit is never cut but left empty, so the connection fails.
  char url_[DEVICE_URL_BYTES];                   // guarded by mutex_
  char pathPrefix_[256] = {};
  uint32_t secure_;
  uint32_t mode_;
  NetworkAccess access_;                         // guarded by mutex_
  GatherInfo gather_;                            // guarded by mutex_
  DeviceDetails details_;                        // published; complete when gathered_ is set
  char16_t publishedName_[257] = {};
  uint16_t publishedMappedInput_;
  uint32_t publishedCapabilityFlags_ = 0;
  uint32_t privilegeRights_ = 0;
  std::atomic<uint8_t> gathered_{0};
  mutable sys::Mutex mutex_{"Device XCM"};
  std::atomic<uint8_t> switchState_{0};
  std::atomic<uint32_t> state_{DS_Idle};
  uint32_t expectedCapabilities_;
  uint16_t line_;
  char16_t name_[257];
  DeviceManagementInfo managementInfo_;
  uint64_t userData_ = 0;
  uint32_t granted_ = 0;
  uint32_t rightsMask_ = 0xFFFFFFFF;
  uint32_t verification_ = 0;
  uint8_t expectedMac_[6];
  sys::UUID uuid_;
  uint32_t flags_;
  uint32_t expectedType_;
  uint32_t generation_ = 0;                      // guarded by mutex_
  uint8_t followedMac_[6] = {};                  // MAC a scan was followed by; guarded by mutex_
};

}  // namespace video
