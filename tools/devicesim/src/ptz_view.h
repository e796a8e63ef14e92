#pragma once

#include "devicesim/simulator.h"
#include "test_pattern.h"

namespace devicesim {

// Shows the test pattern as a camera's PTZ head sees it: the part above the colour bars moves
// sideways with the pan (a whole turn is the picture's width), up and down with the tilt, and is
// magnified about its centre by the zoom (x 100). The bars stay, so a picture still shows its
// profile. The head's rest position (pan 0, tilt 0 degrees, zoom 1) leaves the picture as drawn.
void applyPtzView(const PicturePlanes& picture, const PtzPosition& view);

bool isPtzRest(const PtzPosition& view);

}  // namespace devicesim
