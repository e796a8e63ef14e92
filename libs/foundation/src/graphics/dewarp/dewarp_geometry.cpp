/*
 * Maps points between a fisheye picture and the flat or panoramic views taken from it, in both
 * directions, with picture coordinates running from 0 to 1. A virtual camera is three vectors:
 * setCameraDirection lays them out, setCameraFov changes the length of forward, and the view
 * mappings combine them into rays. Lens behaviour comes either from a linear scale or from a
 * lookup table, which the table builders fill and fingerprint. The panorama mappings work on the
 * picture circle directly and use no camera. Column-major 4x4 matrix helpers close the file.
 */
#include "foundation/graphics/dewarp/dewarp_geometry.h"

#include <cmath>
#include <cstring>

namespace dewarp {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};

V3 v3(const float* f) { return {f[0], f[1], f[2]}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const V3& a) { return std::sqrt(dot(a, a)); }
V3 scaled(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// A zero vector comes back unchanged, which avoids a division by zero.
V3 normalised(const V3& a) {
  double l = length(a);
  return l > 0 ? scaled(a, 1 / l) : a;
}
void store(const V3& a, float* f) {
  f[0] = float(a.x);
  f[1] = float(a.y);
  f[2] = float(a.z);
}

// The ray of a view point: forward + (p − 0.5) along right and up.
V3 viewRay(const float p[2], const VirtualCamera& camera) {
  double cx = p[0] - 0.5, cy = p[1] - 0.5;
  return {camera.forward[0] + cx * camera.right[0] + cy * camera.up[0],
          camera.forward[1] + cx * camera.right[1] + cy * camera.up[1],
          camera.forward[2] + cx * camera.right[2] + cy * camera.up[2]};
}

// r holds the matrix row by row, so each output component is one row dotted with d.
V3 rotate(const float* r, const V3& d) { return {dot(v3(r), d), dot(v3(r + 3), d), dot(v3(r + 6), d)}; }

// Cramer's rule on three equations stored as rows of four, the right-hand side in m[3], m[7] and
// m[11]. Only a determinant of exactly 0 is refused, and then the outputs stay unwritten.
bool solve(const double m[12], double* x, double* y, double* z) {
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  double det = det3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
  if (det == 0) return false;
  *x = det3(m[3], m[1], m[2], m[7], m[5], m[6], m[11], m[9], m[10]) / det;
  *y = det3(m[0], m[3], m[2], m[4], m[7], m[6], m[8], m[11], m[10]) / det;
  *z = det3(m[0], m[1], m[3], m[4], m[5], m[7], m[8], m[9], m[11]) / det;
  return true;
}

// Mixes the bits of one word into a hash; the sums wrap modulo 2^32, which unsigned arithmetic
// defines.
uint32_t jenkins(uint32_t a) {
  a = (a + 0x7ed55d16u) + (a << 12);
  a = (a ^ 0xc761c23cu) ^ (a >> 19);
  a = (a + 0x165667b1u) + (a << 5);
  a = (a + 0xd3a2646cu) ^ (a << 9);
  a = (a + 0xfd7046c5u) + (a << 3);
  a = (a ^ 0xb55a4f09u) ^ (a >> 16);
  return a;
}

// Interpolates linearly between entries, entry i standing for x = i / 256: 0.25 reads entry 64
// exactly. From 255/256 on, the last value is held, which also keeps i + 1 within the table.
double tableAt(const DewarpLensDistortionLookUp* table, double x) {
  const float* t = table->values;
  if (x >= 255.0 / 256.0) return t[255];
  // Not x <= 0: a NaN (from a calibration or camera of NaNs) would index far outside the table.
  if (!(x > 0)) return t[0];
  double s = 256 * x;
  int i = static_cast<int>(s);
  double f = s - i;
  return (1 - f) * t[i] + f * t[i + 1];
}

}  // namespace

void initDewarpParams(LensCalibration* c, float aspect) {
  c->radius = 0.5f;
  c->aspect = aspect;
  c->offset[0] = c->offset[1] = 0;
  resetCameraOrientation(c);
  // With this scale a ray 90 degrees off the axis (1.5708 rad) gives 1.5708 * 0.63661975 = 1, so
  // it lands on the rim of the circle.
  c->lensScale = 0.63661975f;
}

