#pragma once

#include <cstdint>

#include "app/siteselection/site_selection_transition_data.h"
#include "ui/core/any_data.h"

namespace lby {
class Lobby;
}

namespace app {

// The opened site, handed from the logon dialog to the session.
class LobbyTransitionData : public AnyData {
 public:
  lby::Lobby* lobby = nullptr;  // owned by the lobby manager
  uint32_t zone = 0;            // 1 local network, 2 internet
  uint8_t isNewSite = 0;        // 1 when the site was not a stored one
  UriDeviceRef device{};
};

}  // namespace app
