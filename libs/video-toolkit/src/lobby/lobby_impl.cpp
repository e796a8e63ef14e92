#include "lobby/lobby_impl.h"

#include <cstring>

#include "foundation/io/archiver.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/io/unarchiver.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/prefetch.h"
#include "lobby/lobby_device_reader.h"
#include "lobby/lobby_group_reader.h"
#include "lobby/lobby_member_reader.h"

namespace lby {

namespace {

constexpr uint32_t K_GRPS = io::fourCC("grps");
constexpr uint32_t K_DEVS = io::fourCC("devs");

// The fewest bytes an archived entry takes (tag headers and fixed-width payloads): an object that
// announces more entries than its bytes can hold is damaged, and its count never sizes an array.
constexpr uint64_t MIN_GROUP_BYTES = 4 * io::TAG_HEADER_SIZE + 12;
constexpr uint64_t MIN_DEVICE_BYTES = 15 * io::TAG_HEADER_SIZE + 4 + 16 + 6 * 2 + 1 + 6 + 4;

void initGroup(LobbyGroupEntry* group) {
  std::memset(group, 0, sizeof(*group));
  group->state = LOBBY_GROUP_NO_STATE;
}

LobbyGroupEntry freshGroup() {
  LobbyGroupEntry group;
  initGroup(&group);
  return group;
}

LobbyDeviceEntry freshDevice() {
  LobbyDeviceEntry device;
  device.init();
  return device;
}

// The entries of a large site lie beyond the caches: asking for the lines of the entry this many
// ahead, owned for writing, while the current one is made brings them in sooner than its first
// store, which then need not ask for them again.
// Below WRITE_AHEAD_FROM bytes of entries the lines come from the second-level cache or nearer and
// the requests only take load slots (bench_lobby at 1,000 devices).
constexpr size_t WRITE_AHEAD = 8;
constexpr uint64_t WRITE_AHEAD_FROM = 2u << 20;

template <typename T>
void prefetchEntryForWrite(const T* entry) {
  const auto* bytes = reinterpret_cast<const char*>(entry);
#pragma GCC unroll 16
  for (size_t at = 0; at < sizeof(T); at += 64) utils::prefetchForWrite(bytes + at);
}

using DeviceVector = utils::InlineVector<LobbyDeviceEntry, LOBBY_INLINE_ENTRIES>;

// Tells check, when given, how far the reading of the content at content has come.
struct Progress {
  IContentCheck* check;
  const uint8_t* content;

