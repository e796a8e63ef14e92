#pragma once

#include <cstdint>
#include <vector>

#include "devicesim/picture_planes.h"

namespace devicesim {

// The fisheye camera's lens: equidistant, mounted on the ceiling looking down, its image circle
// centred with a radius of half the picture height (it touches the top and bottom edges).
constexpr double FISHEYE_CIRCLE_RADIUS = 0.5;  // of the picture height
constexpr uint32_t FISHEYE_LENS_POINTS = 8;    // angle/radius points the pictures carry
constexpr uint32_t FISHEYE_SECTORS = 8;        // around the axis, numbered 1 to 8 clockwise from +x
constexpr uint32_t FISHEYE_RINGS = 3;          // from the axis to the horizon

// The room as the fisheye sees it: sectors of 45 degrees around the axis and rings of 30 degrees
// from it, each with its own colour, grid lines every 15 degrees, and the sector's number drawn
// upright (as a dewarped view looking at it shows it) in the middle ring; black outside the
// circle. The moving bar of the flat pattern sweeps round the outer ring.
void drawFisheyePattern(const PicturePlanes& picture, uint32_t index, uint32_t count);

// Sector (1 to 8) and ring (0 to 2) that the direction (azimuth, angle from the axis) lies in.
uint32_t fisheyeSectorAt(double azimuth);
uint32_t fisheyeRingAt(double angle);

// Metadata items (tag, length, payload) a fisheye picture carries beside its time: the lens
// (angle/radius points in units of the picture diagonal, the circle's centre) and the mounting
// angles (pan 0, tilt 90 degrees: looking straight down, roll 0).
std::vector<uint8_t> fisheyeMetadataItems(int width, int height);

}  // namespace devicesim
