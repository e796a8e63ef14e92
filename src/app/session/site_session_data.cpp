#include "app/session/site_session_data.h"

#include "app/platform/app_services.h"

namespace app {

// The camera layer keeps the address of the pin model, which is made after it; the layer only
// uses the model once it is attached to the sidebar's map.
SiteSessionData::SiteSessionData(AppServices* services)
    : userData_(services->ioManager),
      lobbyManager_(services->lobbyManager),
      treeDataModel_(services->deviceManager, services->lobbyManager, services->heap),
      mapDataLayer_(services->deviceManager),
      cameraLayer_(services->heap, &cameraPinModel_, true),
      cameraPinModel_(services->deviceManager, &pinStorage_) {
  cameraLayer_.setPinRadius(kSidebarPinRadius);
}

SiteSessionData::~SiteSessionData() {
  // The sidebar's layer may still be registered when the root goes.
  cameraPinModel_.unregisterLayer(&cameraLayer_);
}

}  // namespace app
