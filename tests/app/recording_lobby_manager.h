/*
 * Stands in front of a real lobby manager in tests and notes selected calls on their way through.
 * The six logging overrides copy their arguments into a Call, append it to calls, and only then
 * forward, returning the inner result unchanged; so a call that the inner manager rejects is
 * logged as well, without its result. The other overrides forward without a record. Tests read the
 * log raw through calls, or filtered through writes and names.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/net/net_address.h"
#include "video/lobby/lobby_manager.h"

// A lobby manager in front of a real one: every call goes through to it, and the calls that
// change a stored site are logged with their arguments first. Main thread; owned by the test.
class RecordingLobbyManager : public lby::LobbyManager {
 public:
  // One record serves every kind of logged call, and fields a kind does not use keep their
  // defaults. The logging methods build it as {name, siteId}, so these two must stay the first
  // members, in this order.
  struct Call {
    std::string name;  // "rename", "color", "thumbnail", "url", "flags" or "password"
    sys::UUID siteId;
    std::u16string text;     // rename: the name
    // 64 bits wide so that unsigned 32-bit flags and formats and a signed, possibly negative
    // colour index all fit unchanged.
    int64_t value = 0;       // color: the index; flags: the flags; thumbnail: the format
    std::vector<uint8_t> bytes;  // thumbnail: the picture
    // Separates a null pointer from an empty picture, since bytes is empty for both.
    bool null = false;       // thumbnail: no bytes given
    net::NetAddress address{};  // url
    bool clearLocal = false;    // url
    std::string oldPassword;    // password
    std::string newPassword;
    // Set for a null new password, which newPassword alone would show as an empty string.
    bool newNull = false;
  };

  // The inner manager is neither owned nor checked for null, and it has to outlive this object.
  explicit RecordingLobbyManager(lby::LobbyManager* inner) : inner_(inner) {}

  std::vector<Call> calls;
  // The calls that change a site; a password "changed" to itself only tries it.
  std::vector<Call> writes() const {
    // With old and new both "a" a password call is dropped; "a" to "b" is kept. newNull is tested
    // before the strings, so a null new password counts as a write even when the old one is empty
    // and the two compare equal.
    std::vector<Call> out;
    for (const Call& call : calls) {
      if (call.name != "password" || call.newNull || call.newPassword != call.oldPassword) out.push_back(call);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& call : writes()) out.push_back(call.name);
    return out;
  }

  // The name is copied into a string before forwarding, so it must not be null.
  int renameLobby(const sys::UUID& siteId, const char16_t* name) override {
    Call call{"rename", siteId};
    call.text = name;
    calls.push_back(call);
    return inner_->renameLobby(siteId, name);
  }
  // Both pointers may be null as far as the log goes: it gets empty strings, while the inner
  // manager receives the pointers as given.
  int changeLobbyPassword(const sys::UUID& siteId, const char* oldPassword, const char* newPassword) override {
    Call call{"password", siteId};
    call.oldPassword = oldPassword ? oldPassword : "";
    call.newPassword = newPassword ? newPassword : "";
    call.newNull = newPassword == nullptr;
    calls.push_back(call);
    return inner_->changeLobbyPassword(siteId, oldPassword, newPassword);
  }
  // The picture's bytes are copied, so the log stays valid after the caller frees its buffer. With
  // null bytes the size is not recorded.
  int setLobbyThumbnail(const sys::UUID& siteId, const void* bytes, uint32_t size, uint32_t format) override {
    Call call{"thumbnail", siteId};
    call.value = format;
    call.null = bytes == nullptr;
    if (bytes) call.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    calls.push_back(call);
    return inner_->setLobbyThumbnail(siteId, bytes, size, format);
  }
  int setLobbyUrl(const sys::UUID& siteId, const net::NetAddress& address, bool clearLocal) override {
    Call call{"url", siteId};
    call.address = address;
    call.clearLocal = clearLocal;
    calls.push_back(call);
    return inner_->setLobbyUrl(siteId, address, clearLocal);
  }
  int setLobbyFlags(const sys::UUID& siteId, uint32_t flags) override {
    Call call{"flags", siteId};
    call.value = flags;
    calls.push_back(call);
    return inner_->setLobbyFlags(siteId, flags);
  }
  int setLobbyColorIndex(const sys::UUID& siteId, int32_t colorIndex) override {
    Call call{"color", siteId};
    call.value = colorIndex;
    calls.push_back(call);
    return inner_->setLobbyColorIndex(siteId, colorIndex);
  }

  void setRemoteSiteCheck(bool check) override { inner_->setRemoteSiteCheck(check); }
  // Listeners register with the inner manager itself, so its events reach them without passing
  // through this object.
  bool addListener(lby::LobbyListener listener, void* context) override {
    return inner_->addListener(listener, context);
  }
  void removeListener(lby::LobbyListener listener, void* context) override {
    inner_->removeListener(listener, context);
  }
  lby::LobbyAccount* addAccount(uint32_t type, const char* user, const char* password,
                                const char* serverUrl) override {
    return inner_->addAccount(type, user, password, serverUrl);
  }
  void removeAccount(lby::LobbyAccount* account) override { inner_->removeAccount(account); }
  void* findAccountData(uint32_t type, const char* user, const char* serverUrl) override {
    return inner_->findAccountData(type, user, serverUrl);
  }
  lby::LobbyAccount* getLobbyAccount(const sys::UUID& siteId) override { return inner_->getLobbyAccount(siteId); }
  int getAccountCount() const override { return inner_->getAccountCount(); }
  lby::LobbyAccount* getAccount(int index) override { return inner_->getAccount(index); }
  int getLobbyCount() const override { return inner_->getLobbyCount(); }
  bool isLobbyAvailable(const sys::UUID& siteId) override { return inner_->isLobbyAvailable(siteId); }
  const lby::LobbyInfo& getLobbyInfo(int index) override { return inner_->getLobbyInfo(index); }
  const lby::LobbyInfo* findLobbyInfo(const sys::UUID& siteId) override { return inner_->findLobbyInfo(siteId); }
  const char* getLobbyFilePath(const sys::UUID& siteId) override { return inner_->getLobbyFilePath(siteId); }
  int setLobbyDeviceCount(const sys::UUID& siteId, int count) override {
    return inner_->setLobbyDeviceCount(siteId, count);
  }
  int createLobby(const char16_t* name, const char* password) override { return inner_->createLobby(name, password); }
  int openRemoteSite(const char* address, const char* user, const char* password, uint32_t typeCode) override {
    return inner_->openRemoteSite(address, user, password, typeCode);
  }
  void cancelRemoteLogins() override { inner_->cancelRemoteLogins(); }
  int importLobbyFile(const void* bytes, uint64_t size, bool overwrite) override {
    return inner_->importLobbyFile(bytes, size, overwrite);
  }
  int openLobby(const sys::UUID& siteId, const char* user, const char* password) override {
    return inner_->openLobby(siteId, user, password);
  }
  int convertToLocalLobby(lby::Lobby* lobby, int deviceIndex, const char16_t* name) override {
    return inner_->convertToLocalLobby(lobby, deviceIndex, name);
  }
  void saveLobby(lby::Lobby* lobby) override { inner_->saveLobby(lobby); }
  lby::Lobby* allocLobby(bool newId, const char* password) override { return inner_->allocLobby(newId, password); }
  void destroyLobby(lby::Lobby* lobby) override { inner_->destroyLobby(lobby); }
  // Deleting a site is forwarded without a record, as are its location and device count; a test
  // cannot find them in calls.
  int deleteLobby(const sys::UUID& siteId) override { return inner_->deleteLobby(siteId); }
  int setLobbyLocation(const sys::UUID& siteId, double latitude, double longitude) override {
    return inner_->setLobbyLocation(siteId, latitude, longitude);
  }
  void detectZone(lby::Lobby* lobby) override { inner_->detectZone(lobby); }
  void refreshCloudAccounts() override { inner_->refreshCloudAccounts(); }
  void postEvent(const lby::LobbyEvent& event) override { inner_->postEvent(event); }

 private:
  lby::LobbyManager* inner_;
};
