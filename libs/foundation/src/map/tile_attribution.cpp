/*
 * Fills a TileAttribution from the "attribution" object of a parsed JSON tree, and for type 1 also
 * decodes its base64 logos. Parsing runs field by field through small typed helpers and stops at
 * the first one that is missing or has the wrong type, so after a false return the record may be
 * partly filled. Decoded logos stay in the caller's buffers and the result only points into them,
 * so the buffers must live as long as the result is used.
 */
#include "foundation/map/tile_attribution.h"

#include <cstdio>
#include <cstring>

#include "foundation/json/json.h"
#include "foundation/utils/base64.h"

namespace map {

namespace {

// Leaves out untouched on failure; a number the parser stored under another type counts as
// missing.
bool integer(const json::Node* object, const char* name, int64_t* out) {
  const json::Node* node = json::findChild(object, name, json::JT_Integer);
  if (!node) return false;
  *out = node->value.integer;
  return true;
}

// The record is packed: its fields are written by value, never through a pointer.
template <typename Field>
bool int32Member(const json::Node* object, const char* name, Field&& store) {
  int64_t value;
  if (!integer(object, name, &value)) return false;
  store(int32_t(value));
  return true;
}

// All four channels are required and packed with red on top: r 0x11, g 0x22, b 0x33, a 0x44 give
// 0x11223344. Only the low 8 bits of a channel count.
bool color(const json::Node* object, const char* name, uint32_t* out) {  // out: a local
  const json::Node* node = json::findChild(object, name, json::JT_Object);
  int64_t r, g, b, a;
  if (!node || !integer(node, "r", &r) || !integer(node, "g", &g) || !integer(node, "b", &b) ||
      !integer(node, "a", &a)) {
    return false;
  }
  *out = uint32_t(r & 0xFF) << 24 | uint32_t(g & 0xFF) << 16 | uint32_t(b & 0xFF) << 8 | uint32_t(a & 0xFF);
  return true;
}

// A URL that would not fit is refused rather than cut.
bool copyText(const json::Node* object, const char* name, char* out, size_t capacity) {
  const json::Node* node = json::findChild(object, name, json::JT_String);
  if (!node) return false;
  size_t length = std::strlen(node->value.string);
  // Equality is refused too, as the terminator needs a byte.
  if (length >= capacity) return false;
  std::memcpy(out, node->value.string, length + 1);
  return true;
}

// Collects the list of sizes first, then decodes one image per colour and size. Expects the two
// logo counts to be in the record already.
bool parseLogos(const json::Node* attribution, TileAttribution* out, uint8_t* buffers,
                uint32_t* droppedSizes) {
  TileAttributionRecord& r = out->record;
  const json::Node* logo = json::findChild(attribution, "logo", json::JT_Object);
  // Multiplied in 64 bits so the product cannot wrap. This bound keeps the index k below inside
  // both logos and buffers.
  uint64_t logoCount = uint64_t(r.numLogoSizes) * r.numLogoColors;
  if (logoCount > MAX_TILE_LOGOS) return false;
  const json::Node* sizes = json::findChild(logo, "sizes", json::JT_Array);
  if (!sizes) return false;
  uint32_t found = 0;
  for (const json::Node* n = sizes->firstChild; n; n = n->nextSibling) {
    // Zeros and non-integers are skipped without failing, so they do not use up a slot.
    if (n->type != json::JT_Integer || n->value.integer == 0) continue;
    if (found == MAX_TILE_LOGOS) {
      // Only ever incremented, so the caller sets the starting value.
      ++*droppedSizes;
      continue;
    }
    r.logoSizes[found++] = uint32_t(n->value.integer);
  }
  // Surplus sizes are harmless, since only the first numLogoSizes are decoded; too few would leave
  // zero sizes to look up.
  if (found < r.numLogoSizes) return false;
  const json::Node* encoded = json::findChild(logo, "logosBase64", json::JT_Object);
  if (!encoded) return false;
  for (uint32_t c = 0; c < r.numLogoColors; ++c) {
    for (uint32_t s = 0; s < r.numLogoSizes; ++s) {
      // The JSON key is the size in the upper 16 bits and the colour index in the lower, written
      // in decimal: size 32 with colour 1 is 32 * 65536 + 1, so "2097153". The longest 32-bit
      // value takes 11 characters, which fits in name.
      uint32_t id = r.logoSizes[s] << 16 | c;
      char name[16];
      std::snprintf(name, sizeof(name), "%d", int32_t(id));
      const json::Node* text = json::findChild(encoded, name, json::JT_String);
      if (!text) return false;
      // Sizes run fastest: with 3 sizes, colour 1 and size index 2 land in slot 5. Buffers must
      // therefore offer TILE_LOGO_BYTES for each of up to MAX_TILE_LOGOS slots.
      uint32_t k = c * r.numLogoSizes + s;
      uint8_t* buffer = buffers + uint64_t(k) * TILE_LOGO_BYTES;
      uint32_t bytes = utils::base64Decode(text->value.string, uint32_t(std::strlen(text->value.string)),
                                           buffer, TILE_LOGO_BYTES);
      // One logo that decodes to nothing fails the whole parse.
      if (bytes == 0) return false;
      out->logos[k] = {buffer, bytes, id};
    }
  }
  return true;
}

}  // namespace

bool parseTileAttribution(const json::Node* root, TileAttribution* out, uint8_t* buffers,
                          uint32_t* droppedSizes) {
  // Later steps write only what they find, so the clearing is what leaves unused logo slots and
  // the rest of a short text at zero.
  std::memset(out, 0, sizeof(*out));
  TileAttributionRecord& r = out->record;
  const json::Node* a = json::findChild(root, "attribution", json::JT_Object);
  if (!a || !int32Member(a, "provider", [&](int32_t v) { r.provider = v; }) || !copyText(a, "testUrl", r.testUrl, sizeof(r.testUrl))) {
    return false;
  }
  int64_t type;
  if (!integer(a, "type", &type)) return false;
  r.type = uint8_t(type);
  // color() writes through a pointer, so the values land in locals before they are stored in the
  // packed record.
  uint32_t foreground = 0, background = 0;
  const json::Node* text = json::findChild(a, "text", json::JT_Object);
  const json::Node* content = json::findChild(text, "content", json::JT_String);
  if (!content || !int32Member(text, "fontSize", [&](int32_t v) { r.fontSize = v; }) || !int32Member(text, "insetX", [&](int32_t v) { r.insetX = v; }) ||
      !int32Member(text, "insetY", [&](int32_t v) { r.insetY = v; }) || !color(text, "foregroundColor", &foreground)) {
    return false;
  }
  r.foregroundColor = foreground;
  // Takes at most 64 bytes, one UTF-16 unit per byte. The step through uint8_t prevents sign
  // extension: 0xA9 becomes 0x00A9, not 0xFFA9.
  for (uint32_t i = 0; i < 64 && content->value.string[i]; ++i) {
    r.text[i] = char16_t(uint8_t(content->value.string[i]));
  }
  const json::Node* logo = json::findChild(a, "logo", json::JT_Object);
  // Checked as 64-bit values before narrowing, so a negative or huge count cannot turn into a
  // plausible one. The logo object and its counts are required for other types too.
  int64_t numSizes, numColors;
  if (!logo || !integer(logo, "numSizes", &numSizes) || !integer(logo, "numColors", &numColors) ||
      numSizes < 0 || numColors < 0 || numSizes > MAX_TILE_LOGOS || numColors > MAX_TILE_LOGOS) {
    return false;
  }
  r.numLogoSizes = uint32_t(numSizes);
  r.numLogoColors = uint32_t(numColors);
  // Has to come after the counts are stored, because parseLogos reads them from the record.
  if (r.type == 1 && !parseLogos(a, out, buffers, droppedSizes)) return false;
  const json::Node* position = json::findChild(a, "position", json::JT_Object);
  int64_t anchor;
  if (!copyText(a, "link", r.link, sizeof(r.link)) || !position || !integer(position, "anchor", &anchor) ||
      !int32Member(position, "offsetX", [&](int32_t v) { r.offsetX = v; }) || !int32Member(position, "offsetY", [&](int32_t v) { r.offsetY = v; }) ||
      !color(a, "backgroundColor", &background)) {
    return false;
  }
  r.anchor = uint8_t(anchor);
  r.backgroundColor = background;
  return true;
}

}  // namespace map
