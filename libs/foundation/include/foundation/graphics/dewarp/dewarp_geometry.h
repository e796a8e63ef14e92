#pragma once

#include <cstdint>

// Fisheye geometry on plain records of 32-bit floats, without state: steering a virtual camera,
// mapping view points, angles and fisheye image points, and building the lens tables that the
// dewarp stages upload. Image and view points are normalised: (0, 0) top left, (1, 1) bottom
// right. Any thread.
namespace dewarp {

struct LensCalibration {
  float radius;  // of the image circle, relative to the image height
  float aspect;  // image width / height
  float offset[2];  // centre of the circle from the image centre, in image heights
  float cameraTransform[9];  // camera rotation R, three rows
  float lensScale;           // radians to normalised radius for a lens without table
};
static_assert(sizeof(LensCalibration) == 56);

// Right, up and forward, each with a fourth float that is not used.
struct VirtualCamera {
  float right[4];
  float up[4];
  float forward[4];
};
static_assert(sizeof(VirtualCamera) == 48);

// Normalised image radius by normalised angle (sample i at i/256), then the table's fingerprint.
struct DewarpLensDistortionLookUp {
  static constexpr uint32_t Size = 256;
  float values[Size];
  uint32_t fingerprint;
};
static_assert(sizeof(DewarpLensDistortionLookUp) == 1028);

struct PanoramaLens {
  float radius;
  float aspect;
  float offset[2];
  uint32_t projection;  // 0: 180 degrees; anything else: 360 degrees
};

struct PanoramaView {
  float fov;
  float azimuth;
  float vertical;
  float viewParam;
  float maxFov;
};

struct Angles {
  float pan;
  float tilt;
  float length;
};

void initDewarpParams(LensCalibration* calibration, float aspect);
void resetCameraOrientation(LensCalibration* calibration);
// Mode 0 keeps right horizontal; mode 1 turns it about the third axis.
void setCameraDirection(VirtualCamera* camera, const float forward[3], float scale, int32_t mode);
void setCameraFov(float fov, VirtualCamera* camera);
float cameraFov(const VirtualCamera& camera);
float zoomFactor(int32_t mode, float fov, float value);
// {not read, tilt, pan} in radians → 0, 1 or 2.
int32_t mountTypeFromOrientation(const float orientation[3]);
int32_t mountTypeFromOrientation2(const void* unused, const float orientation[3]);
void screenToAngles(const float point[2], const VirtualCamera& camera, const LensCalibration* calibration, Angles* out);
void sphericalToCartesian(const Angles& angles, float out[3]);
void viewToFisheye(const float point[2], const VirtualCamera& camera, const LensCalibration& calibration,
                   const DewarpLensDistortionLookUp* table, float out[2]);
// False (out unchanged) when the point lies behind the view.
bool fisheyeToView(const float point[2], const VirtualCamera& camera, const LensCalibration& calibration,
                   const DewarpLensDistortionLookUp* table, float out[2]);
void panoramaToFisheye(const float point[2], const PanoramaView& view, const PanoramaLens& lens, const void* unused,
                       float out[2]);
// False when a 180-degree mapping has no solution.
bool fisheyeToPanorama(const float point[2], const PanoramaView& view, const PanoramaLens& lens, const void* unused,
                       float out[2]);
void buildLinearLensTable(DewarpLensDistortionLookUp* table, float scale, float radius);
// Natural cubic spline through 2 to 63 control points (x, y pairs, x increasing); other counts
// leave the table untouched.
void buildLensTableFromPoints(DewarpLensDistortionLookUp* table, const float* points, uint32_t count, float a, float b);
float sampleLensTable(const DewarpLensDistortionLookUp* table, float x);
// XOR of the Jenkins 32-bit hashes of the values' bit patterns.
uint32_t lensFingerprint(const float* values);
void normalize3(float v[3]);
// A 3 × 4 augmented matrix, rows; false when the determinant is 0.
bool solve3x3(const float m[12], float* x, float* y, float* z);

}  // namespace dewarp

namespace gfx {

// Column-major 4 × 4 matrices: element (row r, column c) at index r + 4c.
void mat4Multiply(float out[16], const float a[16], const float b[16]);
void mat4RotationX(float out[16], float angle);
void mat4RotationY(float out[16], float angle);
void mat4RotationZ(float out[16], float angle);

}  // namespace gfx