// Leaves x and z alone and negates y between view space and lens space.
void resetCameraOrientation(LensCalibration* c) {
  const float r[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  std::memcpy(c->cameraTransform, r, sizeof(r));
}

// Builds right perpendicular to forward, then up perpendicular to both. Mode 0 keeps right in the
// x-z plane, the other modes in the x-y plane, with mode 1 pointing the opposite way. Up gets
// length 2 and right 2 * scale, so a view reaches 1 and scale to either side of its centre.
// Forward is stored with the length it came with. For f = (0, 0, 1), mode 0 and scale 1, right is
// (2, 0, 0) and up is (0, -2, 0).
void setCameraDirection(VirtualCamera* camera, const float f[3], float scale, int32_t mode) {
  V3 forward = v3(f);
  V3 right;
  if (mode == 0) right = {f[2], 0, -f[0]};
  else if (mode == 1 && (f[0] != 0 || f[1] != 0)) right = {f[1], -f[0], 0};
  else right = {-f[1], f[0], 0};
  right = normalised(right);
  V3 up = scaled(normalised(cross(right, forward)), 2);
  store(forward, camera->forward);
  store(up, camera->up);
  store(scaled(right, 2.0 * scale), camera->right);
}

// Zooms by changing only the length of forward; a longer forward narrows the view. With right of
// length 2 and fov of 90 degrees the length becomes 1.5 * 2 / tan(45°) = 3. cameraFov uses the
// same factor 1.5, so the two must change together.
void setCameraFov(float fov, VirtualCamera* camera) {
  double len = 1.5 * length(v3(camera->right)) / std::tan(fov / 2.0);
  store(scaled(normalised(v3(camera->forward)), len), camera->forward);
}

// Reads the angle back as twice that between forward and forward - 1.5 * right. Lengths 3 and 2
// give vectors 45 degrees apart, hence 90. This undoes setCameraFov as long as right is
// perpendicular to forward.
float cameraFov(const VirtualCamera& camera) {
  V3 f = v3(camera.forward), r = v3(camera.right);
  V3 g = {f.x - 1.5 * r.x, f.y - 1.5 * r.y, f.z - 1.5 * r.z};
  double c = dot(f, g) / (length(f) * length(g));
  // Rounding can push the cosine just past 1, where acos would return NaN.
  c = c > 1 ? 1 : (c < -1 ? -1 : c);
  return float(2 * std::acos(c));
}

// Mode 0 never goes below about 1: with fov 1.2, a value of 0.6 gives 2 and a value of 1.5 gives
// 1. The other modes are linear in value and differ only in sign. fov must not be 0.
float zoomFactor(int32_t mode, float fov, float value) {
  if (mode == 0) return value >= fov ? (1 / fov) * fov : fov / value;
  if (mode == 1) return -(value / (0.28f * fov));
  return value / (0.28f * fov);
}

// Only orientation[1] counts. Within ±90 degrees beta equals 90 degrees minus that angle, so -45
// or less gives 2, more than 45 gives 1 and the range between gives 0. An angle of 1 rad has beta
// 0.571 and yields 1.
int32_t mountTypeFromOrientation(const float orientation[3]) {
  double beta = std::acos(std::sin(double(orientation[1])));
  if (beta >= 2.356194490192345) return 2;
  if (beta < 0.7853981633974483) return 1;
  return 0;
}

int32_t mountTypeFromOrientation2(const void*, const float orientation[3]) {
  return mountTypeFromOrientation(orientation);
}

// Tilt is measured from the z axis and pan around it, in lens space when a calibration is given.
// Without one, negating y gives the same result as the matrix of resetCameraOrientation. The ray's
// length is kept so that sphericalToCartesian can restore the full vector.
void screenToAngles(const float p[2], const VirtualCamera& camera, const LensCalibration* calibration, Angles* out) {
  V3 d = viewRay(p, camera);
  double len = length(d);
  out->length = float(len);
  if (len > 0) d = scaled(d, 1 / len);
  double tilt, pan;
  if (calibration) {
    const float* r = calibration->cameraTransform;
    tilt = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(d, v3(r + 6)))));
    pan = std::atan2(dot(d, v3(r + 3)), dot(d, v3(r)));
  } else {
    tilt = std::acos(std::fmax(-1.0, std::fmin(1.0, d.z)));
    pan = std::atan2(-d.y, d.x);
  }
  out->pan = float(pan);
  out->tilt = float(tilt);
}

