/*
 * Tests the mapping between a flat view and a fisheye image in both directions, along with the
 * vector, matrix and lens table helpers it rests on. A view point is turned into angles by the
 * virtual camera, and the lens model turns the angles into an image point; the inverse functions
 * go back. The larger tests make such round trips for several mounts, lens models and panorama
 * shapes and compare start and end. Other tests pin down single values, and what happens to
 * outputs when a function refuses its input.
 */
#include "foundation/graphics/dewarp/dewarp_geometry.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

TEST(DewarpGeometry, CameraSteering) {
  dewarp::VirtualCamera camera = {};
  const float down[3] = {0, 0, -1};
  dewarp::setCameraDirection(&camera, down, 0.5f, 1);  // no planar part: the third rule gives zero
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(camera.right[i], 0.0f);
    EXPECT_EQ(camera.up[i], 0.0f);
  }
  dewarp::setCameraDirection(&camera, down, 0.5f, 0);
  EXPECT_FLOAT_EQ(camera.right[0], -1.0f);
  EXPECT_FLOAT_EQ(camera.right[2], 0.0f);
  // up is not a unit vector: for the argument 0.5 its expected length is 2.
  EXPECT_NEAR(std::sqrt(camera.up[0] * camera.up[0] + camera.up[1] * camera.up[1] + camera.up[2] * camera.up[2]), 2.0f, 1e-6);
  for (float fov : {0.3f, 1.0f, 2.0f}) {
    dewarp::setCameraFov(fov, &camera);
    EXPECT_NEAR(dewarp::cameraFov(camera), fov, 1e-5) << fov;
  }
}

