#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace app {

// The payload of a site dragged from the site list onto the map, carried as
// AnyDataWrapper<MapSiteInfo>: the site's lobby index and its id.
struct MapSiteInfo {
  uint64_t lobbyIndex;
  sys::UUID siteId;
};

}  // namespace app