// Negating pan undoes the flipped y of screenToAngles, so angles taken without a calibration lead
// back to the original ray, up to float rounding.
void sphericalToCartesian(const Angles& a, float out[3]) {
  double p = a.pan, t = a.tilt, r = a.length;
  out[0] = float(std::cos(-p) * std::sin(t) * r);
  out[1] = float(std::sin(-p) * std::sin(t) * r);
  out[2] = float(std::cos(t) * r);
}

// Turns the view ray into lens space, takes its angle from the axis and converts that into a
// distance from the circle's centre. With radius 0.5, aspect 1, no offset and the default scale, a
// ray 45 degrees off along x gives s = 0.5 and lands at 0.5 + 0.25 = 0.75.
void viewToFisheye(const float p[2], const VirtualCamera& camera, const LensCalibration& c,
                   const DewarpLensDistortionLookUp* table, float out[2]) {
  V3 e = rotate(c.cameraTransform, normalised(viewRay(p, camera)));
  double planar = std::sqrt(e.x * e.x + e.y * e.y);
  double theta = std::atan2(planar, e.z);
  // The table is read by angle as a fraction of pi * radius, so with radius 0.5 an index of 1
  // means 90 degrees. Its values are distances as fractions of the radius.
  double s = table ? tableAt(table, theta / (kPi * c.radius)) : theta * c.lensScale;
  // Along the lens axis the direction has no planar part: the point is the circle's centre.
  double k = planar > 0 ? s * c.radius / planar : 0;
  out[0] = float((e.x * k + c.offset[0]) / c.aspect + 0.5);
  out[1] = float(e.y * k + c.offset[1] + 0.5);
}

// Reverses viewToFisheye in two linear solves: first the lens-space direction back to view space,
// then that direction as a mix of the camera vectors. The table here runs the other way, from
// distance to angle. On false, out is not written.
bool fisheyeToView(const float q[2], const VirtualCamera& camera, const LensCalibration& c,
                   const DewarpLensDistortionLookUp* table, float out[2]) {
  double dx = (q[0] - 0.5) * c.aspect - c.offset[0];
  double dy = q[1] - 0.5 - c.offset[1];
  double rho = std::sqrt(dx * dx + dy * dy);
  // Without a table the inverse of the forward mapping (image radius = angle · lens scale · radius).
  double alpha = table ? c.radius * tableAt(table, rho / c.radius) : rho / (c.radius * c.lensScale);
  // At the centre the direction is the lens axis.
  double ux = rho > 0 ? dx / rho : 0, uy = rho > 0 ? dy / rho : 0;
  V3 e = {std::sin(alpha) * ux, std::sin(alpha) * uy, std::cos(alpha)};
  const float* r = c.cameraTransform;
  // Solving for d rather than multiplying by the transpose also works for a transform that is not
  // a pure rotation.
  double m[12] = {r[0], r[1], r[2], e.x, r[3], r[4], r[5], e.y, r[6], r[7], r[8], e.z};
  V3 d;
  if (!solve(m, &d.x, &d.y, &d.z)) return false;
  const float *f = camera.forward, *rt = camera.right, *u = camera.up;
  double n[12] = {f[0], rt[0], u[0], d.x, f[1], rt[1], u[1], d.y, f[2], rt[2], u[2], d.z};
  double lambda, a, b;
  if (!solve(n, &lambda, &a, &b)) return false;
  // A forward share of 0 or less means the direction lies beside or behind the camera, and
  // dividing by it would give a false point.
  if (lambda <= 0) return false;
  // viewRay uses forward exactly once, so the right and up shares are scaled to a forward share of
  // 1.
  out[0] = float(a / lambda + 0.5);
  out[1] = float(b / lambda + 0.5);
  return true;
}

