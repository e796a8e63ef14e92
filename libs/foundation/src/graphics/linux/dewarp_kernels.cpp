#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "graphics/linux/image_kernels.h"
#include "graphics/rhi/imageprocessing_constants.h"

namespace rhi::kernels {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kGrey = 0xFFF2F2F2u;  // (0.949, 0.949, 0.949, 1) in either byte order

// Where a target pixel takes its colour: the bilinear footprint's top-left texel and weights.
struct MapEntry {
  int32_t offset;  // byte offset of the top-left texel; grey when kind is GREY
  uint8_t fx, fy;  // weights of the right and lower texels in 1/256, at most 255
  uint8_t kind;
  uint8_t pad;
};

enum : uint8_t { INSIDE = 0, EDGE = 1, GREY = 2 };

enum Technique : uint32_t { VPTZ = 1, PANO180 = 2, PANO360 = 3 };

// The family part (one view of one size) comes first.
struct Key {
  uint32_t technique;
  uint32_t inputWidth, inputHeight, inputPitch;
  PixelRect pixels;
  Viewport viewport;
  uint64_t lensHash;
  uint8_t constants[160];
};
constexpr uint32_t kFamilyBytes = offsetof(Key, lensHash);

float lensAt(const CpuImage& lens, float x) {
  // The lens lookup is 256 R32F texels sampled linearly with clamping; x is already offset by
  // half a texel so that x · 256 − 0.5 lands between table entries.
  const float* t = reinterpret_cast<const float*>(lens.data);
  float f = x * 256.0f - 0.5f;
  // Not f <= 0: a NaN (a calibration or camera of NaNs) would index far outside the table.
  if (!(f > 0)) return t[0];
  if (f >= 255) return t[255];
  int i = static_cast<int>(f);
  float w = f - float(i);
  return t[i] + (t[i + 1] - t[i]) * w;
}

bool inside(const float* b, float x, float y, bool strict) {
  return strict ? (x > b[0] && y > b[1] && x < b[2] && y < b[3]) : (x >= b[0] && y >= b[1] && x <= b[2] && y <= b[3]);
}

// The source point of a target pixel in normalised texture coordinates; false for grey.
bool vptzSource(const gfx::VptzConstants& k, const CpuImage& lens, float tx, float ty, float* sx, float* sy) {
  float cx = 0.5f - tx, cy = 0.5f - ty;
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = k.viewOpticalAxis[i] - (cx * k.viewImageAxisX[i] + cy * k.viewImageAxisY[i]);
  const float* m = k.cameraTransform;
  float e[3];
  for (int row = 0; row < 3; ++row) e[row] = m[row * 4] * d[0] + m[row * 4 + 1] * d[1] + m[row * 4 + 2] * d[2];
  float l = std::sqrt(e[0] * e[0] + e[1] * e[1]);
  float theta = e[2] > 0 ? std::atan(l / e[2]) : kPi / 2;
  float s = lensAt(lens, theta / (kPi * k.radius) + 0.5f / 256.0f);
  // Straight along the lens axis the point is the circle's centre.
  float r = l > 0 ? s * k.radius / l : 0;
  float px = (r * e[0] + k.offset[0]) / k.aspect + 0.5f, py = r * e[1] + k.offset[1] + 0.5f;
  *sx = px * k.uvSrcROI[2] + k.uvSrcROI[0];
  *sy = py * k.uvSrcROI[3] + k.uvSrcROI[1];
  return s < 1 && inside(k.subViewBounds, *sx, *sy, true);
}

bool pano180Source(const gfx::PanoramaConstants& k, float tx, float ty, float* sx, float* sy) {
  float fx = k.fov * k.viewParam;
  float x = tx * fx + (fx < 1 ? k.azimuth * (1 - fx) : 0.5f * (1 - fx)) - 0.5f;
  float x0 = x;
  float y = ty * k.fov + k.vertical * (1 - k.fov) - k.offset[1] - 0.5f;
  float q = k.radius * k.radius - y * y;
  // Rows above or below the image circle have no source.
  if (q < 0) return false;
  x = x * 2 * std::sqrt(q);
  float px = 0.5f + x / k.aspect + k.offset[0], py = 0.5f + y + k.offset[1];
  *sx = px * k.uvSrcROI[2] + k.uvSrcROI[0];
  *sy = py * k.uvSrcROI[3] + k.uvSrcROI[1];
  return x0 >= -0.5f && x0 <= 0.5f && inside(k.subViewBounds, *sx, *sy, false);
}

bool pano360Source(const gfx::PanoramaConstants& k, float tx, float ty, float* sx, float* sy) {
  float qx = tx, qy = ty;
  if (k.viewParam < 0) {
    qx = 1 - tx;
    qy = 1 - ty;
  }
  float fy = k.fov * std::fabs(k.viewParam) * k.maxFov;
  float y = qy * fy + (fy > 1 ? 0.5f * (1 - fy) : k.vertical * (1 - fy));
  y = y > 0 ? std::sqrt(y) : -1;
  float a = 2 * kPi * (k.azimuth + qx * k.fov * k.maxFov + k.maxFov * k.aspect * 0.5f - 0.5f);
  float r = y * k.radius;
  float px = 0.5f + (std::sin(a) * r + k.offset[0]) / k.aspect, py = 0.5f + std::cos(a) * r + k.offset[1];
  *sx = px * k.uvSrcROI[2] + k.uvSrcROI[0];
  *sy = py * k.uvSrcROI[3] + k.uvSrcROI[1];
  return y >= 0 && y <= 1 && inside(k.subViewBounds, *sx, *sy, false);
}

struct DewarpJob {
  const DrawState* state;
  Technique technique;
  MapEntry* map;
  uint32_t mapWidth;
  bool swap;          // input and target byte orders differ
  bool whiteBorder;   // the image sampler's border is opaque white (else clamp)
  bool wide;          // remap inside footprints eight pixels at a time (AVX2)
};

// Where a target pixel's source lies, in texels of the input, or false for grey.
struct SourcePoint {
  float x, y;
  bool ok;
};

SourcePoint sourceOf(const DewarpJob& job, float tx, float ty) {
  const DrawState& s = *job.state;
  float sx = 0, sy = 0;
  bool ok = job.technique == VPTZ      ? vptzSource(*reinterpret_cast<const gfx::VptzConstants*>(s.constants[0]), s.views[1], tx, ty, &sx, &sy)
            : job.technique == PANO180 ? pano180Source(*reinterpret_cast<const gfx::PanoramaConstants*>(s.constants[0]), tx, ty, &sx, &sy)
                                       : pano360Source(*reinterpret_cast<const gfx::PanoramaConstants*>(s.constants[0]), tx, ty, &sx, &sy);
  return {sx * float(s.views[0].width) - 0.5f, sy * float(s.views[0].height) - 0.5f, ok};
}

MapEntry entryFor(const CpuImage& input, const SourcePoint& p) {
  if (!p.ok) return {0, 0, 0, GREY, 0};
  // Floors without a library call; weights in 1/256 of a texel.
  int32_t x0 = int32_t(p.x), y0 = int32_t(p.y);
  x0 -= p.x < float(x0);
  y0 -= p.y < float(y0);
  auto weight = [](float f) { return uint8_t(std::min(255, int32_t(f * 256.0f + 0.5f))); };
  uint8_t wx = weight(p.x - float(x0)), wy = weight(p.y - float(y0));
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < int32_t(input.width) && y0 + 1 < int32_t(input.height))
    return {int32_t(y0 * input.rowPitch + uint32_t(x0) * 4), wx, wy, INSIDE, 0};
  // Footprints over the edge keep their texel position; the border is resolved per pixel.
  return {int32_t((uint32_t(x0 + 1) & 0xFFFF) | uint32_t(y0 + 1) << 16), wx, wy, EDGE, 0};
}

