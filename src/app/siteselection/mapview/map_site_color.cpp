#include "app/siteselection/mapview/map_site_color.h"

#include "foundation/utils/spooky_hash.h"
#include "ui/core/style/ui_style.h"
#include "video/lobby/lobby_info.h"

namespace app {

int64_t siteColorIndex(const lby::LobbyInfo& info) {
  const int64_t count = UIStyle::tagColorCount();
  if (info.colorIndex == -1) {
    const uint32_t hash = utils::spookyHash32(info.siteId.bytes, sizeof(info.siteId.bytes), 0);
    return 1 + static_cast<int64_t>(hash % (count - 1));
  }
  // The index comes from site files: any other value wraps into the tag colours instead of
  // indexing past them.
  return ((info.colorIndex % count) + count) % count;
}

}  // namespace app
