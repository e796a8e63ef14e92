/*
 * Serves the lobby manager interface from two plain vectors that the scene fills directly. Lookups
 * by index or site ID read those vectors, while the calls that would open, create or change
 * something leave them untouched and return a fixed code, null or nothing. Lookups hand out
 * pointers and references into the vectors, so a scene should finish filling them before anything
 * reads.
 */
#pragma once

#include <vector>

#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

// A scene's sites and cloud accounts, in memory; everything that would change them answers
// "refused". The scene fills the lists before a screen reads them.
class GalleryLobbyManager : public lby::LobbyManager {
 public:
  // Growing this vector can move its elements, which would leave earlier results of getLobbyInfo()
  // and findLobbyInfo() dangling.
  std::vector<lby::LobbyInfo> sites;
  std::vector<lby::LobbyAccount> accounts;

  void setRemoteSiteCheck(bool) override {}
  // Reports success but keeps no listener, so changes to the lists are not announced to anyone.
  bool addListener(lby::LobbyListener, void*) override { return true; }
  void removeListener(lby::LobbyListener, void*) override {}
  lby::LobbyAccount* addAccount(uint32_t, const char*, const char*, const char*) override { return nullptr; }
  void removeAccount(lby::LobbyAccount*) override {}
  void* findAccountData(uint32_t, const char*, const char*) override { return nullptr; }
  // Null even for an account in the list; getAccount() is the way to reach those.
  lby::LobbyAccount* getLobbyAccount(const sys::UUID&) override { return nullptr; }
  int getAccountCount() const override { return static_cast<int>(accounts.size()); }
  // With two accounts, 0 and 1 give an entry, while -1 and 2 give null.
  lby::LobbyAccount* getAccount(int index) override {
    return index >= 0 && index < getAccountCount() ? &accounts[static_cast<size_t>(index)] : nullptr;
  }
  int getLobbyCount() const override { return static_cast<int>(sites.size()); }
  bool isLobbyAvailable(const sys::UUID& siteId) override { return findLobbyInfo(siteId) != nullptr; }
  // The index must lie between 0 and getLobbyCount() - 1; a reference cannot express "no such
  // site".
  const lby::LobbyInfo& getLobbyInfo(int index) override { return sites[static_cast<size_t>(index)]; }
  // Compares site by site, so of two entries with the same ID the first wins. An unknown ID gives
  // null, which isLobbyAvailable() turns into false.
  const lby::LobbyInfo* findLobbyInfo(const sys::UUID& siteId) override {
    for (const lby::LobbyInfo& site : sites) {
      if (site.siteId == siteId) return &site;
    }
    return nullptr;
  }
  const char* getLobbyFilePath(const sys::UUID&) override { return nullptr; }
  int setLobbyDeviceCount(const sys::UUID&, int) override { return 1; }
  int createLobby(const char16_t*, const char*) override { return 1; }
  int openRemoteSite(const char*, const char*, const char*, uint32_t) override { return 1; }
  void cancelRemoteLogins() override {}
  int importLobbyFile(const void*, uint64_t, bool) override { return 1; }
  // The ID is not looked up: the answer is the same whether or not the site is in the list.
  int openLobby(const sys::UUID&, const char*, const char*) override { return 3; }
  int convertToLocalLobby(lby::Lobby*, int, const char16_t*) override { return 1; }
  void saveLobby(lby::Lobby*) override {}
  // No lobby is ever handed out, so saveLobby() and destroyLobby() have nothing from here to
  // handle.
  lby::Lobby* allocLobby(bool, const char*) override { return nullptr; }
  void destroyLobby(lby::Lobby*) override {}
  int deleteLobby(const sys::UUID&) override { return 3; }
  int renameLobby(const sys::UUID&, const char16_t*) override { return 3; }
  int changeLobbyPassword(const sys::UUID&, const char*, const char*) override { return 3; }
  int setLobbyThumbnail(const sys::UUID&, const void*, uint32_t, uint32_t) override { return 3; }
  int setLobbyLocation(const sys::UUID&, double, double) override { return 3; }
  int setLobbyUrl(const sys::UUID&, const net::NetAddress&, bool) override { return 3; }
  int setLobbyFlags(const sys::UUID&, uint32_t) override { return 3; }
  int setLobbyColorIndex(const sys::UUID&, int32_t) override { return 3; }
  void detectZone(lby::Lobby*) override {}
  void refreshCloudAccounts() override {}
  void postEvent(const lby::LobbyEvent&) override {}
};
