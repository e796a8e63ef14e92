#pragma once

#include <cstdint>

#include "app/devicetree/tree_data.h"
#include "foundation/net/net_address.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/lobby_entries.h"
#include "video/view/view_layout.h"

namespace video {
class Device;
}

namespace tree {

// What a device row says about its device.
struct DeviceStatus {
  const char16_t* text_;    // never null; the empty text when nothing is to report
  const char16_t* detail;   // never null
  uint32_t kind;            // 6 connected or connecting with a route, 5 without, 4 limited
                            // reachability, 1 authentication failed, 0 not reachable or
                            // certificate not approved, 3 unsupported or replaced
  uint32_t severity;        // 0 none, 1 limited, 2 unsupported or replaced, 3 not reachable,
                            // authentication failed or certificate not approved
};

constexpr uint32_t SNAPSHOT_URL_BYTES = 256;

// One device of the site: its row's status, its site entry (a copy) and what the row remembers.
class DeviceData final : public Data {
 public:
  DeviceData(video::Device* device, const lby::LobbyDeviceEntry& entry);
  ~DeviceData() override;

  // An existing observer of the same context gets the callback replaced.
  void addObserver(void (*callback)(DeviceData*, void*), void* context);
  void removeObserver(void (*callback)(DeviceData*, void*), void* context);
  // Tells every observer, in order.
  void notifyObservers();

  // The process-wide running number restarts at 0 (the model does it whenever it clears).
  static void resetSerialCounter();

  // First, in the item's first cache line with its kind: the search reads both for every row.
  video::Device* device;
  sys::UUID deviceId{};
  DeviceStatus status_;
  uint8_t videoReachable = 0;
  // The preview snapshot address without credentials (empty when there is none or it did not
  // fit); the address record beside it carries the credentials for the image cache. A new item
  // writes the terminator only.
  char snapshotUrl[SNAPSHOT_URL_BYTES];
  net::NetAddress snapshotAddress;
  lby::LobbyDeviceEntry entry;
  video::ViewLayout viewLayout;
  uint8_t showVca = 0;
  uint8_t infoOpened = 0;
  const uint32_t serial;
  utils::InlineVector<DeviceObserver, 32> observers;
};

}  // namespace tree
