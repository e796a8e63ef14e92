#pragma once

#include <cstdint>

#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "app/lobby/lobby_user_data.h"
#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/ui_map_camera_layer.h"

namespace lby {
class Lobby;
class LobbyManager;
}  // namespace lby

namespace app {

struct AppServices;

// The per-site data that the screens of the open site share: the site's user data, the open
// site, its favorites and device tree, the tracked objects, the sidebar map's camera layer and the
// camera pins. Held by value by the session root for the whole run and refilled on every visit;
// lent by address to the sidebar, the workspace and the map panes. The members are made in the
// order of their declaration (the camera layer before the pin model it points to, the storage
// before the model) and destroyed in reverse. Main thread only.
class SiteSessionData {
 public:
  static constexpr float kSidebarPinRadius = 12.0f;

  // The services are not owned and outlive the data.
  explicit SiteSessionData(AppServices* services);
  ~SiteSessionData();
  SiteSessionData(const SiteSessionData&) = delete;
  SiteSessionData& operator=(const SiteSessionData&) = delete;

  LobbyUserData& userData() { return userData_; }
  FavoriteManager* favoriteManager() { return &favorites_; }
  lby::Lobby* lobby() const { return lobby_; }
  void setLobby(lby::Lobby* lobby) { lobby_ = lobby; }
  lby::LobbyManager* lobbyManager() const { return lobbyManager_; }
  TreeDataModel* treeDataModel() { return &treeDataModel_; }
  SessionMapDataLayer* mapDataLayer() { return &mapDataLayer_; }
  UIMapCameraLayer* cameraLayer() { return &cameraLayer_; }
  CameraPinStorage* pinStorage() { return &pinStorage_; }
  CameraPinModel* cameraPinModel() { return &cameraPinModel_; }
  bool offerEditHint() const { return offerEditHint_ != 0; }
  void setOfferEditHint(bool offer) { offerEditHint_ = offer ? 1 : 0; }

 private:
  LobbyUserData userData_;
  lby::Lobby* lobby_ = nullptr;
  lby::LobbyManager* lobbyManager_;
  FavoriteManager favorites_;
  TreeDataModel treeDataModel_;
  SessionMapDataLayer mapDataLayer_;
  UIMapCameraLayer cameraLayer_;
  CameraPinStorage pinStorage_;
  CameraPinModel cameraPinModel_;
  uint8_t offerEditHint_ = 0;
};

}  // namespace app
