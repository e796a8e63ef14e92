#pragma once

#include <cstdint>

namespace json {
struct Node;
}

namespace map {

constexpr uint32_t MAX_TILE_LOGOS = 10;
constexpr uint32_t TILE_LOGO_BYTES = 65536;

// The map provider's attribution as the tile cache file stores it (724 bytes, little-endian).
// Colours are r << 24 | g << 16 | b << 8 | a.
#pragma pack(push, 1)
struct TileAttributionRecord {
  char16_t text[65];
  int32_t fontSize;
  int32_t insetX;
  int32_t insetY;
  uint32_t foregroundColor;
  uint32_t numLogoSizes;
  uint32_t numLogoColors;
  uint32_t logoSizes[MAX_TILE_LOGOS];
  char link[256];
  char testUrl[256];
  uint8_t anchor;
  uint8_t type;  // 1: the attribution has logos
  int32_t provider;
  int32_t offsetX;
  int32_t offsetY;
  uint32_t backgroundColor;
};
#pragma pack(pop)
static_assert(sizeof(TileAttributionRecord) == 724);

// Logo k = colour c × number of sizes + size index s; its id is size << 16 | c.
struct TileLogo {
  const uint8_t* bytes;
  uint64_t byteCount;
  uint32_t logoId;
};

// The record, its logo table and the logo buffers (MAX_TILE_LOGOS × TILE_LOGO_BYTES, owned by
// whoever fills the table; entry k points at buffer k).
struct TileAttribution {
  TileAttributionRecord record;
  TileLogo logos[MAX_TILE_LOGOS];
};

// Fills the record and the logos (decoded into buffers, MAX_TILE_LOGOS × TILE_LOGO_BYTES) from the
// "attribution" member of the provider information. False at the first missing or mistyped
// member, a text or URL that does not fit, more than MAX_TILE_LOGOS logos or a logo that does not
// decode into its buffer. Sizes past the tenth are left out and counted in droppedSizes.
bool parseTileAttribution(const json::Node* root, TileAttribution* out, uint8_t* buffers,
                          uint32_t* droppedSizes);

}  // namespace map