  void report(const LobbyMemberReader& reader) const {
    if (!check) return;
    uint64_t size = 0;
    check->reached(static_cast<uint64_t>(reader.rest(&size) - content));
  }
};

// Appends new entries read by readNewDevice<Width> until the vector holds count (reserved), telling
// progress after each; false at the first that is not read, which stays appended.
template <size_t Width>
[[gnu::always_inline]] inline bool readNewDevices(LobbyMemberReader* reader, DeviceVector* devices,
                                                  size_t count, const Progress& progress) {
  const uint64_t bytes = uint64_t{count - devices->size()} * sizeof(LobbyDeviceEntry);
  const bool ahead = bytes >= WRITE_AHEAD_FROM;
  for (size_t i = devices->size(); i < count; ++i) {
    if (ahead && i + WRITE_AHEAD < count) prefetchEntryForWrite(devices->data() + i + WRITE_AHEAD);
    if (!readNewDevice<Width>(reader, devices->appendForOverwrite())) return false;
    progress.report(*reader);
  }
  return true;
}

bool readNewDevicesPlain(LobbyMemberReader* reader, DeviceVector* devices, size_t count,
                         const Progress& progress) {
  return readNewDevices<16>(reader, devices, count, progress);
}

__attribute__((target("avx2"))) bool readNewDevicesAvx2(LobbyMemberReader* reader,
                                                        DeviceVector* devices, size_t count,
                                                        const Progress& progress) {
  return readNewDevices<32>(reader, devices, count, progress);
}

bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// Sizes the vector to count entries; existing entries stay, new ones are copies of fresh.
template <typename T, size_t N>
bool resizeEntries(utils::InlineVector<T, N>* entries, uint32_t count, const T& fresh) {
  if (!entries->reserve(count)) return false;
  while (entries->size() > count) entries->pop_back();
  while (entries->size() < count) entries->push_back(fresh);
  return true;
}

// The members of the object with key: mapped from the archive's memory when it can, else copied
// into *copy (from heap), which the caller frees.
const uint8_t* objectMembers(io::Unarchiver* un, uint32_t key, utils::IHeap* heap, void** copy,
                             uint32_t* length, uint32_t* count) {
  uint8_t type = 0;
  *copy = nullptr;
  const void* mapped = un->mapData(key, length, &type, count);
  if (mapped) {
    if ((type & io::ADT_TypeMask) != io::ADT_Object) {
      un->unmapData(mapped);
      return nullptr;
    }
  } else {
    if (!un->findTag(key, length, &type, count) || (type & io::ADT_TypeMask) != io::ADT_Object) {
      return nullptr;
    }
    *copy = heap->allocate(*length ? *length : 1, 8);
    if (!*copy || !un->readRaw(*copy, *length, 0)) {
      if (*copy) heap->deallocate(*copy);
      *copy = nullptr;
      return nullptr;
    }
    mapped = *copy;
  }
  // Objects of zero and one entry are written without a count.
  if (!(type & io::ADT_Counted)) *count = *length ? 1 : 0;
  return static_cast<const uint8_t*>(mapped);
}

// The members of a group or device list as the writer writes it: the object's tag, counted, or
// without a count for none or one entry.
struct WrittenObject {
  const uint8_t* members;
  uint32_t size;
  uint32_t count;
};

// The object at *at when it has the key and the writer's form, within size; *at moved past it.
bool takeWrittenObject(const uint8_t* content, uint64_t size, uint64_t* at, uint32_t key,
                       WrittenObject* object) {
  if (size - *at < io::TAG_HEADER_SIZE) return false;
  const uint8_t* tag = content + *at;
  uint32_t tagKey;
  uint32_t length;
  std::memcpy(&tagKey, tag, 4);
  std::memcpy(&length, tag + 4, 4);
  if (tagKey != key || length > size - *at - io::TAG_HEADER_SIZE) return false;
  const uint8_t* payload = tag + io::TAG_HEADER_SIZE;
  if (tag[8] == io::ADT_Object) {
    *object = {payload, length, length ? 1u : 0u};
  } else if (tag[8] == (io::ADT_Object | io::ADT_Counted) && length >= 4) {
    *object = {payload + 4, length - 4, 0};
    std::memcpy(&object->count, payload, 4);
  } else {
    return false;
  }
  *at += io::TAG_HEADER_SIZE + length;
  return true;
}

}  // namespace

Lobby* createLobby(utils::IHeap* heap, bool newId, const char* password) {
  return utils::heapNew<LobbyImpl>(heap, heap, newId, password);
}

void destroyLobby(Lobby* lobby) {
  if (lobby) utils::heapDelete(lobby->heap(), lobby);
}

LobbyImpl::LobbyImpl(utils::IHeap* heap, bool newId, const char* password)
    : heap_(heap), groups_(heap), devices_(heap) {
  copyText(password_, sizeof(password_), password);
  info_.hasPassword = 1;
  if (newId) sys::createUUID(&info_.siteId);
}

void LobbyImpl::clear() {
  info_.deviceCount = 0;
  remoteAccess_ = false;
  groups_.clear();
  devices_.clear();
}

LobbyGroupEntry& LobbyImpl::getGroup(int idx) {
  FATAL_ASSERT(idx >= 0 && (int)idx < (int)groups_.size());
  return groups_[static_cast<size_t>(idx)];
}

LobbyGroupEntry* LobbyImpl::findGroupById(uint32_t groupId) {
  for (LobbyGroupEntry& group : groups_) {
    if (group.groupId == groupId) return &group;
  }
  return nullptr;
}

LobbyGroupEntry* LobbyImpl::findGroupByName(const LobbyGroupEntry* parent, const char16_t* name,
                                            int* outCount) {
  const uint32_t parentId = parent ? parent->groupId : 0;
  LobbyGroupEntry* first = nullptr;
  int count = 0;
  for (LobbyGroupEntry& group : groups_) {
    if (group.parentId != parentId) continue;
    size_t i = 0;
    while (group.name[i] && group.name[i] == name[i]) ++i;
    if (group.name[i] != name[i]) continue;
    if (!first) first = &group;
    ++count;
  }
  if (outCount) *outCount = count;
  return first;
}

LobbyGroupEntry* LobbyImpl::addGroup() {
  if (groups_.size() >= groups_.capacity()) return nullptr;
  LobbyGroupEntry group;
  initGroup(&group);
  group.groupId = freeGroupId();
  if (!groups_.push_back(group)) return nullptr;
  return &groups_.back();
}

// One past the largest id in use, which is the group count after adding while no group was
// removed; a removal leaves the count below an id still in use. The smallest free id past 0 when the
// largest value is taken.
uint32_t LobbyImpl::freeGroupId() const {
  uint32_t largest = 0;
  for (const LobbyGroupEntry& group : groups_) largest = group.groupId > largest ? group.groupId : largest;
  if (largest < UINT32_MAX) return largest + 1;
  for (uint32_t id = 1;; ++id) {
    bool used = false;
    for (const LobbyGroupEntry& group : groups_) used = used || group.groupId == id;
    if (!used) return id;
  }
}

void LobbyImpl::removeGroup(uint32_t groupId) {
  for (size_t i = groups_.size(); i-- > 0;) {
    if (groups_[i].groupId == groupId) groups_.erase(i);
  }
}

void LobbyImpl::swapGroups(LobbyGroupEntry* a, LobbyGroupEntry* b) {
  const uint32_t idA = a->groupId;
  const uint32_t idB = b->groupId;
  a->groupId = idB;
  b->groupId = idA;
  for (LobbyDeviceEntry& device : devices_) {
    if (device.groupId == idA) {
      device.groupId = idB;
    } else if (device.groupId == idB) {
      device.groupId = idA;
    }
  }
}

LobbyDeviceEntry* LobbyImpl::addDevice() {
  if (devices_.size() >= devices_.capacity()) return nullptr;
  LobbyDeviceEntry device;
  device.init();
  if (!devices_.push_back(device)) return nullptr;
  ++info_.deviceCount;
  return &devices_.back();
}

template <typename Predicate>
void LobbyImpl::removeDevicesIf(Predicate remove) {
  size_t kept = 0;
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (remove(devices_[i])) {
      --info_.deviceCount;
    } else {
      if (kept != i) devices_[kept] = devices_[i];
      ++kept;
    }
  }
  while (devices_.size() > kept) devices_.pop_back();
}