TEST(DewarpGeometry, SmallFunctions) {
  // A view wider than the reference stays at factor 1, although 1.2 / 2.0 is 0.6. The narrower one
  // gives 1.2 / 0.6 = 2.
  EXPECT_FLOAT_EQ(dewarp::zoomFactor(0, 1.2f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(dewarp::zoomFactor(0, 1.2f, 0.6f), 2.0f);
  // Type 1 gets a negative factor where type 2 gets the same size with a positive sign.
  EXPECT_FLOAT_EQ(dewarp::zoomFactor(1, 1.0f, 0.56f), -2.0f);
  EXPECT_FLOAT_EQ(dewarp::zoomFactor(2, 1.0f, 0.56f), 2.0f);
  struct Mount {
    float tilt;
    int32_t type;
  };
  // The sign of the tilt selects between types 1 and 2, and 0.9 radians is already enough to leave
  // type 0. The other two orientation values must not matter.
  for (const Mount& m : {Mount{kPi / 2, 1}, Mount{-kPi / 2, 2}, Mount{0, 0}, Mount{0.9f, 1}, Mount{-0.9f, 2}}) {
    const float orientation[3] = {123, m.tilt, 0.4f};
    EXPECT_EQ(dewarp::mountTypeFromOrientation(orientation), m.type) << m.tilt;
    EXPECT_EQ(dewarp::mountTypeFromOrientation2(nullptr, orientation), m.type) << m.tilt;
  }
  dewarp::LensCalibration c;
  dewarp::initDewarpParams(&c, 1.5f);
  EXPECT_FLOAT_EQ(c.radius, 0.5f);
  EXPECT_FLOAT_EQ(c.aspect, 1.5f);
  EXPECT_FLOAT_EQ(c.cameraTransform[4], -1.0f);
  // This is 2/π, which takes an angle of π/2 from the axis to 1.
  EXPECT_FLOAT_EQ(c.lensScale, 0.63661975f);
  // Each row holds three coefficients and the right-hand side. The second row is twice the first,
  // so there is no unique solution, and x must keep its 7.
  const float singular[12] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1};
  float x = 7, y = 7, z = 7;
  EXPECT_FALSE(dewarp::solve3x3(singular, &x, &y, &z));
  EXPECT_EQ(x, 7);
  // The rows read 2x = 4, 4y = 2 and z = -1.
  const float regular[12] = {2, 0, 0, 4, 0, 4, 0, 2, 0, 0, 1, -1};
  ASSERT_TRUE(dewarp::solve3x3(regular, &x, &y, &z));
  EXPECT_FLOAT_EQ(x, 2);
  EXPECT_FLOAT_EQ(y, 0.5f);
  EXPECT_FLOAT_EQ(z, -1);
  float v[3] = {3, 0, 4};
  dewarp::normalize3(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  float angles[3];
  dewarp::sphericalToCartesian({kPi / 2, kPi / 2, 2}, angles);
  EXPECT_NEAR(angles[1], -2, 1e-6);
}

TEST(DewarpGeometry, LensTables) {
  dewarp::DewarpLensDistortionLookUp table;
  dewarp::buildLinearLensTable(&table, 2, 0.5f);
  // Entry i stands for the input i / 256, and 2 * 0.5 makes the slope 1, so entry 128 holds 0.5.
  EXPECT_FLOAT_EQ(table.values[128], 0.5f);
  EXPECT_FLOAT_EQ(dewarp::sampleLensTable(&table, 0.5f), table.values[128]);
  // 0.999 * 256 is about 255.7, beyond the last entry, so the result is held at entry 255 and
  // nothing past it is read.
  EXPECT_FLOAT_EQ(dewarp::sampleLensTable(&table, 0.999f), table.values[255]);
  EXPECT_FLOAT_EQ(dewarp::sampleLensTable(&table, -1), table.values[0]);
  // 0.3 * 256 = 76.8 lies between two entries. Taking entry 76 would give about 0.297, so only
  // interpolation meets the tolerance.
  EXPECT_NEAR(dewarp::sampleLensTable(&table, 0.3f), 0.3f, 1e-6);
  EXPECT_FLOAT_EQ(dewarp::sampleLensTable(&table, std::numeric_limits<float>::quiet_NaN()), table.values[0]);
  // A calibration or camera of NaNs maps to NaN through the table, without reading outside it.
  {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    dewarp::LensCalibration c;
    dewarp::initDewarpParams(&c, 1.0f);
    dewarp::VirtualCamera camera;
    const float forward[3] = {0, 0, 1};
    dewarp::setCameraDirection(&camera, forward, 0.5f, 0);
    // The first pass spoils the lens radius, the second the camera's direction.
    for (int field = 0; field < 2; ++field) {
      dewarp::LensCalibration bad = c;
      dewarp::VirtualCamera badCamera = camera;
      if (field == 0) bad.radius = nan;
      if (field == 1) badCamera.forward[0] = nan;
      const float p[2] = {0.3f, 0.6f};
      float q[2];
      dewarp::viewToFisheye(p, badCamera, bad, &table, q);
      EXPECT_TRUE(std::isnan(q[0]) || std::isnan(q[1])) << field;
      float back[2];
      const float centre[2] = {0.4f, 0.5f};
      // The result is not checked; the call is there to run the inverse path with NaN as well.
      dewarp::fisheyeToView(centre, badCamera, bad, &table, back);
    }
  }
  // The copy starts out equal to table, so any write by the refused call below would show. 64
  // points are too many, while the 24 points used for the spline models are accepted.
  dewarp::DewarpLensDistortionLookUp untouched;
  std::memcpy(&untouched, &table, sizeof(table));
  std::vector<float> points(128);
  for (int i = 0; i < 64; ++i) {
    points[2 * i] = i / 63.0f;
    points[2 * i + 1] = 1;
  }
  dewarp::buildLensTableFromPoints(&untouched, points.data(), 64, 1, 1);
  EXPECT_EQ(std::memcmp(&untouched, &table, sizeof(table)), 0);
  // A spline through points of a straight line is that line.
  const float line[8] = {0, 0, 0.25f, 0.5f, 0.75f, 1.5f, 1, 2};
  // The points lie on y = 2x and the fourth argument, 2, divides that out, so entry i should be i
  // / 256. Steps of 17 reach both the first entry and entry 255.
  dewarp::buildLensTableFromPoints(&table, line, 4, 2, 0.5f);
  for (int i = 0; i < 256; i += 17) EXPECT_NEAR(table.values[i], (i / 256.0f) * 2 / 2, 1e-5) << i;
  // The fingerprint is the exclusive or of the hashes: one 1.0 and 255 zeros.
  float values[256] = {1.0f};
  // The 255 equal hashes of zero leave one over, which is combined with the hash of 1.0. An
  // exclusive or ignores order, so tables with the same values in other places share a
  // fingerprint.
  EXPECT_EQ(dewarp::lensFingerprint(values), 0xe2469bd6u);
  values[0] = 0;
  EXPECT_EQ(dewarp::lensFingerprint(values), 0u);  // an even count of equal hashes cancels
}

TEST(DewarpGeometry, Matrices) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float a[16], out[16];
  // The values are not symmetric, so a transposed result would not compare equal.
  for (int i = 0; i < 16; ++i) a[i] = float(i * i) - 3;
  gfx::mat4Multiply(out, identity, a);
  EXPECT_EQ(std::memcmp(out, a, sizeof(a)), 0);
  gfx::mat4Multiply(out, a, identity);
  EXPECT_EQ(std::memcmp(out, a, sizeof(a)), 0);
  float x[16], z[16], y[16];
  gfx::mat4RotationX(x, 0.5f);
  EXPECT_FLOAT_EQ(x[5], std::cos(0.5f));
  // The positive sine at index 6 and the negative one at 9 fix the layout as column by column,
  // with element (row, column) at row + 4 * column.
  EXPECT_FLOAT_EQ(x[6], std::sin(0.5f));
  EXPECT_FLOAT_EQ(x[9], -std::sin(0.5f));
  gfx::mat4RotationZ(z, 0.5f);
  EXPECT_FLOAT_EQ(z[1], std::sin(0.5f));
  EXPECT_FLOAT_EQ(z[4], -std::sin(0.5f));
  gfx::mat4RotationY(y, 0.5f);
  gfx::mat4RotationZ(z, -0.5f);
  gfx::mat4RotationZ(out, 0.5f);
  // out is both the result and the left operand, so mat4Multiply must not overwrite elements it
  // still has to read.
  gfx::mat4Multiply(out, out, z);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], identity[i], 1e-6);
}

