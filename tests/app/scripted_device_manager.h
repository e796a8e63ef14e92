#pragma once

// Devices that never connect, named as they were made, and say what the test sets: state, route,
// gathered details, address record, snapshot path and credentials. The manager makes them, refuses
// a known UUID (or the next one when told) and keeps them until they are destroyed. Main thread only;
// the benchmarks use it as well, so it needs nothing but the device interfaces, and making a device
// allocates nothing most of the time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/net_address.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/lobby/lobby_info.h"

class ScriptedDevice final : public video::Device {
 public:
  explicit ScriptedDevice(const video::DeviceDesc& desc)
      : id(desc.deviceId),
        management(desc.managementInfo),
        expectedType(desc.expectedType),
        flags(desc.flags),
        wideName(desc.name) {
    std::memcpy(mac, desc.expectedMac, 6);
    address.init();
    lby::copyText(user, sizeof user, desc.networkAccess ? desc.networkAccess->user : nullptr);
    lby::copyText(password, sizeof password, desc.networkAccess ? desc.networkAccess->password : nullptr);
    name[0] = 0;
  }

  const sys::UUID* getId() const override { return &id; }
  void connect(bool) override {}
  const char16_t* getName() const override { return wideName.c_str(); }
  bool getGatheredDetails(video::DeviceDetails& out) const override {
    if (gathered) out = details_ ? *details_ : video::DeviceDetails{};
    return gathered;
  }
  uint16_t getLine() const override { return 0; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac; }
  const video::DeviceManagementInfo* getManagementInfo() const override { return &management; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
  bool getUrl(char* buffer, uint32_t size, bool withCredentials) const override {
    return address.toURL(buffer, size, withCredentials);
  }
  bool getUrlForMode(char* buffer, uint32_t size, bool withCredentials, uint32_t) const override {
    return getUrl(buffer, size, withCredentials);
  }
  bool getSnapshotUrl(net::NetAddress* out, char* buffer, uint32_t size, bool) const override {
    if (!address.isValid()) return false;
    if (out) *out = address;
    std::snprintf(buffer, size, "%.*s", static_cast<int>(snapshotPath.size()), snapshotPath.data());
    return true;
  }
  void setPathPrefix(const char*) override {}
  bool getReplaySnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  bool getSettingsPageUrl(char* buffer, uint32_t size, bool withCredentials) const override {
    if (!getUrl(buffer, size, withCredentials)) return false;
    std::strncat(buffer, "/Settings.html", size - std::strlen(buffer) - 1);
    return true;
  }
  bool getUrlRecord(net::NetAddress& out) const override {
    out = address;
    return address.isValid();
  }
  bool getUrlRecordForMode(net::NetAddress& out, uint32_t) const override { return getUrlRecord(out); }
  const char* getUserName() const override { return user; }
  const char* getPassword() const override { return password; }
  bool hasUserName() const override { return user[0] != 0; }
  void setCredentials(const char* newUser, const char* newPassword) override {
    lby::copyText(user, sizeof user, newUser);
    lby::copyText(password, sizeof password, newPassword);
  }
  uint32_t getState() const override { return state; }
  uint32_t getConnectionRoute(video::Device** out) const override {
    if (out) *out = route == 2 ? management.manager : nullptr;
    return route;
  }
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t value) override { userData = value; }
  uint64_t getUserData() const override { return userData; }
  void setPermissions(uint32_t granted, uint32_t mask) override {
    grantedPermissions = granted;
    permissionMask = mask;
  }
  bool hasPermissions(uint32_t bits) const override { return (grantedPermissions & permissionMask & bits) == bits; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const video::SwitchReport&) override {}
  void setName(const char* text) override { lby::copyText(name, sizeof name, text); }
  uint32_t getExpectedType() const override { return expectedType; }

