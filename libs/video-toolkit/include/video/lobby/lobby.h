#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace io {
class Archiver;
class Unarchiver;
}  // namespace io

namespace utils {
class IHeap;
}

namespace lby {

class LobbyInfo;
struct LobbyDeviceEntry;
struct LobbyGroupEntry;

constexpr uint32_t LOBBY_INLINE_ENTRIES = 128;
constexpr uint32_t LOBBY_PASSWORD_BYTES = 257;  // 256 bytes of UTF-8 and a terminator

// Checks a content while a lobby reads it: told how far the reading has come, then asked once
// whether the whole content passes.
class IContentCheck {
 public:
  virtual ~IContentCheck() = default;
  // The bytes before offset have been read; offsets never go back.
  virtual void reached(uint64_t offset) = 0;
  virtual bool passed() = 0;
};

// Results of Lobby::unarchiveCheckedContent.
enum ContentRead { CR_Read = 0, CR_Damaged = 1, CR_CheckFailed = 2 };

// One opened site: its record, groups, devices and password. Belongs to the main thread, except
// while a back-end fills it before reporting it loaded. Made by createLobby (the lobby manager's
// allocLobby) and destroyed by destroyLobby (the manager's destroyLobby).
class Lobby {
 public:
  virtual ~Lobby() = default;

  virtual void setRemoteAccess(bool remote) = 0;
  virtual bool isRemoteAccess() const = 0;
  virtual LobbyInfo& getInfo() = 0;
  virtual const LobbyInfo& getInfo() const = 0;
  // Device count 0, remote mark off, no groups, no devices.
  virtual void clear() = 0;

  virtual int getGroupCount() const = 0;
  // The index must be below the count.
  virtual LobbyGroupEntry& getGroup(int index) = 0;
  virtual LobbyGroupEntry* findGroupById(uint32_t groupId) = 0;
  // The first group below parent (null: the top level) with exactly that name; outCount, when
  // given, receives the number of such groups.
  virtual LobbyGroupEntry* findGroupByName(const LobbyGroupEntry* parent, const char16_t* name,
                                           int* outCount) = 0;
  // A group with an id no other group has; null when the array is full.
  virtual LobbyGroupEntry* addGroup() = 0;
  virtual void removeGroup(uint32_t groupId) = 0;
  // Exchanges the ids of a and b and moves the devices of each into the other.
  virtual void swapGroups(LobbyGroupEntry* a, LobbyGroupEntry* b) = 0;

  // Null when the array is full; otherwise the device count grows by one.
  virtual LobbyDeviceEntry* addDevice() = 0;
  virtual void removeDevice(const sys::UUID& deviceId) = 0;
  // Every entry of that MAC address and, when line is not 0, that line.
  virtual void removeDevicesByMac(const uint8_t mac[6], uint32_t line) = 0;
  virtual void removeDeviceAt(int index) = 0;
  virtual LobbyDeviceEntry* findDeviceByMac(const uint8_t mac[6], uint32_t line) = 0;
  virtual LobbyDeviceEntry* findDeviceByLine(uint32_t line) = 0;
  virtual LobbyDeviceEntry* findDevice(const sys::UUID& deviceId) = 0;
  // The index must be below the count.
  virtual LobbyDeviceEntry& getDevice(int index) = 0;
  virtual int getDeviceCount() const = 0;
  // Removes entries whose id repeats an earlier one's; returns the number removed.
  virtual int removeDuplicateDevices() = 0;

  // UTF-8, at most 256 bytes; null or empty: none. Marks the site as password-protected.
  virtual void setPassword(const char* password) = 0;
  // The password, "" when there is none. A secret: never printed.
  virtual const char* getPassword() const = 0;
  virtual void setSiteRights(uint32_t rights) = 0;
  virtual uint32_t getSiteRights() const = 0;

  // Groups and devices, as the site file's content holds them.
  virtual bool archive(io::Archiver* archiver) const = 0;
  virtual bool unarchive(io::Unarchiver* unarchiver) = 0;
  // unarchive over archived content in memory, size bytes at content.
  virtual bool unarchiveContent(const uint8_t* content, uint64_t size) = 0;
  // unarchiveContent over content that is trusted only once check has passed; a ContentRead. A
  // lobby without entries reads alongside the check and, when it fails, has none again, with the
  // storage it had; any other lobby reads only a content that passed. CR_CheckFailed leaves the
  // lobby as it was.
  virtual int unarchiveCheckedContent(const uint8_t* content, uint64_t size,
                                      IContentCheck* check) = 0;
  virtual bool checkRemoteDevices() const = 0;

  virtual utils::IHeap* heap() const = 0;
};

// A lobby from the heap with the record's defaults; with newId the site gets a new identifier.
// Null when the heap is exhausted.
Lobby* createLobby(utils::IHeap* heap, bool newId, const char* password);
void destroyLobby(Lobby* lobby);

}  // namespace lby