// A lens model: the forward table (or none) used from angles to the image, the inverse table
// used from the image to angles.
struct LensModel {
  const char* name;
  bool table;
  dewarp::DewarpLensDistortionLookUp forward, inverse;
};

void makeModels(std::vector<LensModel>* models, float radius) {
  models->push_back({"lens scale", false, {}, {}});
  LensModel linear = {"linear table", true, {}, {}};
  dewarp::buildLinearLensTable(&linear.forward, 2, radius);                // s = 2θ/π
  dewarp::buildLinearLensTable(&linear.inverse, kPi / (2 * radius), 1);   // θ/radius from s
  models->push_back(linear);
  // An equisolid-like lens, s = sin(θ/2)/sin(π/4), as a spline each way.
  LensModel curved = {"spline table", true, {}, {}};
  float forward[2 * 24], inverse[2 * 24];
  // The forward points are scaled by a, and the same a is passed to the table builder, which
  // divides it out again.
  const float a = kPi * radius;
  for (int k = 0; k < 24; ++k) {
    // θ runs from 0 to π/2 in 23 equal steps, and s from 0 to 1. The inverse points have s as
    // their input and are therefore unevenly spaced.
    float theta = (kPi / 2) * k / 23.0f;
    float s = std::sin(theta / 2) / std::sin(kPi / 4);
    forward[2 * k] = theta;
    forward[2 * k + 1] = a * s;
    inverse[2 * k] = s;
    inverse[2 * k + 1] = theta / radius;
  }
  dewarp::buildLensTableFromPoints(&curved.forward, forward, 24, a, 1);
  dewarp::buildLensTableFromPoints(&curved.inverse, inverse, 24, 1, 1);
  models->push_back(curved);
}

// Brings a difference of angles into the range from -π to π. Pans of 3.1 and -3.1 differ by 6.2 as
// numbers but only by about 0.083 as directions.
float wrapped(float a) { return std::atan2(std::sin(a), std::cos(a)); }