  sys::UUID id;
  video::DeviceManagementInfo management;
  uint32_t expectedType;
  uint32_t flags;
  uint8_t mac[6];
  uint32_t state = video::DS_Idle;
  uint32_t route = 0;
  bool gathered = false;
  // What getGatheredDetails gives once gathered is set; made on first use.
  video::DeviceDetails& details() {
    if (!details_) details_ = std::make_unique<video::DeviceDetails>();
    return *details_;
  }
  net::NetAddress address;
  std::string_view snapshotPath = "/snap.jpg?JpegCam=1";  // not owned: the test keeps the text
  // As a device keeps them: cut to their room.
  char user[20];
  char password[44];
  std::u16string wideName;  // as the description gave it
  uint64_t userData = 0;
  uint32_t grantedPermissions = 0;
  uint32_t permissionMask = 0;

 private:
  std::unique_ptr<video::DeviceDetails> details_;

 public:
  // Last, so that a device made writes none of its room but the first line.
  char name[3 * 64 + 1];  // as setName gives it
};

class ScriptedDeviceManager final : public video::DeviceManager {
 public:
  void setNetworkMode(uint32_t mode) override { networkMode = mode; }
  void setDeviceVerification(uint32_t) override {}
  uint32_t getDeviceVerification() const override { return 0; }
  void approveCertificate(video::CertificateRequest*) override {}
  void approveAllCertificates() override {}
  void discardPendingCertificates() override {}
  bool hasPendingCertificates() const override { return false; }
  void suspend() override {}
  void resume() override {}
  bool hadStaleDevicesOnResume() const override { return false; }
  void addListener(video::DeviceEventCallback callback, void* context) override {
    listeners.push_back({callback, context});
  }
  void removeListener(video::DeviceEventCallback callback, void* context) override {
    std::erase_if(listeners, [&](const Listener& l) { return l.callback == callback && l.context == context; });
  }
  // Hands a batch to every listener, as the manager's drain does.
  void deliver(const std::vector<video::DeviceEvent>& events) {
    const std::vector<Listener> now = listeners;
    for (const Listener& l : now) l.callback(l.context, events.data(), static_cast<uint32_t>(events.size()));
  }
  video::Device* createDevice(const video::DeviceDesc& desc) override {
    if (refuseNext || findDevice(desc.deviceId)) {
      refuseNext = false;
      return nullptr;
    }
    auto* device = new (takeSlot()) ScriptedDevice(desc);
    placeLast();
    devices.push_back(device);
    if (2 * devices.size() > table_.size()) rehash(4 * devices.size());
    // The device goes into the table with the next one made or looked up, its slot warmed till then.
    const uint32_t hash = hashOf(device->id);
    seen_[(hash >> 6) & (seen_.size() - 1)] |= uint64_t{1} << (hash & 63);
    __builtin_prefetch(&table_[hash & (table_.size() - 1)], 1);
    unplacedHash_ = hash;
    unplaced_ = true;
    return device;
  }
  void addDevice(video::Device*) override {}
  void destroyDevice(video::Device* device, bool) override {
    auto it = std::find(devices.begin(), devices.end(), device);
    if (it == devices.end()) return;
    ScriptedDevice* gone = *it;
    placeLast();
    rehash(table_.size(), static_cast<size_t>(it - devices.begin()));
    devices.erase(it);
    gone->~ScriptedDevice();
    free_.push_back(gone);
  }
  // The table keeps its size for the devices made next.
  void destroyAllDevices(bool) override {
    for (ScriptedDevice* device : devices) device->~ScriptedDevice();
    devices.clear();
    std::fill(table_.begin(), table_.end(), Entry{0, 0});
    std::fill(seen_.begin(), seen_.end(), 0);
    unplaced_ = false;
    blocks_.clear();
    free_.clear();
    usedInBlock_ = BLOCK_DEVICES;
  }
  ~ScriptedDeviceManager() override { destroyAllDevices(false); }
  uint32_t getDeviceCount() const override { return static_cast<uint32_t>(devices.size()); }
  video::Device* findDeviceByMac(const uint8_t*, uint32_t) const override { return nullptr; }
  video::Device* findDevice(const sys::UUID& id) const override {
    if (table_.empty()) return nullptr;
    const uint32_t hash = hashOf(id);
    if (!(seen_[(hash >> 6) & (seen_.size() - 1)] >> (hash & 63) & 1)) return nullptr;
    placeLast();
    const size_t mask = table_.size() - 1;
    for (size_t slot = hash & mask; table_[slot].place; slot = (slot + 1) & mask) {
      if (table_[slot].hash != hash) continue;
      ScriptedDevice* device = devices[table_[slot].place - 1];
      if (device->id == id) return device;
    }
    return nullptr;
  }
  video::Device* getManagementHandle(const video::Device* device) const override {
    return device->getManagementInfo()->manager;
  }
  uint32_t getTotalLineCount() const override { return 0; }
  void findDeviceForMessage(uint32_t, const video::SwitchReport&) override {}
  bool approveAddressChange(video::Device*) override { return false; }

