/*
 * Draws textured triangles on the processor and writes them as opaque grey. Both entry points go
 * through drawTiles, which projects the vertices once on the calling thread, either directly from
 * unit-square positions or through a matrix, and then hands the rows of the target to
 * parallelBands. Every band walks the whole triangle list but writes only its own rows, so bands
 * share the vertices read-only and later triangles still overwrite earlier ones.
 */
#include "graphics/linux/tile_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/platform/fatal_assert.h"

namespace rhi::kernels {

namespace {

struct ScreenVertex {
  float x, y;       // pixels
  float invW;       // 1 / clip w (1 without perspective)
  float a[3];       // u, v, slot, each divided by clip w
};

struct TileJob {
  const DrawState* state;
  const ScreenVertex* vertices;
  uint32_t count;  // a multiple of 3
  bool bgra;
};

float wrapCoord(float c, uint32_t address) {
  // Keeps the fraction, also below zero: 1.25 gives 0.25 and -0.25 gives 0.75.
  if (address == ADDRESS_WRAP) return c - std::floor(c);
  if (address == ADDRESS_MIRROR) {
    // Folds into a period of 2, then reflects the upper half: 1.25 gives 0.75 and -0.25 becomes
    // 1.75, then 0.25.
    float m = c - 2 * std::floor(c / 2);
    return m > 1 ? 2 - m : m;
  }
  // Other modes pass through; the texel clamps in sample then hold the coordinate at the border.
  return c;
}

// The slot texture at (u, v, slot): bilinear or point within the slice; the slice is the nearest
// (array slot index, or the normalised depth of a volume).
void sample(const CpuImage& image, const SamplerDesc* sampler, float u, float v, float w, float* rgb) {
  bool linear = !sampler || sampler->minFilter == FILTER_LINEAR;
  u = wrapCoord(u, sampler ? sampler->addressU : ADDRESS_CLAMP);
  v = wrapCoord(v, sampler ? sampler->addressV : ADDRESS_CLAMP);
  // With 8 slices, a volume depth of 0.5 picks slice 4; a depth of 1.0 gives 8, which the clamp
  // brings back to 7.
  int32_t slice = image.volume ? int32_t(std::floor(w * float(image.slices))) : int32_t(std::lround(w));
  slice = std::clamp(slice, 0, int32_t(image.slices) - 1);
  const uint8_t* base = image.data + uint64_t(slice) * image.sliceStride;
  int32_t W = int32_t(image.width), H = int32_t(image.height);
  // Texel centres lie at half coordinates, so linear filtering shifts by 0.5: u = 0.5 on 4 texels
  // gives fx = 1.5, an equal blend of texels 1 and 2.
  float fx = u * W - (linear ? 0.5f : 0.0f), fy = v * H - (linear ? 0.5f : 0.0f);
  int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
  float wx = linear ? fx - float(x0) : 0, wy = linear ? fy - float(y0) : 0;
  // Taken from x0 and y0 before they are clamped: at x0 = -1 both neighbours must become texel 0,
  // not 0 and 1.
  int32_t x1 = std::clamp(x0 + 1, 0, W - 1), y1 = std::clamp(y0 + 1, 0, H - 1);
  x0 = std::clamp(x0, 0, W - 1);
  y0 = std::clamp(y0, 0, H - 1);
  bool swap = image.format == FORMAT_B8G8R8A8_UNORM;
  for (int c = 0; c < 3; ++c) {
    int ch = swap ? 2 - c : c;
    auto at = [&](int32_t x, int32_t y) { return float(base[uint64_t(y) * image.rowPitch + uint32_t(x) * 4 + ch]); };
    float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
    float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
    rgb[c] = (top + (bottom - top) * wy) / 255.0f;
  }
}

// Twice the signed area of the triangle a, b, p; the sign tells on which side of a to b the point
// lies.
float edge(const ScreenVertex& a, const ScreenVertex& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

void tileRows(void* context, uint32_t first, uint32_t end) {
  const TileJob& job = *static_cast<const TileJob*>(context);
  const DrawState& s = *job.state;
  const int32_t top = s.pixels.top + int32_t(first), bottom = s.pixels.top + int32_t(end);
  for (uint32_t t = 0; t + 2 < job.count; t += 3) {
    const ScreenVertex &a = job.vertices[t], &b = job.vertices[t + 1], &c = job.vertices[t + 2];
    float area = edge(a, b, c.x, c.y);
    // A degenerate triangle covers nothing and would divide by zero below.
    if (area == 0) continue;
    int32_t x0 = std::max(s.pixels.left, int32_t(std::floor(std::min({a.x, b.x, c.x}))));
    int32_t x1 = std::min(s.pixels.right, int32_t(std::ceil(std::max({a.x, b.x, c.x}))) + 1);
    // Clipping to the band's rows keeps two workers from writing the same pixel.
    int32_t y0 = std::max(top, int32_t(std::floor(std::min({a.y, b.y, c.y}))));
    int32_t y1 = std::min(bottom, int32_t(std::ceil(std::max({a.y, b.y, c.y}))) + 1);
    for (int32_t y = y0; y < y1; ++y) {
      uint32_t* out = reinterpret_cast<uint32_t*>(s.target.data + uint64_t(y) * s.target.rowPitch);
      float py = float(y) + 0.5f;
      for (int32_t x = x0; x < x1; ++x) {
        float px = float(x) + 0.5f;
        // Barycentric weights; pixels on a shared edge belong to both triangles, so tiles that
        // meet leave no gap (the writes are opaque).
        float wa = edge(b, c, px, py) / area, wb = edge(c, a, px, py) / area, wc = edge(a, b, px, py) / area;
        // Dividing by the signed area makes inside weights non-negative for either winding, so no
        // triangle is culled by its facing.
        if (wa < 0 || wb < 0 || wc < 0) continue;
        float invW = wa * a.invW + wb * b.invW + wc * c.invW;
        float attr[3];
        // Attributes over w are linear on screen, so dividing by the interpolated 1/w restores
        // them. Halfway between u = 0 at w = 1 and u = 1 at w = 2: 0.25 / 0.75 = 1/3.
        for (int i = 0; i < 3; ++i) attr[i] = (wa * a.a[i] + wb * b.a[i] + wc * c.a[i]) / invW;
        float rgb[3];
        sample(s.views[0], s.samplers[0], attr[0], attr[1], attr[2], rgb);
        float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
        auto l = uint32_t(std::clamp(luma, 0.0f, 1.0f) * 255.0f + 0.5f);
        // Red, green and blue are equal, so the same word suits both accepted target formats.
        out[x] = l | l << 8 | l << 16 | 0xFF000000u;
      }
    }
  }
}

constexpr uint32_t MAX_VERTICES = 6 * 1024;

void drawTiles(const DrawState& s, bool perspective) {
  FATAL_ASSERT(s.views[0].data && s.vertices && s.vertexStride >= 24);
  FATAL_ASSERT_MSG(s.targetFormat == FORMAT_R8G8B8A8_UNORM || s.targetFormat == FORMAT_B8G8R8A8_UNORM,
                   "Unsupported render target format");
  FATAL_ASSERT(s.vertexCount <= MAX_VERTICES);
  const float* m = nullptr;
  if (perspective) {
    FATAL_ASSERT(s.vertexConstants[0] && s.vertexConstantSizes[0] >= 64);
    m = reinterpret_cast<const float*>(s.vertexConstants[0]);
  }
  static ScreenVertex vertices[MAX_VERTICES];  // main thread only, like every draw
  const Viewport& vp = s.viewport;
  uint32_t count = 0;
  for (uint32_t t = 0; t + 2 < s.vertexCount; t += 3) {
    bool keep = true;
    for (uint32_t k = 0; k < 3; ++k) {
      float in[6];
      // Six floats: position, then u, v and slot. The stride may exceed these 24 bytes.
      std::memcpy(in, s.vertices + (s.firstVertex + t + k) * s.vertexStride, sizeof(in));
      ScreenVertex& v = vertices[count + k];
      // Maps 0..1 with y downwards to clip space; the viewport step undoes it, so y = 0.25 lands a
      // quarter of the way down.
      float cx = in[0] * 2 - 1, cy = -(in[1] * 2) + 1, cw = 1;
      if (perspective) {
        // Column-major: element (row r, column c) at r + 4c.
        float p[4] = {in[0], in[1], in[2], 1};
        float clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[r + 4] * p[1] + m[r + 8] * p[2] + m[r + 12] * p[3];
        // Triangles reaching behind the eye are left out rather than clipped.
        if (clip[3] <= 1e-6f) keep = false;
        cw = clip[3];
        cx = clip[0] / cw;
        cy = clip[1] / cw;
      }
      v.x = vp.x + (cx + 1) * 0.5f * vp.width;
      v.y = vp.y + (1 - cy) * 0.5f * vp.height;
      v.invW = 1 / cw;
      for (int i = 0; i < 3; ++i) v.a[i] = in[3 + i] * v.invW;
    }
    // A rejected triangle leaves count alone, so the next one overwrites its slots.
    if (keep) count += 3;
  }
  TileJob job = {&s, vertices, count, s.targetFormat == FORMAT_B8G8R8A8_UNORM};
  // The job lives on this stack frame, which is enough because parallelBands returns only once
  // every band is done.
  parallelBands(s.device, uint32_t(s.pixels.bottom - s.pixels.top), 16, &tileRows, &job);
}

}  // namespace

void tileRender2d(const DrawState& state) { drawTiles(state, false); }
void tileRender3d(const DrawState& state) { drawTiles(state, true); }

}  // namespace rhi::kernels
