/*
 * Serves the toolkit's fixed look: palette colours by style id, tag colours by index, icon glyphs
 * by enum value, and the long press time. The tables are constant and indexed directly, so an
 * entry's position is its id and must not shift. Each lookup checks its index first, and a bad one
 * is fatal, with no fallback value.
 */
#include "ui/core/style/ui_style.h"

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/style/e_icon.h"

namespace {

// The style field repeats the entry's own index, which lets UIStyle::color notice a row that was
// inserted or moved out of order.
struct PaletteEntry {
  int32_t style;
  UIColor color;
};

// Maps bytes to the range 0 to 1 with full alpha: 0x77 is 119, which gives about 0.467.
constexpr UIColor rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

// Entry i has id i; screens pick ids by role, so equal colours stay separate entries. The accent
// blue is dark enough for white text on it and for it as text on white (4.5:1 both ways); the band
// below an accent bar (34) takes the palette's light texts at 4.5:1 too.
constexpr PaletteEntry PALETTE[UIStyle::PALETTE_SIZE] = {
    {0, rgb(0xAF, 0xB7, 0xBA)},
    {1, rgb(0x00, 0x77, 0xB6)},
    {2, rgb(0x78, 0x7D, 0x80)},
    {3, rgb(0x11, 0x2D, 0x44)},
    {4, rgb(0xF9, 0xF9, 0xF9)},
    {5, rgb(0x00, 0x77, 0xB6)},
    {6, rgb(0xFF, 0xFF, 0xFF)},
    {7, rgb(0x00, 0x77, 0xB6)},
    {8, rgb(0x04, 0x5D, 0x8C)},
    {9, rgb(0x00, 0x93, 0xE3)},
    {10, rgb(0x00, 0x77, 0xB6)},
    {11, rgb(0x04, 0x5D, 0x8C)},
    {12, rgb(0x00, 0x93, 0xE3)},
    {13, rgb(0xFF, 0x43, 0x43)},
    {14, rgb(0xB5, 0x23, 0x23)},
    {15, rgb(0xFF, 0x7A, 0x7A)},
    {16, rgb(0xEE, 0xF2, 0xF3)},
    {17, rgb(0xE1, 0xE5, 0xE6)},
    {18, rgb(0x45, 0x48, 0x4D)},
    {19, rgb(0x6B, 0x6F, 0x74)},
    {20, rgb(0xF2, 0xF2, 0xF2)},
    {21, rgb(0x39, 0xC0, 0xFF)},
    {22, rgb(0x00, 0x77, 0xB6)},
    {23, rgb(0xFF, 0x43, 0x43)},
    {24, rgb(0xFF, 0xE4, 0x00)},
    {25, rgb(0x27, 0xA7, 0x30)},
    {26, rgb(0x89, 0x8B, 0x8E)},
    {27, rgb(0xF2, 0xF1, 0xF2)},
    {28, rgb(0x60, 0x64, 0x6A)},
    {29, rgb(0x30, 0x96, 0xEA)},
    {30, rgb(0xFC, 0x43, 0x48)},
    {31, rgb(0x11, 0x2D, 0x44)},
    {32, rgb(0x00, 0x77, 0xB6)},
    {33, rgb(0x00, 0xA2, 0xFA)},
    {34, rgb(0x00, 0x68, 0xA0)},
    {35, rgb(0xFF, 0xFF, 0xFF)},
    {36, rgb(0x4D, 0x4D, 0x4D)},
    {37, rgb(0xF9, 0xF9, 0xF9)},
    {38, rgb(0x8D, 0x8D, 0x8D)},
    {39, rgb(0x45, 0x48, 0x4D)},
    {40, rgb(0x70, 0x73, 0x76)},
};

// Entry 0 is white with zero alpha, so index 0 is valid yet paints nothing; the others are opaque.
constexpr UIColor TAG_COLORS[UIStyle::TAG_COLOR_COUNT] = {
    {1.0f, 1.0f, 1.0f, 0.0f}, rgb(0x1A, 0xBC, 0x9C), rgb(0x34, 0x98, 0xDB), rgb(0x9B, 0x59, 0xB6),
    rgb(0xF1, 0xC4, 0x0F),   rgb(0xE6, 0x7E, 0x22), rgb(0xE7, 0x4C, 0x3C),
};

// Indexed by EIcon, so the order must follow the enum. The code points lie in Unicode's private
// use area and show as icons only in a font that defines them. Entries may share a glyph, as 12
// and 13 do. Too many strings fail to compile, but too few would leave null pointers at the end,
// so add a glyph together with each enumerator.
const char16_t* const ICON_GLYPHS[ICON_Last + 1] = {
    u"\uE212", u"\uE213", u"\uE214", u"\uE215", u"\uE203", u"\uE204", u"\uE207", u"\uE208",
    u"\uE21B", u"\uE209", u"\uE20A", u"\uE205", u"\uE424", u"\uE424", u"\uE216", u"\uE423",
    u"\uE425", u"\uE42C", u"\uE47C", u"\uE404", u"\uE437", u"\uE438", u"\uE403", u"\uE412",
    u"\uE428", u"\uE00F", u"\uE010", u"\uE217", u"\uE218", u"\uE219", u"\uE267", u"\uE21A",
    u"\uE013", u"\uE435", u"\uF20A", u"\uF25A", u"\uF2AA", u"\uF202", u"\uF252", u"\uF2A2",
    u"\uF204", u"\uE413", u"\uE463", u"\uE44F", u"\uE200", u"\uE201", u"\uE41E", u"\uE407",
    u"\uE41A", u"\uE419", u"\uE42F", u"\uE430", u"\uE410", u"\uE210", u"\uE211", u"\uE221",
    u"\uE40D", u"\uF201", u"\uF20D", u"\uF20E", u"\uF20F", u"\uE422", u"\uE432", u"\uF009",
    u"\uE014", u"\uE00C", u"\uE00B", u"\uE009", u"\uE008", u"\uE00D", u"\uE00E", u"\uE426",
    u"\uE20D", u"\uE20C", u"\uE20E", u"\uE20F", u"\uE411", u"\uE011", u"\uE427", u"\uE429",
    u"\uE42A", u"\uE406", u"\uE42E", u"\uE42D", u"\uE41F", u"\uE433", u"\uE439", u"\uE43A",
    u"\uE3FD", u"\uE3FB", u"\uE3FC", u"\uE3FE", u"\uE3F9", u"\uE3FA", u"\uE405", u"\uE220",
    u"\uE452", u"\uE453", u"\uE454", u"\uE455", u"\uE456", u"\uF00A", u"\uF00B", u"\uF00C",
    u"\uF00D", u"\uE458", u"\uE45A", u"\uE45B", u"\uE45C",
};

}  // namespace

