#include "app/session/session_root_view_controller.h"

#include <cstring>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/platform/app_services.h"
#include "app/session/site_map_center.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

SessionRootViewController::SessionRootViewController(AppServices* services) : services_(services) {}

SessionRootViewController::~SessionRootViewController() { closeSite(); }

void SessionRootViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  UIViewController::viewWillAppear(other, data);
  auto* next = dynamic_cast<LobbyTransitionData*>(data);
  if (!next) return;
  if (next->lobby != lobby_) closeSite();
  transition_ = *next;
  lobby_ = next->lobby;
  shownDevice_ = nullptr;
  if (lobby_) setTitle(lobby_->getInfo().label);
}

void SessionRootViewController::viewDidAppear() {
  UIViewController::viewDidAppear();
  if (CertificateManager* certificates = getAppContext()->certificateManager) certificates->showPending(true);
}

void SessionRootViewController::viewWillDisappear(UIViewController* other) {
  if (CertificateManager* certificates = getAppContext()->certificateManager) certificates->showPending(false);
  UIViewController::viewWillDisappear(other);
}

void SessionRootViewController::viewDidDisappear() {
  UIViewController::viewDidDisappear();
  closeSite();
}

bool SessionRootViewController::showDeviceFromUri(const UriDeviceRef& device) {
  if (!lobby_) return false;
  const uint32_t line = device.line < 0 ? 0 : static_cast<uint32_t>(device.line);
  lby::LobbyDeviceEntry* entry = lobby_->findDevice(lby::DeviceKey(device.mac, line).id);
  // A URI naming the site's own host (a recorder) picks the camera by its line.
  if (!entry && device.line >= 0 && std::memcmp(lobby_->getInfo().remoteAccess.mac, device.mac, 6) == 0) {
    entry = lobby_->findDeviceByLine(line);
  }
  if (!entry) entry = lobby_->findDeviceByMac(device.mac, line);
  if (!entry) return false;
  shownDevice_ = entry;
  return true;
}

void SessionRootViewController::closeSite() {
  if (!lobby_) return;
  double latitude = 0.0, longitude = 0.0;
  if (services_->deviceManager && siteMapCenter(*lobby_, *services_->deviceManager, &latitude, &longitude)) {
    services_->lobbyManager->setLobbyLocation(lobby_->getInfo().siteId, latitude, longitude);
  }
  services_->lobbyManager->destroyLobby(lobby_);
  lobby_ = nullptr;
  shownDevice_ = nullptr;
  transition_ = LobbyTransitionData();
}

}  // namespace app
