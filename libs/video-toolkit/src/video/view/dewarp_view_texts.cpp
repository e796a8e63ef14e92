#include "video/view/dewarp_view_kind.h"
#include "video/view/dewarp_view_mode.h"

namespace video {

uint32_t dewarpMountTextId(uint32_t mount) {
  static constexpr uint32_t TEXTS[] = {513, 510, 511, 509};  // Wall, Ceiling, Floor, Automatic
  return mount < sizeof(TEXTS) / sizeof(TEXTS[0]) ? TEXTS[mount] : 0;
}

uint32_t dewarpViewModeTextId(uint32_t mode) {
  // Original, 1x1 sector, 2x2 sectors, Panorama, Double panorama, Corridor mode, Combination.
  static constexpr uint32_t TEXTS[] = {515, 520, 518, 516, 519, 514, 517};
  return mode < sizeof(TEXTS) / sizeof(TEXTS[0]) ? TEXTS[mode] : 0;
}

}  // namespace video
