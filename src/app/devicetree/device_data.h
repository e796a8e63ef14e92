#pragma once

#include <array>
#include <cstddef>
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

  // Ordered so that what a new item writes lies in the few runs of writtenRanges(), the lines the
  // item heap warms; the rooms of the texts and lists it leaves alone lie between them.
  // First, in the item's first cache line with its kind: the search reads both for every row.
  video::Device* device;
  sys::UUID deviceId{};
  DeviceStatus status_;
  uint8_t videoReachable = 0;
  uint8_t showVca = 0;
  uint8_t infoOpened = 0;
  const uint32_t serial;
  // The snapshot's address record with its credentials, for the image cache (see snapshotUrl).
  net::NetAddress snapshotAddress;
  lby::LobbyDeviceEntry entry;
  video::ViewLayout viewLayout;
  utils::InlineVector<DeviceObserver, 32> observers;
  // The preview snapshot address without credentials (empty when there is none or it did not
  // fit). A new item writes the terminator only.
  char snapshotUrl[SNAPSHOT_URL_BYTES];

  // The bytes a new item writes, as [begin, end) from its start, in order.
  struct ByteRange {
    size_t begin;
    size_t end;
  };
  static constexpr std::array<ByteRange, 4> writtenRanges();
};

namespace detail {

// An inline vector keeps its room first; what it writes when made lies after it.
template <typename V>
struct InlineRoom;
template <typename T, size_t N>
struct InlineRoom<utils::InlineVector<T, N>> {
  static constexpr size_t bytes = N * sizeof(T);
};

}  // namespace detail

// The head to the address record's first terminator; from its port to the entry's end (its other
// terminators lie less than a line apart); the view layout after its list's room; the observer
// list after its room, with the URL's terminator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::array<DeviceData::ByteRange, 4> DeviceData::writtenRanges() {
  constexpr size_t address = offsetof(DeviceData, snapshotAddress);
  constexpr size_t layout = offsetof(DeviceData, viewLayout) + offsetof(video::ViewLayout, entries);
  constexpr size_t list = offsetof(DeviceData, observers);
  return {{{0, address + 1},
           {address + offsetof(net::NetAddress, port), offsetof(DeviceData, entry) + sizeof(lby::LobbyDeviceEntry)},
           {layout + detail::InlineRoom<decltype(video::ViewLayout::entries)>::bytes, list},
           {list + detail::InlineRoom<decltype(observers)>::bytes, offsetof(DeviceData, snapshotUrl) + 1}}};
}
#pragma GCC diagnostic pop

}  // namespace tree
