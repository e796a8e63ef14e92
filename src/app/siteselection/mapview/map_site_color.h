#pragma once

#include <cstdint>

namespace lby {
class LobbyInfo;
}

namespace app {

// The tag colour (0 to 6) a site's pin and list icon are drawn in: the site's own colour index,
// or, without one (-1), one of tag colours 1 to 6 picked by the site's id.
int64_t siteColorIndex(const lby::LobbyInfo& info);

}  // namespace app