void LobbyImpl::removeDevice(const sys::UUID& deviceId) {
  removeDevicesIf([&](const LobbyDeviceEntry& d) { return d.deviceId == deviceId; });
}

void LobbyImpl::removeDevicesByMac(const uint8_t mac[6], uint32_t line) {
  removeDevicesIf([&](const LobbyDeviceEntry& d) {
    return std::memcmp(d.mac, mac, 6) == 0 && (line == 0 || d.line == line);
  });
}

void LobbyImpl::removeDeviceAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) return;
  devices_.erase(static_cast<size_t>(index));
  --info_.deviceCount;
}

LobbyDeviceEntry* LobbyImpl::findDeviceByMac(const uint8_t mac[6], uint32_t line) {
  for (LobbyDeviceEntry& device : devices_) {
    if (std::memcmp(device.mac, mac, 6) == 0 && (line == 0 || device.line == line)) return &device;
  }
  return nullptr;
}

LobbyDeviceEntry* LobbyImpl::findDeviceByLine(uint32_t line) {
  if (info_.type == LOBBY_TYPE_RECORDER) return findDevice(DeviceKey(info_.remoteAccess.mac, line).id);
  for (LobbyDeviceEntry& device : devices_) {
    if (device.kind == LDK_Cloud ? device.line == line : device.hostNumber == line) return &device;
  }
  return nullptr;
}

