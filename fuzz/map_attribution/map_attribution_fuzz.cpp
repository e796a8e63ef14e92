// Hands the map view arbitrary attribution records, as the tile proxy's replies fill them: any
// type, text, sizes, colours, keys, logo bytes and anchors. Nothing of it may reach a fatal path.
//
// Input: the 724-byte record, then up to ten logos of {u32 id, u16 length, bytes}.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/map/tile_attribution.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/utils/heap.h"
#include "kit/offline_tile_provider.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/mapview_rhi.h"

namespace {

// The kit's offline tile provider.
struct Services {
  Services() {
    setGraphicsContext(&graphics);
  }
  uitest::OfflineTileProvider tiles{"fuzzclient00001"};
  map::TileDataProvider* provider = tiles.provider;
  UIGraphicsContextImpl graphics{nullptr, nullptr};
};

Services& services() {
  static Services* s = new Services();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  map::TileAttribution attribution{};
  if (size < sizeof(attribution.record)) return 0;
  std::memcpy(&attribution.record, data, sizeof(attribution.record));
  size_t at = sizeof(attribution.record);
  std::vector<std::vector<uint8_t>> logos;
  logos.reserve(map::MAX_TILE_LOGOS);
  for (uint32_t i = 0; i < map::MAX_TILE_LOGOS && at + 6 <= size; ++i) {
    uint32_t id;
    uint16_t length;
    std::memcpy(&id, data + at, 4);
    std::memcpy(&length, data + at + 4, 2);
    at += 6;
    const size_t take = std::min<size_t>(length, size - at);
    logos.emplace_back(data + at, data + at + take);
    at += take;
    attribution.logos[i] = {logos.back().empty() ? nullptr : logos.back().data(), logos.back().size(), id};
  }
  Services& s = services();
  UIMapView view(nullptr, s.provider, UIPoint{0, 0}, UISize{640, 480});
  view.updateAttribution(&attribution, false);
  view.updateAttribution(&attribution, true);
  for (uint32_t state : {0u, 2u, 503u, 1u, 403u}) view.setMapServerState(state, &attribution);
  return 0;
}