// The mapping is smooth, so it is evaluated exactly on a grid of CELL × CELL pixels and
// interpolated inside cells whose four corners all have a source; other cells are exact.
constexpr int32_t CELL = 8;
constexpr float kMaxInterpolationError = 0.125f;  // texels, at the cell's centre
constexpr int32_t MAX_GRID = 16384 / CELL + 2;

void buildRows(void* context, uint32_t first, uint32_t end) {
  const DewarpJob& job = *static_cast<const DewarpJob*>(context);
  const DrawState& s = *job.state;
  const CpuImage& input = s.views[0];
  const Viewport& v = s.viewport;
  const int32_t width = int32_t(job.mapWidth);
  const int32_t gridColumns = (width - 1) / CELL + 2;
  FATAL_ASSERT(gridColumns <= MAX_GRID);
  SourcePoint top[MAX_GRID], bottom[MAX_GRID];
  auto tx = [&](int32_t col) { return (float(s.pixels.left + col) + 0.5f - v.x) / v.width; };
  auto ty = [&](int32_t row) { return (float(s.pixels.top + row) + 0.5f - v.y) / v.height; };
  auto gridRow = [&](SourcePoint* out, int32_t row) {
    for (int32_t g = 0; g < gridColumns; ++g) out[g] = sourceOf(job, tx(g * CELL), ty(row));
  };
  gridRow(bottom, int32_t(first));
  for (int32_t r0 = int32_t(first); r0 < int32_t(end); r0 += CELL) {
    std::memcpy(top, bottom, sizeof(SourcePoint) * gridColumns);
    gridRow(bottom, r0 + CELL);
    const int32_t rows = std::min(CELL, int32_t(end) - r0);
    for (int32_t g = 0; g + 1 < gridColumns; ++g) {
      const SourcePoint &a = top[g], &b = top[g + 1], &c = bottom[g], &d = bottom[g + 1];
      const int32_t c0 = g * CELL, c1 = std::min(c0 + CELL, width);
      bool smooth = a.ok && b.ok && c.ok && d.ok;
      if (smooth) {
        // Where the mapping bends within the cell (near the centre of a ring), evaluate exactly.
        const int32_t mc = c0 + CELL / 2, mr = r0 + CELL / 2;
        SourcePoint exact = sourceOf(job, tx(mc), ty(mr));
        float ix = (a.x + b.x + c.x + d.x) * 0.25f, iy = (a.y + b.y + c.y + d.y) * 0.25f;
        smooth = exact.ok && std::fabs(exact.x - ix) + std::fabs(exact.y - iy) < kMaxInterpolationError;
      }
      for (int32_t r = 0; r < rows; ++r) {
        MapEntry* out = job.map + uint64_t(r0 + r) * job.mapWidth;
        const float fy = float(r) / CELL;
        const float lx = a.x + (c.x - a.x) * fy, ly = a.y + (c.y - a.y) * fy;
        const float rx = b.x + (d.x - b.x) * fy, ry = b.y + (d.y - b.y) * fy;
        for (int32_t col = c0; col < c1; ++col) {
          if (smooth) {
            const float fx = float(col - c0) / CELL;
            out[col] = entryFor(input, {lx + (rx - lx) * fx, ly + (ry - ly) * fx, true});
          } else {
            out[col] = entryFor(input, sourceOf(job, tx(col), ty(r0 + r)));
          }
        }
      }
    }
  }
}

