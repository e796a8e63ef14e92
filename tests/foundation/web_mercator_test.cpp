#include "foundation/map/web_mercator.h"

#include <gtest/gtest.h>

namespace {

TEST(WebMercator, ForwardTable) {
  struct Case {
    double latitude, longitude;
    uint32_t zoom;
    double x, y;
  } cases[] = {
      {0, 0, 0, 0.5, 0.5},
      {0, -180, 0, 0.0, 0.5},
      {0, 180, 0, 1.0, 0.5},
      {0, 0, 1, 1.0, 1.0},
      {0, 90, 2, 3.0, 2.0},
      // The square's edges: the poles are held at its top and bottom.
      {map::MAX_MERCATOR_LATITUDE, 0, 0, 0.5, 0.0},
      {90, 0, 0, 0.5, 0.0},
      {-90, 0, 0, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << " @" << c.zoom);
    const map::MercatorPoint p = map::geoToMapPoint(c.latitude, c.longitude, c.zoom);
    EXPECT_NEAR(p.x, c.x, 1e-9);
    EXPECT_NEAR(p.y, c.y, 1e-9);
    EXPECT_EQ(p.zoom, c.zoom);
  }
}

TEST(WebMercator, InverseUndoesTheForwardAtEveryZoom) {
  double latitude = 1, longitude = 1;
  map::mapPointToGeo({0.5, 0.5, 0}, &latitude, &longitude);
  EXPECT_NEAR(latitude, 0.0, 1e-12);
  EXPECT_NEAR(longitude, 0.0, 1e-12);
  map::mapPointToGeo({1.0, 1.0, 1}, &latitude, &longitude);
  EXPECT_NEAR(latitude, 0.0, 1e-12);
  EXPECT_NEAR(longitude, 0.0, 1e-12);
  const double places[][2] = {{48.137154, 11.576124}, {-33.8688, 151.2093}, {85.0, -179.999}, {-85.0, 180.0}};
  for (const auto& place : places) {
    for (uint32_t zoom : {0u, 3u, 17u}) {
      map::mapPointToGeo(map::geoToMapPoint(place[0], place[1], zoom), &latitude, &longitude);
      EXPECT_NEAR(latitude, place[0], 1e-9) << zoom;
      EXPECT_NEAR(longitude, place[1], 1e-9) << zoom;
    }
  }
}

}  // namespace
