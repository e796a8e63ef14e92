#pragma once

#include <cstdint>

namespace video {

// Lens record of a camera, read from its position and lens reply.
struct LensRecord {
  uint32_t projection = 1;       // 1, 2: the two projection types; 0 other
  uint32_t focalSource = 0;      // 1 when the second focal length was used
  float centreX = 0, centreY = 0;
  float offsetX = 0, offsetY = 0;
  float fieldRatioX = 0, fieldRatioY = 0;
  float curveA[32] = {};
  float curveB[32] = {};
  uint32_t curvePointCount = 0;
  uint32_t sensorWidth = 0, sensorHeight = 0;   // micrometres
};

// Camera position record: orientation, installation height and place.
struct PositionRecord {
  uint32_t orientationValid[3] = {};
  float orientation[3] = {};     // radians
  uint32_t orientationPresent = 0;
  float angles1064[2] = {};
  float angles1065[2] = {};
  float height = 0;
  uint32_t heightPresent = 0;
  uint32_t positionKind = 0;     // 1 cartesian, 2 geographic
  union {
    struct {
      float x, y, z;
    } cartesian;
    struct {
      double latitude, longitude;   // radians
      float altitude;
    } geographic;
  } place = {};
};

// What is gathered from a device after each connection, in record order.
struct DeviceDetails {
  uint32_t deviceType = 0;       // 1..3 device classes, 4 recorder, 0 unknown
  uint16_t replyValueA = 0;
  uint16_t replyValueB = 0;
  uint16_t maxWidth = 0;
  uint16_t maxHeight = 0;
  uint16_t countA = 0;
  uint16_t videoLineCount = 0;
  uint16_t countB = 0;
  uint16_t countC = 0;
  uint32_t value20 = 2;
  uint32_t mode14 = 0;
  uint32_t mode2 = 0;
  uint8_t flag2 = 0;
  uint8_t unused = 0;
  uint8_t flag10 = 0;
  uint8_t flag4 = 0;
  uint8_t flag3 = 0;
  uint8_t lineFlag = 0;
  uint8_t bits9[4] = {};
  uint8_t firmwareFlagA = 0;
  uint8_t firmwareFlagB = 1;
  uint8_t flag36 = 0;
  uint8_t flag12 = 0;            // bit 0
  uint32_t firmwareFeatures = 0; // bit values 2 and 4
  uint16_t value25 = 0;
  uint16_t value28 = 0;
  uint8_t mac[6] = {};
  uint32_t secure = 1;
  uint32_t firmwareVersion = 0;  // major << 24 | minor << 16 | build
  uint8_t productCode = 0;
  uint32_t wideAngle = 0;
  uint32_t positionKind = 1;     // 1 none, 2 geographic, 3 cartesian
  uint32_t installationA = 0;
  union {
    struct {
      float x, y, z;
    } cartesian;
    struct {
      double latitude, longitude, altitude;
    } geographic;
  } position = {};
  float height = 0;
  uint32_t heightKind = 1;
  uint32_t installationC = 0;
  uint32_t orientationKind = 1;
  uint32_t installationB = 0;
  float orientation[3] = {};
  LensRecord lens;
  PositionRecord positionRecord;
};

}  // namespace video
