/*
 * Compares the tile grid from makeTrackLayout with a table for zero to four tracks, checking both
 * the returned count and each tile.
 */
#include <gtest/gtest.h>

#include <vector>

#include "video/video_manager/track_layout.h"

using namespace video;

namespace {

TEST(TrackLayout, GridsForOneToFourTracks) {
  using T = std::vector<std::vector<int>>;
  const struct {
    // A tile reads column, row, width, height; for three tracks the first is two columns wide.
    uint32_t n;
    T tiles;
  } cases[] = {
      {0, {}},
      {1, {{0, 0, 1, 1}}},
      {2, {{0, 0, 1, 1}, {0, 1, 1, 1}}},
      {3, {{0, 0, 2, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
      {4, {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    TrackTile out[MAX_TRACK_COUNT];
    ASSERT_EQ(makeTrackLayout(c.n, out), c.n);
    T got;
    for (uint32_t i = 0; i < c.n; ++i) got.push_back({out[i].column, out[i].row, out[i].width, out[i].height});
    EXPECT_EQ(got, c.tiles);
  }
}

}  // namespace