// Bilinear blend of four texels, two channels at a time in 16-bit lanes; weights in 1/256.
inline uint32_t lerpTexels(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
  const uint32_t ix = 256 - fx, iy = 256 - fy;
  auto lerp = [](uint32_t p, uint32_t q, uint32_t wp, uint32_t wq) {
    uint32_t even = ((p & 0x00FF00FFu) * wp + (q & 0x00FF00FFu) * wq + 0x00800080u) >> 8 & 0x00FF00FFu;
    uint32_t odd = (((p >> 8) & 0x00FF00FFu) * wp + ((q >> 8) & 0x00FF00FFu) * wq + 0x00800080u) & 0xFF00FF00u;
    return even | odd;
  };
  return lerp(lerp(a, b, ix, fx), lerp(c, d, ix, fx), iy, fy);
}

inline uint32_t swapRB(uint32_t p) { return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16; }

// The bilinear blend of lerpTexels for eight pixels whose footprints lie inside: the upper and lower
// texel pairs gathered 64 bits at a time, each pair's channels interleaved into words and weighed
// by a multiply-add, across and then down; the same rounding. Pixels 0-3 in lo, 4-7 in hi.
__attribute__((target("avx2"))) inline __m256i blendPair(__m256i pairs, __m256i weights) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), _mm256_set1_epi32(0x80)), 8);
}