  ScriptedDevice* scripted(const sys::UUID& id) const { return static_cast<ScriptedDevice*>(findDevice(id)); }

  struct Listener {
    video::DeviceEventCallback callback;
    void* context;
  };
  std::vector<Listener> listeners;
  std::vector<ScriptedDevice*> devices;  // in the order made; owned by the manager
  uint32_t networkMode = ~0u;
  bool refuseNext = false;

 private:
  static constexpr size_t BLOCK_DEVICES = 256;
  struct alignas(ScriptedDevice) Slot {
    unsigned char bytes[sizeof(ScriptedDevice)];
  };

  // A destroyed device's place, else the next one of the last block; blocks go back when every
  // device is destroyed.
  void* takeSlot() {
    if (!free_.empty()) {
      void* slot = free_.back();
      free_.pop_back();
      return slot;
    }
    if (usedInBlock_ == BLOCK_DEVICES) {
      blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(BLOCK_DEVICES));
      usedInBlock_ = 0;
    }
    // The place after next is warmed for writing, as far as a new device writes it: devices are
    // mostly made one after the other.
    if (usedInBlock_ + 2 < BLOCK_DEVICES) {
      constexpr size_t WRITTEN = sizeof(ScriptedDevice) - sizeof(ScriptedDevice::name) + 64;
      const auto* ahead = blocks_.back()[usedInBlock_ + 2].bytes;
      for (size_t offset = 0; offset < WRITTEN; offset += 64) __builtin_prefetch(ahead + offset, 1);
    }
    return &blocks_.back()[usedInBlock_++];
  }
  static uint32_t hashOf(const sys::UUID& id) {
    uint64_t halves[2];
    std::memcpy(halves, id.bytes, sizeof halves);
    const uint64_t h = (halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>((h ^ (h >> 31)) >> 32);
  }
  // The devices by UUID in an open-addressed table of a power-of-two size, at most half full, of
  // their places in devices with their hash, so that neither a probe nor a rehash reads a device
  // but the one found; before it a bit for each of four slots' worth of hashes, small enough to stay
  // in the cache, tells most new UUIDs apart without reading the table.
  struct Entry {
    uint32_t hash;
    uint32_t place;  // + 1; 0 is free
  };
  // Puts the last device made into the table if it is not there yet.
  void placeLast() const {
    if (!unplaced_) return;
    unplaced_ = false;
    insert(unplacedHash_, devices.size() - 1);
  }
  void insert(uint32_t hash, size_t place) const {
    seen_[(hash >> 6) & (seen_.size() - 1)] |= uint64_t{1} << (hash & 63);
    const size_t mask = table_.size() - 1;
    size_t slot = hash & mask;
    while (table_[slot].place) slot = (slot + 1) & mask;
    table_[slot] = Entry{hash, static_cast<uint32_t>(place + 1)};
  }
  // Makes the table at least size slots; without is the place of a device just removed.
  void rehash(size_t size, size_t without = SIZE_MAX) {
    size_t slots = 64;
    while (slots < size) slots *= 2;
    std::vector<Entry> old(slots, Entry{0, 0});
    old.swap(table_);
    seen_.assign(slots / 16, 0);
    for (const Entry& e : old) {
      if (!e.place || e.place - 1 == without) continue;
      insert(e.hash, e.place - 1 > without ? e.place - 2 : e.place - 1);
    }
  }
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  size_t usedInBlock_ = BLOCK_DEVICES;
  std::vector<void*> free_;
  // The table takes the last device made only when the next is made or a lookup needs it.
  mutable std::vector<Entry> table_;
  mutable std::vector<uint64_t> seen_;
  mutable bool unplaced_ = false;
  uint32_t unplacedHash_ = 0;
};
