#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "video/configuration/device_discovery_manager.h"

class UIBitmap;

namespace app {

// One device found by a scan, as the scan list shows it. Held by shared pointer.
struct NetworkScanItem {
  std::u16string name;          // the unit name
  std::u16string friendlyName;  // widened from 8-bit characters
  std::u16string ipText;        // "a.b.c.d"
  uint8_t mac[6] = {};
  uint16_t sortPriority = 0;    // higher lists first
  uint32_t firmwareVersion = 0;
  uint32_t deviceClass = 0;     // 1..3 device classes, 4 recorder, 0 unknown
  uint8_t selected = 0;
  cfg::DiscoveredDevice record{};  // the record the item was made from
  uint32_t thumbnailRequest = 0xFFFFFFFF;  // none requested yet
  std::shared_ptr<UIBitmap> thumbnail;     // empty until a snapshot decodes
};

}  // namespace app