// Four pixels (entries' offsets and weights in the low and high halves of packed): their blended
// double words, channel per double word, pixels 0 and 2 in the first result, 1 and 3 in the second.
__attribute__((target("avx2"))) inline void blendFour(const uint8_t* src, uint32_t pitch, __m256i packed, __m256i* even,
                                                      __m256i* odd) {
  const __m128i offsets = _mm256_castsi256_si128(packed);
  const __m128i meta = _mm256_extracti128_si256(packed, 1);
  const __m256i top = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(src), offsets, 1);
  const __m256i bottom = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(src + pitch), offsets, 1);
  // Per pixel: a0 b0 a1 b1 a2 b2 a3 b3.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                              7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i t = _mm256_shuffle_epi8(top, interleave), b = _mm256_shuffle_epi8(bottom, interleave);
  // Weights (256 - w) | w << 16 per pixel, from fx and fy.
  const __m128i fx = _mm_and_si128(meta, _mm_set1_epi32(0xFF));
  const __m128i fy = _mm_and_si128(_mm_srli_epi32(meta, 8), _mm_set1_epi32(0xFF));
  const __m256i wx = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), fx), _mm_slli_epi32(fx, 16)));
  const __m256i wy = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), fy), _mm_slli_epi32(fy, 16)));
  const __m256i pickEven = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), pickOdd = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i wxEven = _mm256_permutevar8x32_epi32(wx, pickEven), wxOdd = _mm256_permutevar8x32_epi32(wx, pickOdd);
  const __m256i wyEven = _mm256_permutevar8x32_epi32(wy, pickEven), wyOdd = _mm256_permutevar8x32_epi32(wy, pickOdd);
  // unpacklo: pixel 0 (lane 0) and 2 (lane 1); unpackhi: pixels 1 and 3.
  const __m256i upperEven = blendPair(_mm256_unpacklo_epi8(t, zero), wxEven);
  const __m256i lowerEven = blendPair(_mm256_unpacklo_epi8(b, zero), wxEven);
  const __m256i upperOdd = blendPair(_mm256_unpackhi_epi8(t, zero), wxOdd);
  const __m256i lowerOdd = blendPair(_mm256_unpackhi_epi8(b, zero), wxOdd);
  *even = blendPair(_mm256_or_si256(upperEven, _mm256_slli_epi32(lowerEven, 16)), wyEven);
  *odd = blendPair(_mm256_or_si256(upperOdd, _mm256_slli_epi32(lowerOdd, 16)), wyOdd);
}

// Remaps the leading multiples of eight pixels of a row whose footprints all lie inside; returns
// the first column left for the plain loop (at a group that has an edge or grey pixel).
__attribute__((target("avx2"))) uint32_t remapInsideAvx2(const MapEntry* map, uint32_t count, const uint8_t* src,
                                                         uint32_t pitch, bool swap, uint32_t* out) {
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i kinds = _mm256_set1_epi32(0x00FF0000);
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i swapRB = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                          10, 9, 8, 11, 14, 13, 12, 15);
  uint32_t col = 0;
  for (; col + 8 <= count; col += 8) {
    // Offsets in the low half, weights and kind in the high half.
    const __m256i lo = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + col)), split);
    const __m256i hi =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + col + 4)), split);
    if (!_mm256_testz_si256(_mm256_permute2x128_si256(lo, hi, 0x31), kinds)) break;
    __m256i e0, o0, e1, o1;
    blendFour(src, pitch, lo, &e0, &o0);
    blendFour(src, pitch, hi, &e1, &o1);
    // Words: lane 0 pixels 0, 1 (then 4, 5), lane 1 pixels 2, 3 (then 6, 7).
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(e0, o0), _mm256_packus_epi32(e1, o1));
    __m256i pixels = _mm256_permutevar8x32_epi32(bytes, order);
    if (swap) pixels = _mm256_shuffle_epi8(pixels, swapRB);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + col), pixels);
  }
  return col;
}

