/*
 * Fills a view layout from a fixed table of presets and decides which modes suit a lens. The table
 * holds one row per view, so a mode with several views has several rows, which buildPresetLayout
 * copies in table order. isDewarpModeAvailable is a separate check on mounting and image circle;
 * buildPresetLayout doesn't consult it.
 */
#include "video/view/preset_layout.h"

#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/view_layout.h"

namespace video {

namespace {

constexpr float PI_8 = 0.39269909f;
constexpr float PI_4 = 0.78539818f;
// An image circle up to this radius (in picture heights) fits the picture height.
constexpr float FULL_CIRCLE_RADIUS = 0.52f;

struct PresetEntry {
  uint32_t mode;
  ViewLayoutEntry entry;
};

// The four integers are a cell position and its spans: in DVM_Combination the panorama takes
// columns 0 to 3 of row 0, and the two views below take two columns and two rows each.
constexpr ViewLayoutEntry entry(uint16_t kind, uint8_t column, uint8_t row, uint8_t columnSpan,
                                uint8_t rowSpan, float a, float b, float c) {
  return ViewLayoutEntry{kind, 0, {column, row, columnSpan, rowSpan}, {a, b, c, 0}};
}

// The presets' entries, grouped by mode in the order they are appended.
constexpr PresetEntry PRESETS[] = {
    {DVM_Original, entry(DVK_Original, 0, 0, 1, 1, 1, 1, 1)},
    {DVM_Sector1x1, entry(DVK_VirtualPtz, 0, 0, 1, 1, 0, 0.25f, 1)},
    {DVM_Sectors2x2, entry(DVK_VirtualPtz, 0, 0, 1, 1, -0.45f, 0.45f, PI_8)},
    {DVM_Sectors2x2, entry(DVK_VirtualPtz, 1, 0, 1, 1, 0.45f, 0.45f, PI_8)},
    {DVM_Sectors2x2, entry(DVK_VirtualPtz, 0, 1, 1, 1, -0.45f, -0.45f, PI_8)},
    {DVM_Sectors2x2, entry(DVK_VirtualPtz, 1, 1, 1, 1, 0.45f, -0.45f, PI_8)},
    {DVM_Panorama, entry(DVK_Panorama, 0, 0, 1, 1, 0, 1, 1)},
    {DVM_DoublePanorama, entry(DVK_Panorama, 0, 0, 1, 1, 0.25f, 0.5f, 0.5f)},
    {DVM_DoublePanorama, entry(DVK_Panorama, 0, 1, 1, 1, 0.75f, 0.5f, 0.5f)},
    {DVM_Corridor, entry(DVK_Panorama, 0, 0, 1, 1, 0, 1, 1)},
    {DVM_Corridor, entry(DVK_Panorama, 1, 0, 1, 1, 0.5f, 1, 1)},
    {DVM_Combination, entry(DVK_Panorama, 0, 0, 4, 1, 1, 1, 1)},
    {DVM_Combination, entry(DVK_VirtualPtz, 0, 1, 2, 2, -0.45f, 0, PI_4)},
    {DVM_Combination, entry(DVK_VirtualPtz, 2, 1, 2, 2, 0.45f, 0, PI_4)},
    {DVM_Calibration, entry(DVK_Original, 0, 0, 2, 2, 1, 1, 1)},
    {DVM_Calibration, entry(DVK_Panorama, 2, 0, 1, 1, 1, 1, 1)},
    {DVM_Calibration, entry(DVK_VirtualPtz, 2, 1, 1, 1, 1, 1, 1)},
};

}  // namespace

// Replaces whatever out held. A mode without rows in the table gives an empty layout and still
// returns true; false means push_back failed, and out then keeps the entries added so far.
bool buildPresetLayout(ViewLayout* out, uint32_t mode, uint8_t mountType) {
  out->entries.clear();
  out->mountType = mountType;
  out->flags = mode == DVM_Calibration ? ViewLayout::Flag_CalibrationMode : 0;
  for (const PresetEntry& preset : PRESETS) {
    if (preset.mode == mode && !out->entries.push_back(preset.entry)) return false;
  }
  return true;
}

// With a radius of 0.6, a wall mount gets the panorama but neither the double panorama nor the
// corridor, while other mounts get just the corridor of these three. With 0.5, other mounts get
// both panoramas and no corridor.
bool isDewarpModeAvailable(uint32_t mode, const DewarpLensState& lensState) {
  const bool wall = lensState.mountType == DM_Wall;
  const bool fullCircle = lensState.calibration.radius <= FULL_CIRCLE_RADIUS;
  switch (mode) {
    case DVM_Panorama:
      return wall || fullCircle;
    case DVM_DoublePanorama:
      return !wall && fullCircle;
    case DVM_Corridor:
      return !wall && lensState.calibration.radius > FULL_CIRCLE_RADIUS;
    default:
      return true;
  }
}

}  // namespace video