UIColor* UIStyle::color(UIColor* out, int32_t style) {
  FATAL_ASSERT(style >= 0 && style < PALETTE_SIZE);
  const PaletteEntry& entry = PALETTE[style];
  // The range check above has to come first, since this one already reads the entry.
  FATAL_ASSERT_MSG(entry.style == style, "Component index does not match array index!!! Check order");
  *out = entry.color;
  // Returns the caller's own pointer, so the call can be used directly as an argument.
  return out;
}

// Replaces the palette's alpha and doesn't multiply it, so 0.3 gives exactly 0.3.
UIColor* UIStyle::colorWithAlpha(UIColor* out, int32_t style, float alpha) {
  color(out, style);
  out->a = alpha;
  return out;
}

// The pointer refers to the static table: it stays valid for the whole run and must not be freed.
const UIColor* UIStyle::tagColor(uint32_t index) {
  FATAL_ASSERT(index < TAG_COLOR_COUNT);
  return &TAG_COLORS[index];
}

// Half a second in counter ticks, so it compares directly with differences between counter
// readings, not with milliseconds.
uint64_t UIStyle::longPressDuration() { return sys::msToCounter(500); }

// ICON_Last itself is a valid icon, hence the inclusive check and the extra slot in the table. The
// string is static and not the caller's to free.
const char16_t* iconGlyph(EIcon icon) {
  FATAL_ASSERT(icon <= ICON_Last);
  return ICON_GLYPHS[icon];
}
