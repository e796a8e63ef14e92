#include "app/devicetree/device_data.h"

namespace tree {

namespace {

// Main thread only, as the items.
uint32_t nextSerial = 0;

}  // namespace

DeviceData::DeviceData(video::Device* device, const lby::LobbyDeviceEntry& entry)
    : Data(CT_Device), device(device), status_{u"", u"", 6, 0}, entry(entry), serial(nextSerial++) {
  snapshotUrl[0] = 0;
  snapshotAddress.init();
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
