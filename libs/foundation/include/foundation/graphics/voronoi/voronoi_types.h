/*
 * Plain float coordinates in which VoronoiDiagram takes its sites and clipping rectangle and
 * reports cell edges.
 */
#pragma once

namespace gfx::voronoi {

struct Point {
  float x;
  float y;
};

struct Box {
  float minX;
  float minY;
  float maxX;
  float maxY;
};

}  // namespace gfx::voronoi
