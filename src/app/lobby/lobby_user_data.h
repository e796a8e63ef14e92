#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "app/favorites/favorite.h"
#include "app/lobby/favorite_list.h"
#include "app/lobby/tree_state.h"
#include "foundation/utils/uuid.h"

namespace io {
class IOManager;
}
namespace lby {
class Lobby;
class LobbyManager;
}

// Whether the sidebar's map panel was collapsed (1, the default) or open (0).
class SidebarMapState {
 public:
  uint8_t collapsed() const { return collapsed_; }
  void setCollapsed(uint8_t collapsed) { collapsed_ = collapsed; }

 private:
  uint8_t collapsed_ = 1;
};

// The camera a remote site is opened with: its line (0xFFFFFFFF: none) and MAC (zero: none).
struct CameraSelection {
  uint32_t line = 0xFFFFFFFF;
  uint8_t mac[6] = {};
};

// What the user arranged inside one site, kept in "user.sitedata" of the site's data folder
// "<UUID>.data" in the application-data folder: favorites, the device tree's state, the last
// session and the sidebar's map state. One object serves every site in turn. Main thread only.
class LobbyUserData {
 public:
  static constexpr const char* FILE_NAME = "user.sitedata";

  // The IO manager is not owned and outlives the object.
  explicit LobbyUserData(io::IOManager* ioManager);

  // Reads the site's file; the sections it holds replace what was there. True when the file was
  // opened and its magic matched. Without a readable file the tree state, the favorites and the
  // last session's panes are emptied (false).
  bool load(const sys::UUID& siteId);
  // Data for a site reached remotely, read from no file: no favorites, no tree state and a 2 x 2
  // last session with the selected camera at the top left (none when it cannot be chosen).
  void loadRemote(lby::Lobby* lobby, const CameraSelection& selection);
  // Writes the whole file atomically; false (the old file whole) on any failure.
  bool save(const sys::UUID& siteId);
  // "<application data>/<UUID>.data"; false and out empty when it does not fit size bytes.
  bool getSiteDataFolder(const sys::UUID& siteId, char* out, uint64_t size) const;

  // The file's bytes for the current content, as save writes them; false when memory is short.
  bool serialize(std::vector<uint8_t>* out) const;
  // Reads file bytes as load does (the 12-byte header first); true when the magic matched.
  bool deserialize(const uint8_t* bytes, uint64_t size);

  FavoriteList& getFavorites() { return favorites_; }
  TreeState& getTreeState() { return treeState_; }
  Favorite& lastSession() { return lastSession_; }
  SidebarMapState& mapState() { return mapState_; }

  // Deletes the site folders of the application-data folder whose site the lobby manager does not
  // know. Only directories named exactly "<36-character UUID>.data" go; a symbolic link is never
  // followed nor removed. Nothing goes while a cloud account's site index is not loaded.
  static void removeOrphanedSiteFolders(io::IOManager* ioManager, lby::LobbyManager* lobbyManager);

 private:
  void resetForMissingFile();

  io::IOManager* ioManager_;
  FavoriteList favorites_;
  TreeState treeState_;
  Favorite lastSession_;
  SidebarMapState mapState_;
};
