#pragma once

#include <cstddef>
#include <cstdint>

namespace lby {
class Lobby;
struct LobbyDeviceEntry;
struct RemoteHostRecord;
}  // namespace lby

namespace xcmworkflow {

struct Item;

// Custom events of the recorder login.
constexpr uint32_t KYVO_EVENT_ACCESS_DENIED = 1001;
constexpr uint32_t KYVO_EVENT_NO_ANSWER = 1002;
constexpr uint32_t KYVO_EVENT_CAMERA_LIST_CUT = 1007;
// Target storage key of the recorder's host name ("ddhn" in memory order).
constexpr uint32_t KYVO_KEY_HOST_NAME = 0x6e686464;
constexpr uint32_t KYVO_MAX_CAMERAS = 127;

// Makes the recorder login steps: with version 0 the item first reads the recorder's version and
// an appended item logs in; otherwise the item logs in at once. The workflow's only target is the
// recorder, its user data a lby::RemoteHostRecord; the lobby is filled with the recorder's cameras
// and groups. Step functions run on the protocol library's threads; the lobby must not be used
// elsewhere while the workflow runs.
bool addKyvoLoginItems(Item* item, lby::Lobby* lobby, uint32_t knownVersion);

// Reads one reply of the login into the lobby and the record (MAC, name, capabilities, rights,
// camera list, identities, details, per-camera rights) as the login step does, for the privilege
// rank 0..3. False for another command or a reply shorter than its fields.
bool readKyvoReply(uint32_t command, const uint8_t* payload, size_t size, lby::Lobby* lobby,
                   lby::RemoteHostRecord& record, uint32_t rank);

// Where a recorder's camera keeps what the login learns of it in its lobby device entry.
uint32_t kyvoCameraNumber(const lby::LobbyDeviceEntry& entry);   // host number
uint32_t kyvoRights(const lby::LobbyDeviceEntry& entry);
uint32_t kyvoRightsMask(const lby::LobbyDeviceEntry& entry);
uint32_t kyvoFlags(const lby::LobbyDeviceEntry& entry);         // 1 from key 37, 32 capability
uint32_t kyvoDetailValue(const lby::LobbyDeviceEntry& entry);   // key 3 of the detail query
void kyvoCameraId(const lby::LobbyDeviceEntry& entry, uint64_t& high, uint64_t& low);

}  // namespace xcmworkflow

namespace xcmutils {
// A recorder's rights word as the client's rights for the privilege rank (0..3).
uint32_t mapRecorderRights(uint32_t rights, uint32_t rank);
}  // namespace xcmutils
