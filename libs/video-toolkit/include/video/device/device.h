#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace net {
struct NetAddress;
}
namespace xcmplus {
class XcmClient;
}

namespace video {

struct DeviceDetails;
class Device;

// How a device is reached locally and remotely. IPv4 addresses are host-order values whose high
// byte is the first octet. Time stamps and validities are 90 kHz ticks since 2000.
struct NetworkAccess {
  uint32_t localIPv4;            // 0 or 0xFFFFFFFF: none
  uint8_t localIPv6[16];         // all zero: none
  uint16_t localHttpPort;
  uint16_t localHttpsPort;
  uint64_t localTimeStamp;
  uint64_t localValidity;
  char remoteUser[20];
  char remotePassword[44];
  char remoteHost[256];
  uint16_t remoteHttpPort;
  uint16_t remoteHttpsPort;
  uint64_t remoteTimeStamp;
  uint64_t remoteValidity;
  char user[20];
  char password[44];

  // Empty texts, zero addresses and ports, time stamps all ones, validities 0.
  void init();
};

struct DeviceManagementInfo {
  enum : uint32_t { MST_None = 0, MST_Kyvo = 1 };
  uint32_t type = MST_None;
  uint32_t reserved = 0;
  uint32_t cameraNumber = 0;
  uint32_t id = 0;
  uint64_t cameraIdHigh = 0;
  uint64_t cameraIdLow = 0;
  Device* manager = nullptr;
};

struct DeviceDesc {
  sys::UUID deviceId{};
  const NetworkAccess* networkAccess = nullptr;
  uint32_t secure = 0;
  uint8_t expectedMac[6] = {};
  uint16_t line = 0;
  uint32_t expectedCapabilities = 0;
  DeviceManagementInfo managementInfo;
  uint32_t expectedType = 0;
  uint32_t flags = 0;            // DF_KeepAddresses
  char16_t name[257] = {};
};

enum DeviceFlags : uint32_t {
  DF_KeepAddresses = 1,          // never take over addresses the device or a scan reports
};

enum DeviceState : uint32_t {
  DS_Connected = 0,
  DS_Ready = 1,
  DS_Idle = 2,
  DS_Disconnected = 3,
  DS_AccessDenied = 4,
  DS_CertificatePending = 5,
  DS_FirmwareTooOld = 6,
  DS_UnsupportedType = 7,
  DS_MacMismatch = 8,
  DS_Connecting = 9,
};

struct SwitchReport {
  uint16_t kind;
  uint16_t valid;
  uint8_t on;
};

// One camera, encoder or recorder of the opened site, with its own protocol client. Made and
// destroyed by the device manager; state and identity may be read from any thread.
class Device {
 public:
  virtual ~Device() = default;
  virtual const sys::UUID* getId() const = 0;
  virtual void connect(bool reconnect) = 0;
  virtual const char16_t* getName() const = 0;
  virtual bool getGatheredDetails(DeviceDetails& out) const = 0;
  virtual uint16_t getLine() const = 0;
  virtual bool isInputMapped() const = 0;
  virtual uint16_t getMappedInput() const = 0;
  virtual const uint8_t* getMacAddress() const = 0;
  virtual const DeviceManagementInfo* getManagementInfo() const = 0;
  virtual bool hasCapabilities(uint32_t mask) const = 0;
  virtual uint32_t getNetworkMode() const = 0;
  virtual bool getUrl(char* buffer, uint32_t size, bool withCredentials) const = 0;
  virtual bool getUrlForMode(char* buffer, uint32_t size, bool withCredentials,
                             uint32_t mode) const = 0;
  virtual bool getSnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                              bool withSize) const = 0;
  virtual void setPathPrefix(const char* prefix) = 0;
  virtual bool getReplaySnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                                    bool withSize) const = 0;
  virtual bool getSettingsPageUrl(char* buffer, uint32_t size, bool withCredentials) const = 0;
  virtual bool getUrlRecord(net::NetAddress& out) const = 0;
  virtual bool getUrlRecordForMode(net::NetAddress& out, uint32_t mode) const = 0;
  virtual const char* getUserName() const = 0;
  virtual const char* getPassword() const = 0;
  virtual bool hasUserName() const = 0;
  virtual void setCredentials(const char* user, const char* password) = 0;
  virtual uint32_t getState() const = 0;
  // Route 0 while connecting, 3 direct when ready, else 2 through the managing device (out) or
  // 0 when there is none.
  virtual uint32_t getConnectionRoute(Device** out) const = 0;
  virtual xcmplus::XcmClient* getClient() = 0;
  virtual void setUserData(uint64_t value) = 0;
  virtual uint64_t getUserData() const = 0;
  virtual void setPermissions(uint32_t granted, uint32_t mask) = 0;
  virtual bool hasPermissions(uint32_t bits) const = 0;
  virtual void toggleSwitch() = 0;
  virtual bool isSwitchOn() const = 0;
  virtual void setSwitch(bool on) = 0;
  virtual bool isSwitchKnown() const = 0;
  virtual void onSwitchMessage(const SwitchReport& report) = 0;

  // Replaces the name the device shows until its own is gathered (UTF-8, at most 256 characters).
  virtual void setName(const char* name) {}
  // The gathered device type (1..3 device classes, 4 recorder), 0 before the details are gathered.
  uint32_t getType() const;
  // The type the site expects the device to be; 0 when the site does not know it.
  virtual uint32_t getExpectedType() const { return 0; }
  // The site expects a type, the details are gathered and the gathered type differs from it.
  bool hasTypeMismatch() const;
};

}  // namespace video
