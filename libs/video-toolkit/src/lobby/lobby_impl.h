/*
 * Declares the concrete lobby: one LobbyInfo record, a list of group entries, a list of device
 * entries, a password and a mask of site rights, all held by value in the object. The small
 * accessors below read or set those fields directly, while lookup, editing and reading from bytes
 * are declared here for the source file. Whole lobbies are read through the unarchive methods, for
 * which the private unarchiveGroups and unarchiveDevices each take one entry list as bytes, size
 * and count.
 */
#pragma once

#include "foundation/utils/inline_vector.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace lby {

// The lobby's implementation. Main thread (see Lobby); memory from the heap it was made with.
class LobbyImpl final : public Lobby {
 public:
  LobbyImpl(utils::IHeap* heap, bool newId, const char* password);

  void setRemoteAccess(bool remote) override { remoteAccess_ = remote; }
  bool isRemoteAccess() const override { return remoteAccess_; }
  LobbyInfo& getInfo() override { return info_; }
  const LobbyInfo& getInfo() const override { return info_; }
  void clear() override;

  int getGroupCount() const override { return static_cast<int>(groups_.size()); }
  LobbyGroupEntry& getGroup(int index) override;
  LobbyGroupEntry* findGroupById(uint32_t groupId) override;
  LobbyGroupEntry* findGroupByName(const LobbyGroupEntry* parent, const char16_t* name,
                                   int* outCount) override;
  LobbyGroupEntry* addGroup() override;
  void removeGroup(uint32_t groupId) override;
  void swapGroups(LobbyGroupEntry* a, LobbyGroupEntry* b) override;

  LobbyDeviceEntry* addDevice() override;
  void removeDevice(const sys::UUID& deviceId) override;
  void removeDevicesByMac(const uint8_t mac[6], uint32_t line) override;
  void removeDeviceAt(int index) override;
  LobbyDeviceEntry* findDeviceByMac(const uint8_t mac[6], uint32_t line) override;
  LobbyDeviceEntry* findDeviceByLine(uint32_t line) override;
  LobbyDeviceEntry* findDevice(const sys::UUID& deviceId) override;
  LobbyDeviceEntry& getDevice(int index) override;
  int getDeviceCount() const override { return static_cast<int>(devices_.size()); }
  int removeDuplicateDevices() override;

  void setPassword(const char* password) override;
  // The result points at the lobby's own buffer and is not null: no password is an empty text.
  // LobbyManagerImpl::saveLobby relies on this when it tests the first character.
  const char* getPassword() const override { return password_; }
  void setSiteRights(uint32_t rights) override { siteRights_ = rights; }
  uint32_t getSiteRights() const override { return siteRights_; }

  bool archive(io::Archiver* archiver) const override;
  bool unarchive(io::Unarchiver* unarchiver) override;
  bool unarchiveContent(const uint8_t* content, uint64_t size) override;
  int unarchiveCheckedContent(const uint8_t* content, uint64_t size, IContentCheck* check) override;
  bool checkRemoteDevices() const override;

  utils::IHeap* heap() const override { return heap_; }

 private:
  // Removes the devices for which remove(entry) holds, keeping the order of the rest.
  template <typename Predicate>
  void removeDevicesIf(Predicate remove);
  uint32_t freeGroupId() const;
  bool unarchiveGroups(const uint8_t* members, uint64_t size, uint32_t count);
  // check, when given, is told how far the entries' reading has come in the content at content.
  bool unarchiveDevices(const uint8_t* members, uint64_t size, uint32_t count,
                        IContentCheck* check = nullptr, const uint8_t* content = nullptr);

  utils::IHeap* heap_;
  LobbyInfo info_;
  // Separate from info_.hasRemoteAccess: setting one leaves the other as it was, so code that
  // makes a lobby local has to clear both, as convertToLocalLobby does.
  bool remoteAccess_ = false;
  utils::InlineVector<LobbyGroupEntry, LOBBY_INLINE_ENTRIES> groups_;
  utils::InlineVector<LobbyDeviceEntry, LOBBY_INLINE_ENTRIES> devices_;
  char password_[LOBBY_PASSWORD_BYTES] = {};
  // Starts with all 32 bits set. setSiteRights replaces the whole mask and does not merge bits
  // into it.
  uint32_t siteRights_ = 0xFFFFFFFFu;
};

}  // namespace lby