LobbyDeviceEntry* LobbyImpl::findDevice(const sys::UUID& deviceId) {
  for (LobbyDeviceEntry& device : devices_) {
    if (device.deviceId == deviceId) return &device;
  }
  return nullptr;
}

LobbyDeviceEntry& LobbyImpl::getDevice(int index) {
  FATAL_ASSERT(index >= 0 && static_cast<size_t>(index) < devices_.size());
  return devices_[static_cast<size_t>(index)];
}

int LobbyImpl::removeDuplicateDevices() {
  int removed = 0;
  size_t kept = 0;
  for (size_t i = 0; i < devices_.size(); ++i) {
    bool seen = false;
    for (size_t j = 0; j < kept && !seen; ++j) seen = devices_[j].deviceId == devices_[i].deviceId;
    if (seen) {
      ++removed;
      --info_.deviceCount;
    } else {
      if (kept != i) devices_[kept] = devices_[i];
      ++kept;
    }
  }
  while (devices_.size() > kept) devices_.pop_back();
  return removed;
}

void LobbyImpl::setPassword(const char* password) {
  copyText(password_, sizeof(password_), password);
  info_.hasPassword = 1;
}

bool LobbyImpl::archive(io::Archiver* ar) const {
  if (!ar->beginObject(K_GRPS, static_cast<uint32_t>(groups_.size()))) return false;
  for (const LobbyGroupEntry& g : groups_) {
    if (!ar->writeWString(grouptag::NAME, g.name) ||
        !ar->writeData(grouptag::LGID, &g.groupId, 4, io::ADT_Integer) ||
        !ar->writeData(grouptag::LPID, &g.parentId, 4, io::ADT_Integer) ||
        !ar->writeData(grouptag::LGST, &g.state, 4, io::ADT_Integer)) {
      return false;
    }
  }
  if (!ar->endObject() || !ar->beginObject(K_DEVS, static_cast<uint32_t>(devices_.size()))) {
    return false;
  }
  namespace tag = devicetag;
  for (const LobbyDeviceEntry& d : devices_) {
    if (!ar->writeData(tag::LIP4, d.localIpv4, 4, io::ADT_Raw) ||
        !ar->writeData(tag::LIP6, d.localIpv6, 16, io::ADT_Raw) ||
        !ar->writeString(tag::XURL, d.externalHost) ||
        !ar->writeData(tag::LHTP, &d.localHttpPort, 2, io::ADT_Integer) ||
        !ar->writeData(tag::XHTP, &d.externalHttpPort, 2, io::ADT_Integer) ||
        !ar->writeData(tag::LHSP, &d.localHttpsPort, 2, io::ADT_Integer) ||
        !ar->writeData(tag::XHSP, &d.externalHttpsPort, 2, io::ADT_Integer) ||
        !ar->writeData(tag::LINE, &d.line, 2, io::ADT_Integer) ||
        !ar->writeData(tag::STRM, &d.stream, 2, io::ADT_Integer) ||
        !ar->writeData(tag::SHTP, &d.useHttps, 1, io::ADT_Byte) ||
        !ar->writeData(tag::DMAC, d.mac, 6, io::ADT_Raw) || !ar->writeWString(tag::NAME, d.name) ||
        !ar->writeString(tag::DUSR, d.user) || !ar->writeString(tag::DPWD, d.password) ||
        !ar->writeData(tag::DGID, &d.groupId, 4, io::ADT_Integer)) {
      return false;
    }
  }
  return ar->endObject();
}

bool LobbyImpl::unarchiveGroups(const uint8_t* members, uint64_t size, uint32_t count) {
  static const LobbyGroupEntry fresh = freshGroup();
  if (count > size / MIN_GROUP_BYTES || !groups_.reserve(count)) return false;
  while (groups_.size() > count) groups_.pop_back();
  const size_t kept = groups_.size();
  LobbyMemberReader reader(members, size);
  for (size_t i = 0; i < count; ++i) {
    const bool read = i < kept ? readGroup(&reader, &groups_[i])
                               : readNewGroup(&reader, groups_.appendForOverwrite());
    if (!read) {
      resizeEntries(&groups_, count, fresh);
      return false;
    }
  }
  return true;
}