void remapRows(void* context, uint32_t first, uint32_t end) {
  const DewarpJob& job = *static_cast<const DewarpJob*>(context);
  const DrawState& s = *job.state;
  const CpuImage& input = s.views[0];
  const uint8_t* src = input.data;
  const uint32_t pitch = input.rowPitch;
  for (uint32_t row = first; row < end; ++row) {
    const MapEntry* map = job.map + uint64_t(row) * job.mapWidth;
    uint32_t* out = reinterpret_cast<uint32_t*>(s.target.data + uint64_t(s.pixels.top + int32_t(row)) * s.target.rowPitch) +
                    s.pixels.left;
    for (uint32_t col = 0; col < job.mapWidth; ++col) {
      if (job.wide && (col & 7) == 0) {
        col += remapInsideAvx2(map + col, job.mapWidth - col, src, pitch, job.swap, out + col);
        if (col >= job.mapWidth) break;
      }
      const MapEntry e = map[col];
      uint32_t fx = e.fx, fy = e.fy;
      uint32_t p;
      if (e.kind == INSIDE) {
        const uint8_t* t = src + e.offset;
        uint32_t a, b, c, d;
        std::memcpy(&a, t, 4);
        std::memcpy(&b, t + 4, 4);
        std::memcpy(&c, t + pitch, 4);
        std::memcpy(&d, t + pitch + 4, 4);
        p = lerpTexels(a, b, c, d, fx, fy);
      } else if (e.kind == GREY) {
        out[col] = kGrey;
        continue;
      } else {
        int32_t x0 = int32_t(uint32_t(e.offset) & 0xFFFF) - 1, y0 = int32_t(uint32_t(e.offset) >> 16) - 1;
        auto texel = [&](int32_t x, int32_t y) -> uint32_t {
          bool out = x < 0 || y < 0 || x >= int32_t(input.width) || y >= int32_t(input.height);
          if (out && job.whiteBorder) return 0xFFFFFFFFu;
          x = x < 0 ? 0 : (x >= int32_t(input.width) ? int32_t(input.width) - 1 : x);
          y = y < 0 ? 0 : (y >= int32_t(input.height) ? int32_t(input.height) - 1 : y);
          uint32_t v;
          std::memcpy(&v, src + uint64_t(y) * pitch + uint32_t(x) * 4, 4);
          return v;
        };
        p = lerpTexels(texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx, fy);
      }
      out[col] = job.swap ? swapRB(p) : p;
    }
  }
}

uint64_t hashBytes(const uint8_t* data, uint64_t size) {
  uint64_t h = 1469598103934665603ull;
  for (uint64_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

void dewarp(const DrawState& s, Technique technique) {
  const CpuImage& input = s.views[0];
  FATAL_ASSERT(input.data && s.constants[0]);
  FATAL_ASSERT_MSG(s.targetFormat == FORMAT_B8G8R8A8_UNORM || s.targetFormat == FORMAT_R8G8B8A8_UNORM,
                   "Unsupported render target format");
  FATAL_ASSERT_MSG(input.format == FORMAT_B8G8R8A8_UNORM || input.format == FORMAT_R8G8B8A8_UNORM,
                   "Unsupported dewarp input format");
  uint32_t constantBytes = technique == VPTZ ? sizeof(gfx::VptzConstants) : sizeof(gfx::PanoramaConstants);
  FATAL_ASSERT(s.constantSizes[0] >= constantBytes);
  if (technique == VPTZ) FATAL_ASSERT(s.views[1].data && s.views[1].width >= 256);
  Key key = {};
  key.technique = technique;
  key.inputWidth = input.width;
  key.inputHeight = input.height;
  key.inputPitch = input.rowPitch;
  key.pixels = s.pixels;
  key.viewport = s.viewport;
  key.lensHash = technique == VPTZ ? hashBytes(s.views[1].data, 1024) : 0;
  std::memcpy(key.constants, s.constants[0], constantBytes);
  DewarpJob job = {&s, technique, nullptr, uint32_t(s.pixels.right - s.pixels.left),
                   input.format != s.targetFormat, technique == VPTZ, vectorBits(s.device) >= 256};
  uint32_t rows = uint32_t(s.pixels.bottom - s.pixels.top);
  bool fresh = false;
  job.map = static_cast<MapEntry*>(kernelScratch(s.device, &key, sizeof(key), kFamilyBytes, uint64_t(job.mapWidth) * rows * sizeof(MapEntry), &fresh));
  // A view whose parameters did not change reuses its coordinate map.
  if (fresh) parallelBands(s.device, rows, CELL * 4, &buildRows, &job);
  parallelBands(s.device, rows, 16, &remapRows, &job);
}

}  // namespace

void dewarpVptz(const DrawState& state) { dewarp(state, VPTZ); }
void dewarpPano180(const DrawState& state) { dewarp(state, PANO180); }
void dewarpPano360(const DrawState& state) { dewarp(state, PANO360); }

}  // namespace rhi::kernels
