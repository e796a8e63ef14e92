#include "app/devicetree/device_data.h"

#include <cstring>

namespace tree {

namespace {

// Main thread only, as the items.
uint32_t nextSerial = 0;

}  // namespace

DeviceData::DeviceData(video::Device* device, const lby::LobbyDeviceEntry& entry)
    : Data(CT_Device), device(device), status_{u"", u"", 6, 0}, serial(nextSerial++) {
  snapshotAddress.init();
  // In 16-byte moves: the compiler makes a copy of this size a string move, which is slower to
  // start than the whole copy.
  constexpr size_t SIZE = sizeof(lby::LobbyDeviceEntry);
  static_assert(SIZE >= 16);
  auto* to = reinterpret_cast<unsigned char*>(&this->entry);
  const auto* from = reinterpret_cast<const unsigned char*>(&entry);
#pragma GCC unroll 64
  for (size_t offset = 0; offset + 16 <= SIZE; offset += 16) std::memcpy(to + offset, from + offset, 16);
  if constexpr (SIZE % 16 != 0) std::memcpy(to + SIZE - 16, from + SIZE - 16, 16);
  snapshotUrl[0] = 0;
}

DeviceData::~DeviceData() { observers.destroy(); }

void DeviceData::resetSerialCounter() { nextSerial = 0; }

void DeviceData::addObserver(void (*callback)(DeviceData*, void*), void* context) {
  for (DeviceObserver& observer : observers) {
    if (observer.context == context) {
      observer.callback = callback;
      return;
    }
  }
  FATAL_ASSERT(observers.push_back(DeviceObserver{context, callback}));
}

void DeviceData::removeObserver(void (*callback)(DeviceData*, void*), void* context) {
  for (size_t i = 0; i < observers.size(); ++i) {
    if (observers[i].context == context && observers[i].callback == callback) {
      observers.erase(i);
      return;
    }
  }
}

void DeviceData::notifyObservers() {
  // An observer never changes the list it is called from; copying keeps the walk safe anyway.
  for (size_t i = 0; i < observers.size(); ++i) {
    const DeviceObserver observer = observers[i];
    observer.callback(this, observer.context);
  }
}

}  // namespace tree