// View point → angles → image point → view point → angles, over a grid, for each lens model and
// each mount (ceiling, wall, floor).
TEST(DewarpGeometry, ViewFisheyeRoundTrips) {
  std::vector<LensModel> models;
  makeModels(&models, 0.5f);
  struct Mount {
    const char* name;
    float tilt;
    int32_t type;
  };
  const Mount mounts[] = {{"ceiling", kPi / 2, 1}, {"wall", 0, 0}, {"floor", -kPi / 2, 2}};
  for (const Mount& mount : mounts) {
    const float orientation[3] = {0, mount.tilt, 0.3f};
    ASSERT_EQ(dewarp::mountTypeFromOrientation(orientation), mount.type);
    dewarp::LensCalibration c;
    dewarp::initDewarpParams(&c, 4.0f / 3.0f);
    // Offsets that differ in size and sign expose swapped axes or a wrong sign in either
    // direction.
    c.offset[0] = 0.01f;
    c.offset[1] = -0.02f;
    // The lens looks along its own third axis; the mount turns it by the tilt about the first axis.
    float rx[16];
    // The turn is 0 for the ceiling, a quarter turn for the wall and a half turn for the floor.
    gfx::mat4RotationX(rx, kPi / 2 - mount.tilt);
    // rx is stored by columns and cameraTransform by rows, so the indexes are exchanged while
    // copying.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) c.cameraTransform[row * 3 + col] = rx[row + 4 * col];
    for (const LensModel& model : models) {
      for (float off : {0.0f, 0.5f, 1.0f}) {
        // A view direction `off` radians from the lens axis, expressed in camera coordinates.
        const float lensDir[3] = {std::sin(off) * 0.8f, std::sin(off) * 0.6f, std::cos(off)};
        float dir[3];
        // Summing over the rows multiplies by the transpose, which for a rotation is the inverse,
        // and so leads from lens to camera coordinates. lensDir has length 1 because 0.8² + 0.6² =
        // 1.
        for (int i = 0; i < 3; ++i)
          dir[i] = c.cameraTransform[i] * lensDir[0] + c.cameraTransform[3 + i] * lensDir[1] + c.cameraTransform[6 + i] * lensDir[2];
        dewarp::VirtualCamera camera;
        dewarp::setCameraDirection(&camera, dir, 0.5f, 0);
        dewarp::setCameraFov(0.9f, &camera);
        for (int gy = 0; gy <= 10; ++gy)
          for (int gx = 0; gx <= 10; ++gx) {
            const float p[2] = {gx / 10.0f, gy / 10.0f};
            dewarp::Angles a1, a2;
            dewarp::screenToAngles(p, camera, &c, &a1);
            float image[2], back[2];
            dewarp::viewToFisheye(p, camera, c, model.table ? &model.forward : nullptr, image);
            ASSERT_TRUE(dewarp::fisheyeToView(image, camera, c, model.table ? &model.inverse : nullptr, back))
                << mount.name << " " << model.name;
            // Compares directions and not screen points, since the direction is what the lens
            // model has to preserve.
            dewarp::screenToAngles(back, camera, &c, &a2);
            SCOPED_TRACE(::testing::Message() << mount.name << " " << model.name << " off " << off << " p " << p[0] << "," << p[1]);
            EXPECT_NEAR(a2.tilt, a1.tilt, 1e-4);
            // On the lens axis the pan has no meaning: with off = 0 the middle of the grid has a
            // tilt near 0, where tiny errors can turn the pan freely.
            if (a1.tilt > 1e-3) {
              EXPECT_NEAR(wrapped(a2.pan - a1.pan), 0, 1e-4);
            }
          }
      }
    }
  }
}