// Has two projections. A nonzero one unrolls the circle: x becomes the angle around the centre and
// y the distance from it. Zero stretches each row of the view over the chord that the circle has
// at that height.
void panoramaToFisheye(const float p[2], const PanoramaView& v, const PanoramaLens& lens, const void*, float out[2]) {
  if (lens.projection != 0) {
    double qx = p[0], qy = p[1];
    // A negative viewParam turns the view by 180 degrees; its magnitude still sets the height.
    if (v.viewParam < 0) {
      qx = 1 - qx;
      qy = 1 - qy;
    }
    double fy = std::fabs(v.viewParam) * v.fov * v.maxFov;
    // fy is the share of the range shown. Below 1, vertical slides that window: fy = 0.5 with
    // vertical = 1 covers 0.5 to 1. Above 1 the window is centred instead.
    double y = qy * fy + (fy > 1 ? 0.5 * (1 - fy) : v.vertical * (1 - fy));
    // The square root gives equal steps in y equal ring areas. Below 0 the distance is held at the
    // centre, above 1 at the rim.
    double s = y > 0 ? std::sqrt(y) : 0;
    double r = (s < 1 ? s : 1) * lens.radius;
    double a = 2 * kPi * (v.fov * qx * v.maxFov + v.azimuth + lens.aspect * v.maxFov * 0.5 - 0.5);
    out[0] = float((std::sin(a) * r + lens.offset[0]) / lens.aspect + 0.5);
    out[1] = float(std::cos(a) * r + lens.offset[1] + 0.5);
    return;
  }
  double fx = v.fov * v.viewParam;
  double y = (1 - v.fov) * v.vertical + v.fov * p[1] - lens.offset[1] - 0.5;
  // Squared half chord: radius 0.5 and y = 0.3 give 0.25 - 0.09 = 0.16, a half chord of 0.4. Rows
  // off the circle keep x at 0.
  double q = double(lens.radius) * lens.radius - y * y;
  double x = 0;
  if (q > 0) x = ((fx < 1 ? (1 - fx) * v.azimuth : (1 - fx) * 0.5) + fx * p[0] - 0.5) * 2 * std::sqrt(q);
  out[0] = float(x / lens.aspect + lens.offset[0] + 0.5);
  out[1] = float(y + lens.offset[1] + 0.5);
}

// Inverts panoramaToFisheye with the same window terms, so changes must be made in both. Results
// outside 0 to 1 are points beyond the shown window, which are not refused. fov and viewParam
// divide here and must not be 0.
bool fisheyeToPanorama(const float q[2], const PanoramaView& v, const PanoramaLens& lens, const void*, float out[2]) {
  double dy = q[1] - 0.5 - lens.offset[1];
  if (lens.projection != 0) {
    double dx = (q[0] - 0.5) * lens.aspect - lens.offset[0];
    double a = std::atan2(dy, dx);
    double k = lens.aspect * v.maxFov * 0.5 - 0.5 + v.azimuth;
    // The forward mapping puts sine on x and cosine on y, so its angle is pi / 2 - a. The extra
    // whole turns drop out in the wrap below.
    double t = v.viewParam >= 0 ? (1 - k) * 2 * kPi - (a - kPi / 2)
                                : (a - kPi / 2) - (1 - v.maxFov * v.fov + (1 - k)) * 2 * kPi;
    while (t < 0) t += 2 * kPi;
    while (t > 2 * kPi) t -= 2 * kPi;
    out[0] = float(t / (2 * kPi * v.maxFov * v.fov));
    double rho = std::sqrt(dx * dx + dy * dy) / lens.radius;
    double fy = std::fabs(v.viewParam) * v.fov * v.maxFov;
    double y = (rho * rho - (fy > 1 ? 0.5 * (1 - fy) : v.vertical * (1 - fy))) / fy;
    out[1] = float(v.viewParam < 0 ? 1 - y : y);
    return true;
  }
  double q2 = double(lens.radius) * lens.radius - dy * dy;
  // Rows that miss or merely touch the circle have no chord to divide by.
  if (q2 <= 0) return false;
  double w = std::sqrt(q2);
  double u = (q[0] - 0.5 - lens.offset[0]) * lens.aspect / (2 * w);
  out[1] = float((dy + 0.5 - (1 - v.fov) * v.vertical + lens.offset[1]) / v.fov);
  double fx = v.viewParam * v.fov;
  out[0] = float((u + 0.5 - (fx < 1 ? (1 - fx) * v.azimuth : (1 - fx) * 0.5)) / fx);
  return true;
}

// Hashes the bit patterns, so 0 and -0 differ. XOR makes the result independent of the order of
// the entries. The builders store it after filling the table.
uint32_t lensFingerprint(const float* values) {
  uint32_t fingerprint = 0;
  for (uint32_t i = 0; i < DewarpLensDistortionLookUp::Size; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    fingerprint ^= jenkins(bits);
  }
  return fingerprint;
}

