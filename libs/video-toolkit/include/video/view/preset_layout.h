#pragma once

#include <cstdint>

namespace video {

class ViewLayout;
struct DewarpLensState;

// Fills out with the preset layout of a DewarpViewMode and stores mountType; flags are 0 except
// for the calibration preset. A mode past the last gives no entries. False when the heap cannot
// give the room.
bool buildPresetLayout(ViewLayout* out, uint32_t mode, uint8_t mountType);

// Whether a preset suits the lens: the panoramas need the whole image circle inside the picture
// height on a ceiling or floor mount, the corridor mode a cropped circle.
bool isDewarpModeAvailable(uint32_t mode, const DewarpLensState& lensState);

}  // namespace video