TEST(DewarpGeometry, AlongTheLensAxisAndBehindTheView) {
  dewarp::LensCalibration c;
  dewarp::initDewarpParams(&c, 1.0f);
  c.offset[0] = 0.05f;
  dewarp::VirtualCamera camera;
  const float down[3] = {0, 0, 1};
  dewarp::setCameraDirection(&camera, down, 0.5f, 0);
  dewarp::setCameraFov(1.0f, &camera);
  const float centre[2] = {0.5f, 0.5f};
  float image[2];
  dewarp::viewToFisheye(centre, camera, c, nullptr, image);
  EXPECT_FLOAT_EQ(image[0], 0.55f);  // the circle's centre, no division by zero
  EXPECT_FLOAT_EQ(image[1], 0.5f);
  // 9 lies outside the view, so a result that was never written would be noticed.
  float view[2] = {9, 9};
  ASSERT_TRUE(dewarp::fisheyeToView(image, camera, c, nullptr, view));
  EXPECT_NEAR(view[0], 0.5f, 1e-6);
  // A point of the image that lies behind a camera looking the other way.
  const float up[3] = {0, 0, -1};
  dewarp::setCameraDirection(&camera, up, 0.5f, 0);
  // Set again so that the check below proves that a refused point leaves the output untouched.
  view[0] = view[1] = 9;
  EXPECT_FALSE(dewarp::fisheyeToView(image, camera, c, nullptr, view));
  EXPECT_EQ(view[0], 9);
}

TEST(DewarpGeometry, PanoramaRoundTrips) {
  struct Case {
    const char* name;
    dewarp::PanoramaLens lens;
    dewarp::PanoramaView view;
    int firstRow, lastRow;  // grid rows (tenths) that lie on the ring or in the circle
  };
  const Case cases[] = {
      {"360", {0.5f, 4.0f / 3.0f, {0.01f, -0.02f}, 1}, {1.0f, 0.1f, 0.4f, 0.5f, 1.0f}, 1, 9},
      {"360 turned", {0.5f, 4.0f / 3.0f, {0.01f, -0.02f}, 1}, {0.8f, 0.3f, 0.6f, -0.7f, 0.9f}, 1, 9},
      {"360 wide", {0.45f, 1.0f, {0, 0}, 2}, {1.0f, 0.0f, 0.5f, 1.5f, 1.0f}, 2, 8},
      {"180", {0.5f, 4.0f / 3.0f, {0.01f, -0.02f}, 0}, {0.8f, 0.3f, 0.5f, 1.0f, 1.0f}, 1, 9},
      {"180 centred", {0.5f, 1.0f, {0, 0.03f}, 0}, {1.0f, 0.9f, 0.5f, 2.0f, 1.0f}, 1, 9},
  };
  for (const Case& c : cases) {
    for (int gy = c.firstRow; gy <= c.lastRow; ++gy)
      for (int gx = 1; gx < 10; ++gx) {
        const float p[2] = {gx / 10.0f, gy / 10.0f};
        // -9 cannot pass for a valid view point if the inverse fails to write its result.
        float image[2], back[2] = {-9, -9};
        dewarp::panoramaToFisheye(p, c.view, c.lens, nullptr, image);
        ASSERT_TRUE(dewarp::fisheyeToPanorama(image, c.view, c.lens, nullptr, back)) << c.name;
        EXPECT_NEAR(back[0], p[0], 1e-4) << c.name << " " << gx << "," << gy;
        EXPECT_NEAR(back[1], p[1], 1e-4) << c.name << " " << gx << "," << gy;
      }
  }
}

// A 180-degree strip at least as wide as the field is centred, whatever the azimuth; rows outside
// the circle map to no point.
TEST(DewarpGeometry, Panorama180) {
  dewarp::PanoramaLens lens = {0.4f, 1.0f, {0, 0}, 0};
  dewarp::PanoramaView view = {1.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  const float p[2] = {0.7f, 0.5f};
  float a[2], b[2];
  dewarp::panoramaToFisheye(p, view, lens, nullptr, a);
  view.azimuth = 0.9f;
  dewarp::panoramaToFisheye(p, view, lens, nullptr, b);
  // Exact equality is meant: the azimuth must not enter the calculation at all, not merely cancel
  // up to rounding.
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  const float top[2] = {0.5f, 0.02f};
  dewarp::panoramaToFisheye(top, view, lens, nullptr, a);
  // The forward direction still gives finite numbers for a row beyond the circle; only the
  // inverse, tested next, reports that there is no point.
  EXPECT_TRUE(std::isfinite(a[0]));
  const float outside[2] = {0.5f, 0.05f};
  EXPECT_FALSE(dewarp::fisheyeToPanorama(outside, view, lens, nullptr, b));
}

}  // namespace
