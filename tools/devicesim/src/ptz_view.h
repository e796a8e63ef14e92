#pragma once

#include <cstdint>
#include <vector>

#include "devicesim/simulator.h"
#include "test_pattern.h"

namespace devicesim {

// Shows the test pattern as a camera's PTZ head sees it: the part above the colour bars moves
// sideways with the pan (a whole turn is the picture's width), up and down with the tilt, and is
// magnified about its centre by the zoom (x 100). The bars stay, so a picture still shows its
// profile. The head's rest position (pan 0, tilt 0 degrees, zoom 1) leaves the picture as drawn.
void applyPtzView(const PicturePlanes& picture, const PtzPosition& view);

bool isPtzRest(const PtzPosition& view);

// The picture metadata items of a PTZ camera at that view: the sensor item (128: zoom base 100, a
// horizontal field of view of about 60 degrees at zoom 1, the zoom) and the orientation item (129:
// pan and tilt, each the way the client reads them back into the angles it sends).
std::vector<uint8_t> ptzMetadataItems(const PtzPosition& view);

}  // namespace devicesim