// Entry i is i * radius * scale / 256: radius 0.5 and scale 2 put 0.5 in entry 128.
void buildLinearLensTable(DewarpLensDistortionLookUp* table, float scale, float radius) {
  float step = radius / 256 * scale;
  for (uint32_t i = 0; i < DewarpLensDistortionLookUp::Size; ++i) table->values[i] = float(i) * step;
  table->fingerprint = lensFingerprint(table->values);
}

// Fits a natural cubic spline through n pairs of x and y and samples it into the table. The x
// values must rise strictly, since their gaps are divisors. With fewer than 2 or more than 63
// points the table and its fingerprint stay as they were.
void buildLensTableFromPoints(DewarpLensDistortionLookUp* table, const float* points, uint32_t n, float a, float b) {
  constexpr uint32_t MAX_POINTS = 64;
  if (n >= MAX_POINTS || n < 2) return;
  double x[MAX_POINTS], y[MAX_POINTS], m[MAX_POINTS] = {}, c[MAX_POINTS] = {}, r[MAX_POINTS] = {};
  for (uint32_t i = 0; i < n; ++i) {
    x[i] = points[2 * i];
    y[i] = points[2 * i + 1];
  }
  // Second derivatives with both ends 0: the tridiagonal system solved forward, then backward.
  for (uint32_t i = 1; i + 1 < n; ++i) {
    double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    double diag = 2 * (h0 + h1) - h0 * c[i - 1];
    c[i] = h1 / diag;
    r[i] = (6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0) - h0 * r[i - 1]) / diag;
  }
  // Runs from n - 2 down to 1. With two points it does nothing, and the curve is a straight line.
  for (uint32_t i = n - 1; i-- > 1;) m[i] = r[i] - c[i] * m[i + 1];
  uint32_t seg = 0;
  // Positions are multiplied by a to match the points and results are divided by a again. Beyond
  // the last point the final segment's cubic continues.
  double step = double(b) / 256 * a;
  for (uint32_t i = 0; i < DewarpLensDistortionLookUp::Size; ++i) {
    double t = i * step;
    while (seg + 2 < n && t > x[seg + 1]) ++seg;
    double h = x[seg + 1] - x[seg];
    // Distances to the right and left point. At the left one p = h and q = 0, the m terms cancel
    // and v is exactly y[seg].
    double p = x[seg + 1] - t, q = t - x[seg];
    double v = m[seg] * p * p * p / (6 * h) + m[seg + 1] * q * q * q / (6 * h) + (y[seg] / h - m[seg] * h / 6) * p +
               (y[seg + 1] / h - m[seg + 1] * h / 6) * q;
    table->values[i] = float(v / a);
  }
  table->fingerprint = lensFingerprint(table->values);
}

float sampleLensTable(const DewarpLensDistortionLookUp* table, float x) {
  if (x >= 0.99609375f) return table->values[255];
  if (!(x > 0)) return table->values[0];  // NaN included
  float s = 256 * x;
  int i = static_cast<int>(s);
  float f = s - float(i);
  return (1 - f) * table->values[i] + f * table->values[i + 1];
}

// Works in double, where squares of large floats do not overflow. A zero vector stays as it is.
void normalize3(float v[3]) {
  double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  if (l <= 0) return;
  for (int i = 0; i < 3; ++i) v[i] = float(v[i] / l);
}

// Same layout as solve, calculated in double; the outputs are written only on success.
bool solve3x3(const float m[12], float* x, float* y, float* z) {
  double d[12];
  for (int i = 0; i < 12; ++i) d[i] = m[i];
  double a, b, c;
  if (!solve(d, &a, &b, &c)) return false;
  *x = float(a);
  *y = float(b);
  *z = float(c);
  return true;
}

}  // namespace dewarp

namespace gfx {

// Element (row, col) sits at row + 4 * col. The product is built in a temporary, so out may be the
// same array as a or b.
void mat4Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[row + 4 * k] * b[k + 4 * col];
      r[row + 4 * col] = s;
    }
  std::memcpy(out, r, sizeof(r));
}

// Each group of four numbers is a column. A positive angle turns y towards z.
void mat4RotationX(float out[16], float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float m[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
  std::memcpy(out, m, sizeof(m));
}

// A positive angle turns z towards x, which is why the signs sit opposite to the other two.
void mat4RotationY(float out[16], float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  std::memcpy(out, m, sizeof(m));
}

// A positive angle turns x towards y.
void mat4RotationZ(float out[16], float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(out, m, sizeof(m));
}

}  // namespace gfx