bool LobbyImpl::unarchiveDevices(const uint8_t* members, uint64_t size, uint32_t count,
                                 IContentCheck* check, const uint8_t* content) {
  static const LobbyDeviceEntry fresh = freshDevice();
  if (count > size / MIN_DEVICE_BYTES || !devices_.reserve(count)) return false;
  while (devices_.size() > count) devices_.pop_back();
  const size_t kept = devices_.size();
  LobbyMemberReader reader(members, size);
  for (size_t i = 0; i < kept; ++i) {
    if (!readDevice(&reader, &devices_[i])) {
      resizeEntries(&devices_, count, fresh);
      return false;
    }
  }
  const Progress progress{check, content};
  const bool read = hasAvx2() ? readNewDevicesAvx2(&reader, &devices_, count, progress)
                              : readNewDevicesPlain(&reader, &devices_, count, progress);
  if (!read) resizeEntries(&devices_, count, fresh);
  return read;
}

bool LobbyImpl::unarchive(io::Unarchiver* un) {
  void* copy = nullptr;
  uint32_t length = 0;
  uint32_t count = 0;
  const uint8_t* members = objectMembers(un, K_GRPS, heap_, &copy, &length, &count);
  if (!members) return false;
  bool ok = unarchiveGroups(members, length, count);
  if (copy) {
    heap_->deallocate(copy);
  } else {
    un->unmapData(members);
  }
  if (!ok) return false;

  members = objectMembers(un, K_DEVS, heap_, &copy, &length, &count);
  if (!members) return false;
  ok = unarchiveDevices(members, length, count);
  if (copy) {
    heap_->deallocate(copy);
  } else {
    un->unmapData(members);
  }
  return ok;
}

bool LobbyImpl::unarchiveContent(const uint8_t* content, uint64_t size) {
  // The groups, then the devices, as the writer writes them are read in place, with the same result
  // as through an unarchiver, which takes any other form.
  uint64_t at = 0;
  WrittenObject groups;
  WrittenObject devices;
  if (takeWrittenObject(content, size, &at, K_GRPS, &groups) &&
      takeWrittenObject(content, size, &at, K_DEVS, &devices)) {
    return unarchiveGroups(groups.members, groups.size, groups.count) &&
           unarchiveDevices(devices.members, devices.size, devices.count);
  }
  io::BufferRWStream stream(static_cast<const void*>(content), size);
  io::TaggedUnarchiver un(&stream);
  return unarchive(&un);
}

int LobbyImpl::unarchiveCheckedContent(const uint8_t* content, uint64_t size,
                                       IContentCheck* check) {
  // Alongside the check only where a failed one can give the lobby back as it was: without
  // entries and with the arrays' storage inside the lobby, which the arrays' release restores.
  uint64_t at = 0;
  WrittenObject groups;
  WrittenObject devices;
  const bool alongside = groups_.empty() && devices_.empty() && groups_.isInline() &&
                         devices_.isInline() &&
                         takeWrittenObject(content, size, &at, K_GRPS, &groups) &&
                         takeWrittenObject(content, size, &at, K_DEVS, &devices);
  if (!alongside) {
    if (!check->passed()) return CR_CheckFailed;
    return unarchiveContent(content, size) ? CR_Read : CR_Damaged;
  }
  const bool read = unarchiveGroups(groups.members, groups.size, groups.count) &&
                    unarchiveDevices(devices.members, devices.size, devices.count, check, content);
  if (!check->passed()) {
    groups_.destroy();
    devices_.destroy();
    return CR_CheckFailed;
  }
  return read ? CR_Read : CR_Damaged;
}

bool LobbyImpl::checkRemoteDevices() const {
  if (!remoteAccess_ || !info_.isPersistent() || info_.type != LOBBY_TYPE_DEVICES ||
      devices_.empty()) {
    return false;
  }
  for (const LobbyDeviceEntry& device : devices_) {
    if (device.siteHost) return false;
  }
  return true;
}

}  // namespace lby
