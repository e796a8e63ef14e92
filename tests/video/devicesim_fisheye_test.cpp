/*
 * Checks a simulated fisheye camera from two sides: the lens and mounting metadata it produces,
 * read back through the video metadata parser, and the test pattern it paints into a planar
 * picture. Both rest on the same equidistant rule, in which the radius is proportional to the
 * angle off the axis and reaches half a picture height at 90 degrees. The pattern test uses that
 * rule to turn a sector and an angle into a pixel and then reads the colour there.
 */
#include "devicesim/fisheye_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "video/video_frame_info.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The lens and mounting the fisheye's pictures carry, as the metadata reader sees them.
TEST(DevicesimFisheyeTest, MetadataCarriesAnEquidistantCeilingLens) {
  const std::vector<uint8_t> items = devicesim::fisheyeMetadataItems(320, 180);
  video::VideoFrameInfo info;
  video::VideoFrameInfo::init(info);
  ASSERT_TRUE(video::VideoFrameInfo::parseMetadata(info, items.data(), items.size()));
  const video::FrameMetadata& m = info.metadata;
  ASSERT_EQ(m.flags & (video::FMD_Lens | video::FMD_Mounting),
            uint32_t{video::FMD_Lens | video::FMD_Mounting});
  // Table radii are fractions of the picture diagonal, so this factor turns them into picture
  // heights. For 320 by 180 it is 367.15 / 180 = 2.04, and a last radius of about 0.245 becomes
  // 0.5.
  const double diagonal = std::sqrt(320.0 * 320 + 180.0 * 180) / 180;
  ASSERT_EQ(m.lensCount, devicesim::FISHEYE_LENS_POINTS + 1);  // the reader adds the origin
  for (uint32_t i = 0; i < m.lensCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m.lensTable[i].angle, kPi / 2 * i / devicesim::FISHEYE_LENS_POINTS, 1e-4);
    // Equidistant: the radius grows with the angle, reaching the circle at 90 degrees.
    EXPECT_NEAR(m.lensTable[i].radius * diagonal, 0.5 * m.lensTable[i].angle / (kPi / 2), 1e-4);
  }
  EXPECT_NEAR(m.lensMaxRadius * diagonal, 0.5, 1e-4);
  EXPECT_FLOAT_EQ(m.lensCentreX, 0);
  EXPECT_FLOAT_EQ(m.lensCentreY, 0);
  const float orientation[3] = {m.mountAngle1, m.mountAngle2, m.mountAngle3};
  EXPECT_NEAR(m.mountAngle2, kPi / 2, 1e-6);
  EXPECT_EQ(dewarp::mountTypeFromOrientation(orientation), 1);  // ceiling
}

// The view holds raw pointers into the planes, so a copied Picture would still draw into the
// source's memory. Both sides must be even, because each chroma plane has a quarter of the luma
// samples.
struct Picture {
  int width, height;
  std::vector<uint8_t> planes[3];
  devicesim::PicturePlanes view;
  Picture(int w, int h) : width(w), height(h) {
    planes[0].assign(static_cast<size_t>(w * h), 0);
    planes[1].assign(static_cast<size_t>(w * h / 4), 0);
    planes[2].assign(static_cast<size_t>(w * h / 4), 0);
    view = {{planes[0].data(), planes[1].data(), planes[2].data()}, {w, w / 2, w / 2}, w, h};
  }
  uint8_t luma(int x, int y) const { return planes[0][static_cast<size_t>(y * width + x)]; }
  uint8_t cb(int x, int y) const { return planes[1][static_cast<size_t>(y / 2 * (width / 2) + x / 2)]; }
  // The picture point of a direction through the lens.
  void at(double azimuth, double angle, int* x, int* y) const {
    // With a height of 360, an angle of 45 degrees gives r = 90 pixels and 15 degrees gives 30.
    const double r = angle / (kPi / 2) * 0.5 * height;
    *x = static_cast<int>(width * 0.5 + r * std::cos(azimuth));
    *y = static_cast<int>(height * 0.5 + r * std::sin(azimuth));
  }
};

TEST(DevicesimFisheyeTest, SectorsHaveTheirOwnColourAndLabel) {
  Picture p(640, 360);
  devicesim::drawFisheyePattern(p.view, 0, 25);
  EXPECT_EQ(p.luma(5, 5), 16);  // outside the circle
  EXPECT_EQ(p.cb(5, 5), 128);
  std::vector<uint8_t> colours;
  for (uint32_t s = 0; s < devicesim::FISHEYE_SECTORS; ++s) {
    SCOPED_TRACE(s + 1);
    const double centre = (s + 0.5) * 2 * kPi / devicesim::FISHEYE_SECTORS;
    EXPECT_EQ(devicesim::fisheyeSectorAt(centre), s + 1);
    int x, y;
    // The offset of 0.3 radians must stay below half a sector, pi / FISHEYE_SECTORS, or the sample
    // would land in the neighbour.
    p.at(centre + 0.3, kPi / 12, &x, &y);  // inner ring, away from the label
    colours.push_back(p.cb(x, y));
    // The label covers part of the middle ring around the sector's centre, and only there.
    int labelled = 0;
    // About 40 steps each way give some 1600 samples around the label. They count samples, not
    // pixels, since two of them can fall on one pixel.
    for (double da = -0.2; da <= 0.2; da += 0.01) {
      for (double dt = -0.2; dt <= 0.2; dt += 0.01) {
        p.at(centre + da, kPi / 4 + dt, &x, &y);
        labelled += p.luma(x, y) == 235;
      }
    }
    EXPECT_GT(labelled, 20);
    p.at(centre + 0.3, kPi / 12, &x, &y);
    EXPECT_NE(p.luma(x, y), 235);
  }
  // Neighbours in the list must differ in Cb; sectors further apart may share a value.
  for (size_t i = 1; i < colours.size(); ++i) EXPECT_NE(colours[i], colours[i - 1]) << i;
  EXPECT_EQ(devicesim::fisheyeRingAt(0.1), 0u);
  EXPECT_EQ(devicesim::fisheyeRingAt(kPi / 2), 2u);
}

}  // namespace
