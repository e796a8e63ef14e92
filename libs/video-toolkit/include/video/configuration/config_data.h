#pragma once

#include <cstdint>

#include "video/configuration/device_discovery_manager.h"
#include "video/configuration/line_name_list.h"
#include "video/device/device.h"

namespace utils {
class IHeap;
}

namespace cfg {

// One device as the configuration pages set it up and the network configuration checks it.
struct DeviceConfigRecord {
  explicit DeviceConfigRecord(utils::IHeap* heap);

  // What the scan reported; unitName receives the device's own name from the verification.
  DiscoveredDevice discovered;
  // Addresses, ports, remote host and the configured user name and password.
  video::NetworkAccess networkAccess;
  video::DeviceDetails verifiedCapabilities;
  LineNameList lineNames;
  uint8_t localAccessWanted = 1;
  uint8_t secure = 0;
  uint8_t verified = 0;
  uint16_t positionLine = 0;
  uint16_t alternativePositionLine = 0;   // used when verified value 25 is not 0
  uint8_t changeCameraPosition = 0;
  char serviceUser[64] = {};
  char servicePassword[44] = {};
  uint32_t positionKind = 1;      // 1 none, 2 geographic
  double longitude = 0;           // degrees
  double latitude = 0;            // degrees
  double altitude = 0;            // metres
  double height = -1.0;           // metres; below 0: not set
  uint32_t orientationKind = 1;   // 1 none, 2 one angle, 3 three angles
  double orientation[3] = {};     // radians
  // What the location page learnt of the device: geolocation support (0 none, 2 changeable), the
  // orientation it can take (0 none), a fisheye lens, and a fisheye's mount (0 wall, 1, 2).
  uint32_t geolocationSupport = 0;
  uint32_t orientationCapability = 0;
  uint8_t lensFlag = 0;
  uint32_t mountType = 0;

  // The verification page's: the device passed (verified above is the workflow's: the record
  // holds the device's complete information).
  uint8_t accepted = 0;
  uint32_t stream = 0;            // 0 automatic, 1 or 2
  uint32_t line = 0;              // the video line the record stands for; 0 for a new device
};

// The list of records the configuration pages hand to the network configuration. Records keep
// their place while a configuration runs (nothing may be added then). Main thread; made by
// createConfigData, ended by destroyConfigData.
class ConfigData {
 public:
  virtual ~ConfigData() = default;
  virtual void clear() = 0;
  virtual uint32_t getCount() const = 0;
  // Null when the index is out of range.
  virtual DeviceConfigRecord* getRecord(uint32_t index) = 0;
  // A new record with the defaults, appended; null when memory is short.
  virtual DeviceConfigRecord* addRecord() = 0;
};

ConfigData* createConfigData(utils::IHeap* heap);
void destroyConfigData(ConfigData* data);

}  // namespace cfg
