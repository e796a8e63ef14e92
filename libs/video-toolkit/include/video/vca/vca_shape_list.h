#pragma once

#include <cstdint>

namespace video {

// One analysed object of a frame's analytics list; coordinates normalised to 0..1.
struct VcaObject {
  uint32_t id;
  float x0, y0, x1, y1;       // bounding box
  uint32_t firstCoordinate;   // index into VcaShapeList::points counted in floats (2 per point)
  uint32_t pointCount;
  uint8_t classId;            // 0 unknown, 1 person, 3..7 further classes
  uint8_t attribute;
  uint8_t value24;
};

struct VcaPoint {
  float x, y;
};

struct VcaGeoPosition {
  uint32_t objectId;
  float height;
  double latitude, longitude;   // radians
};

struct VcaLocalPosition {
  uint32_t objectId;
  float x, y, z;
};

// The objects that a camera's analytics saw in one frame, with their outlines and positions.
struct VcaShapeList {
  static constexpr uint32_t MAX_OBJECTS = 64;
  static constexpr uint32_t MAX_POINTS = 1024;
  static constexpr uint32_t MAX_POSITIONS = 64;

  uint64_t time;          // performance-counter time of the frame
  uint32_t frameNumber;
  uint32_t objectCount;
  uint32_t pointCount;
  uint32_t geoCount;
  uint32_t localCount;
  uint16_t width, height; // the analytics coordinate space
  VcaObject objects[MAX_OBJECTS];
  VcaPoint points[MAX_POINTS];
  VcaGeoPosition geo[MAX_POSITIONS];
  VcaLocalPosition local[MAX_POSITIONS];
};

}  // namespace video
