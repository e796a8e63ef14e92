#pragma once

namespace io {
class IOManager;
}
namespace lby {
class LobbyManager;
}

// The per-site data kept in the application-data folder, one "<site UUID>.data" folder per site.
class LobbyUserData {
 public:
  // Deletes the site folders of the application-data folder whose site the lobby manager does not
  // know. Only directories named exactly "<36-character UUID>.data" go; a symbolic link is never
  // followed nor removed.
  static void removeOrphanedSiteFolders(io::IOManager* ioManager, lby::LobbyManager* lobbyManager);
};
