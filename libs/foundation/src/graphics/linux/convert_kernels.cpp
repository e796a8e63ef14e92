#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "graphics/linux/image_kernels.h"
#include "graphics/rhi/imageprocessing_constants.h"

namespace rhi::kernels {

namespace {

using gfx::ConvertConstants;

uint8_t unorm8(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

uint32_t packPixel(bool bgra, uint8_t r, uint8_t g, uint8_t b) {
  return bgra ? (uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u)
              : (uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u);
}

bool targetIsBgra(const DrawState& state) {
  FATAL_ASSERT_MSG(state.targetFormat == FORMAT_B8G8R8A8_UNORM || state.targetFormat == FORMAT_R8G8B8A8_UNORM,
                   "Unsupported render target format");
  return state.targetFormat == FORMAT_B8G8R8A8_UNORM;
}

uint32_t* targetRow(const DrawState& state, int32_t y) {
  return reinterpret_cast<uint32_t*>(state.target.data + uint64_t(y) * state.target.rowPitch);
}

// The value of a texel channel as the sampler returns it.
struct DecodeTable {
  float v[256];
};

const DecodeTable& decodeTable(uint32_t format) {
  static const DecodeTable unorm = [] {
    DecodeTable t;
    for (int i = 0; i < 256; ++i) t.v[i] = i / 255.0f;
    return t;
  }();
  static const DecodeTable snorm = [] {
    DecodeTable t;
    for (int i = 0; i < 256; ++i) t.v[i] = std::max(static_cast<int8_t>(i) / 127.0f, -1.0f);
    return t;
  }();
  bool isSigned = format == FORMAT_R8_SNORM || format == FORMAT_R8G8_SNORM || format == FORMAT_R8G8B8A8_SNORM;
  return isSigned ? snorm : unorm;
}

// One axis of a texture fetch: the two texels and the weight (0 to 256) of the second.
struct Tap {
  int32_t i0, i1;
  int32_t w;
};

Tap tapAt(float coord, int32_t size, bool linear) {
  if (!linear) {
    int32_t i = static_cast<int32_t>(std::floor(coord * size));
    i = std::clamp(i, 0, size - 1);
    return {i, i, 0};
  }
  float f = coord * size - 0.5f;
  float fl = std::floor(f);
  int32_t i0 = static_cast<int32_t>(fl);
  int32_t w = static_cast<int32_t>((f - fl) * 256.0f + 0.5f);
  return {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), w};
}

float fetch(const CpuImage& image, const DecodeTable& table, uint32_t channels, uint32_t channel, const Tap& tx,
            const Tap& ty) {
  const uint8_t* r0 = image.data + uint64_t(ty.i0) * image.rowPitch;
  const uint8_t* r1 = image.data + uint64_t(ty.i1) * image.rowPitch;
  float a = table.v[r0[tx.i0 * channels + channel]], b = table.v[r0[tx.i1 * channels + channel]];
  float c = table.v[r1[tx.i0 * channels + channel]], d = table.v[r1[tx.i1 * channels + channel]];
  float wx = tx.w / 256.0f, wy = ty.w / 256.0f;
  float top = a + (b - a) * wx, bottom = c + (d - c) * wx;
  return top + (bottom - top) * wy;
}

struct ColourRows {
  float m[12];
  float unpack[4];
};

void toRgb(const ColourRows& k, float y, float u, float v, float* rgb) {
  u = u * k.unpack[0] + k.unpack[2];
  v = v * k.unpack[1] + k.unpack[3];
  for (int row = 0; row < 3; ++row) rgb[row] = k.m[row * 4] * y + k.m[row * 4 + 1] * u + k.m[row * 4 + 2] * v + k.m[row * 4 + 3];
}

ColourRows colourRows(const ConvertConstants& c) {
  ColourRows k;
  std::memcpy(k.m, c.colorTransferMatrix, sizeof(k.m));
  std::memcpy(k.unpack, c.chromaUnpackTransform, sizeof(k.unpack));
  return k;
}

const ConvertConstants& convertConstants(const DrawState& state) {
  FATAL_ASSERT(state.constants[0] && state.constantSizes[0] >= sizeof(ConvertConstants));
  return *reinterpret_cast<const ConvertConstants*>(state.constants[0]);
}

// The quad's texture coordinate of a pixel centre.
float tCoord(int32_t pixel, float origin, float extent) { return (pixel + 0.5f - origin) / extent; }

// ---- NV12 and luma + chroma pairs, point sampled one texel per pixel -------------------------

// 16.16 fixed-point coefficients per output channel applied to the luma byte and the chroma
// values (bytes for unsigned chroma, signed bytes clamped to -127 for signed chroma).
struct FixedRows {
  int32_t y[3], u[3], v[3], bias[3];
};

FixedRows fixedRows(const ColourRows& k, bool signedChroma) {
  float q = signedChroma ? 1.0f / 127.0f : 1.0f / 255.0f;
  FixedRows f;
  for (int row = 0; row < 3; ++row) {
    const float* m = &k.m[row * 4];
    f.y[row] = static_cast<int32_t>(std::lround(m[0] * 65536.0));
    f.u[row] = static_cast<int32_t>(std::lround(255.0 * m[1] * k.unpack[0] * q * 65536.0));
    f.v[row] = static_cast<int32_t>(std::lround(255.0 * m[2] * k.unpack[1] * q * 65536.0));
    f.bias[row] = static_cast<int32_t>(std::lround(255.0 * (m[1] * k.unpack[2] + m[2] * k.unpack[3] + m[3]) * 65536.0)) + 32768;
  }
  return f;
}

inline int32_t chromaValue(uint8_t c, bool signedChroma) {
  if (!signedChroma) return c;
  int32_t s = static_cast<int8_t>(c);
  return s < -127 ? -127 : s;
}

inline uint32_t clampByte(int32_t v) {
  v >>= 16;
  return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Pairs of pixels sharing one chroma sample; straight-line code the compiler vectorises.
template <bool Signed, bool Bgra>
__attribute__((target_clones("avx2", "default"))) void convertPairs(const uint8_t* __restrict luma,
                                                                    const uint8_t* __restrict chroma,
                                                                    uint32_t* __restrict out, int32_t pairs,
                                                                    const FixedRows& f) {
  const int32_t yr = f.y[0], yg = f.y[1], yb = f.y[2];
  const int32_t ur = f.u[0], ug = f.u[1], ub = f.u[2];
  const int32_t vr = f.v[0], vg = f.v[1], vb = f.v[2];
  const int32_t br = f.bias[0], bg = f.bias[1], bb = f.bias[2];
  for (int32_t i = 0; i < pairs; ++i) {
    int32_t u = chromaValue(chroma[2 * i], Signed), v = chromaValue(chroma[2 * i + 1], Signed);
    int32_t cr = ur * u + vr * v + br, cg = ug * u + vg * v + bg, cb = ub * u + vb * v + bb;
    for (int32_t k = 0; k < 2; ++k) {
      int32_t y = luma[2 * i + k];
      uint32_t r = clampByte(yr * y + cr), g = clampByte(yg * y + cg), b = clampByte(yb * y + cb);
      out[2 * i + k] = Bgra ? (b | g << 8 | r << 16 | 0xFF000000u) : (r | g << 8 | b << 16 | 0xFF000000u);
    }
  }
}

using PairsFn = void (*)(const uint8_t*, const uint8_t*, uint32_t*, int32_t, const FixedRows&);

struct DirectJob {
  const DrawState* state;
  FixedRows rows;
  PairsFn pairs;
  bool signedChroma;
  bool bgra;
  int32_t dx, dy;  // source texel = target pixel + (dx, dy)
};

void convertPixel(const DirectJob& job, const uint8_t* luma, const uint8_t* chroma, int32_t sx, uint32_t* out) {
  int32_t y = luma[sx];
  int32_t u = chromaValue(chroma[(sx >> 1) * 2], job.signedChroma), v = chromaValue(chroma[(sx >> 1) * 2 + 1], job.signedChroma);
  const FixedRows& f = job.rows;
  uint32_t r = clampByte(f.y[0] * y + f.u[0] * u + f.v[0] * v + f.bias[0]);
  uint32_t g = clampByte(f.y[1] * y + f.u[1] * u + f.v[1] * v + f.bias[1]);
  uint32_t b = clampByte(f.y[2] * y + f.u[2] * u + f.v[2] * v + f.bias[2]);
  *out = packPixel(job.bgra, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

void directRows(void* context, uint32_t first, uint32_t end) {
  const DirectJob& job = *static_cast<const DirectJob*>(context);
  const DrawState& s = *job.state;
  const CpuImage& lumaPlane = s.views[0];
  const CpuImage& chromaPlane = s.views[1];
  for (uint32_t row = first; row < end; ++row) {
    int32_t y = s.pixels.top + static_cast<int32_t>(row);
    int32_t sy = y + job.dy;
    const uint8_t* luma = lumaPlane.data + uint64_t(sy) * lumaPlane.rowPitch;
    const uint8_t* chroma = chromaPlane.data + uint64_t(sy >> 1) * chromaPlane.rowPitch;
    uint32_t* out = targetRow(s, y);
    int32_t x = s.pixels.left;
    int32_t sx = x + job.dx;
    if (sx & 1) convertPixel(job, luma, chroma, sx++, &out[x++]);
    int32_t pairs = (s.pixels.right - x) / 2;
    job.pairs(luma + sx, chroma + sx, out + x, pairs, job.rows);
    x += pairs * 2;
    sx += pairs * 2;
    if (x < s.pixels.right) convertPixel(job, luma, chroma, sx, &out[x]);
  }
}

// True when the viewport maps pixel centres one to one onto texels of the source rectangle.
bool oneToOne(const DrawState& s, const float* srcRect, const CpuImage& plane, int32_t* dx, int32_t* dy) {
  const Viewport& v = s.viewport;
  double left = double(srcRect[0]) * plane.width, top = double(srcRect[1]) * plane.height;
  double width = double(srcRect[2] - srcRect[0]) * plane.width, height = double(srcRect[3] - srcRect[1]) * plane.height;
  auto isInt = [](double d) { return std::fabs(d - std::round(d)) < 1e-3; };
  if (!isInt(left) || !isInt(top) || !isInt(v.x) || !isInt(v.y)) return false;
  if (std::fabs(width - v.width) > 1e-3 || std::fabs(height - v.height) > 1e-3) return false;
  *dx = static_cast<int32_t>(std::lround(left - v.x));
  *dy = static_cast<int32_t>(std::lround(top - v.y));
  int32_t sx0 = s.pixels.left + *dx, sy0 = s.pixels.top + *dy;
  return sx0 >= 0 && sy0 >= 0 && s.pixels.right + *dx <= int32_t(plane.width) &&
         s.pixels.bottom + *dy <= int32_t(plane.height);
}

// ---- The general path: any scale, point or bilinear -------------------------------------------

struct SampledJob {
  const DrawState* state;
  ColourRows colour;
  bool linear;
  bool bgra;
  bool peeking;
  float peekingColor[3];
};

void sampledRows(void* context, uint32_t first, uint32_t end) {
  const SampledJob& job = *static_cast<const SampledJob*>(context);
  const DrawState& s = *job.state;
  const ConvertConstants& c = convertConstants(s);
  const CpuImage& luma = s.views[0];
  const CpuImage& chroma = s.views[1];
  const DecodeTable& lumaTable = decodeTable(luma.format);
  const DecodeTable& chromaTable = decodeTable(chroma.format);
  const Viewport& v = s.viewport;
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    float cy = c.srcRect[1] + (c.srcRect[3] - c.srcRect[1]) * tCoord(py, v.y, v.height);
    Tap ly = tapAt(cy, luma.height, job.linear), cyTap = tapAt(cy, chroma.height, job.linear);
    uint32_t* out = targetRow(s, py);
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      float cx = c.srcRect[0] + (c.srcRect[2] - c.srcRect[0]) * tCoord(px, v.x, v.width);
      Tap lx = tapAt(cx, luma.width, job.linear), cxTap = tapAt(cx, chroma.width, job.linear);
      float y = fetch(luma, lumaTable, 1, 0, lx, ly);
      float u = fetch(chroma, chromaTable, 2, 0, cxTap, cyTap);
      float w = fetch(chroma, chromaTable, 2, 1, cxTap, cyTap);
      float rgb[3];
      toRgb(job.colour, y, u, w, rgb);
      if (job.peeking) {
        // Sobel over the 3 × 3 luma neighbourhood, one texel apart.
        float n[3][3];
        for (int j = -1; j <= 1; ++j) {
          Tap ty = tapAt(cy + j * c.invPixelSize[1], luma.height, job.linear);
          for (int i = -1; i <= 1; ++i)
            n[j + 1][i + 1] = fetch(luma, lumaTable, 1, 0, tapAt(cx + i * c.invPixelSize[0], luma.width, job.linear), ty);
        }
        float gx = -n[0][0] + n[0][2] - 2 * n[1][0] + 2 * n[1][2] - n[2][0] + n[2][2];
        float gy = -n[0][0] - 2 * n[0][1] - n[0][2] + n[2][0] + 2 * n[2][1] + n[2][2];
        float m = std::sqrt(gx * gx + gy * gy);
        for (int ch = 0; ch < 3; ++ch) {
          float k = m * job.peekingColor[ch];
          rgb[ch] = rgb[ch] * (1 - k) + k;
        }
      }
      out[px] = packPixel(job.bgra, unorm8(rgb[0]), unorm8(rgb[1]), unorm8(rgb[2]));
    }
  }
}

uint32_t rowCount(const DrawState& s) { return static_cast<uint32_t>(s.pixels.bottom - s.pixels.top); }

void planarConvert(const DrawState& s, bool peeking) {
  if (!s.views[0].data || !s.views[1].data) return;
  const ConvertConstants& c = convertConstants(s);
  bool bgra = targetIsBgra(s);
  bool linear = s.samplers[0] && s.samplers[0]->minFilter == FILTER_LINEAR;
  int32_t dx, dy;
  if (!peeking && !linear && oneToOne(s, c.srcRect, s.views[0], &dx, &dy)) {
    bool isSigned = s.views[1].format == FORMAT_R8G8_SNORM;
    DirectJob job = {&s, fixedRows(colourRows(c), isSigned), nullptr, isSigned, bgra, dx, dy};
    job.pairs = isSigned ? (bgra ? &convertPairs<true, true> : &convertPairs<true, false>)
                         : (bgra ? &convertPairs<false, true> : &convertPairs<false, false>);
    parallelBands(s.device, rowCount(s), 16, &directRows, &job);
    return;
  }
  SampledJob job = {&s, colourRows(c), linear, bgra, peeking, {}};
  std::memcpy(job.peekingColor, c.offsetsOrPeekingColor, sizeof(job.peekingColor));
  parallelBands(s.device, rowCount(s), 8, &sampledRows, &job);
}

struct Yuy2Job {
  const DrawState* state;
  ColourRows colour;
  bool bgra;
};

void yuy2Rows(void* context, uint32_t first, uint32_t end) {
  const Yuy2Job& job = *static_cast<const Yuy2Job*>(context);
  const DrawState& s = *job.state;
  const ConvertConstants& c = convertConstants(s);
  const CpuImage& packed = s.views[0];
  const DecodeTable& table = decodeTable(FORMAT_R8G8B8A8_UNORM);
  const Viewport& v = s.viewport;
  float period = c.offsetsOrPeekingColor[0], half = c.offsetsOrPeekingColor[1];
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    Tap ty = tapAt(tCoord(py, v.y, v.height), packed.height, false);
    const uint8_t* src = packed.data + uint64_t(ty.i0) * packed.rowPitch;
    uint32_t* out = targetRow(s, py);
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      float cx = tCoord(px, v.x, v.width);
      Tap tx = tapAt(cx, packed.width, false);
      const uint8_t* p = src + tx.i0 * 4;
      float y = std::fmod(cx, period) < half ? table.v[p[0]] : table.v[p[2]];
      float rgb[3];
      toRgb(job.colour, y, table.v[p[1]], table.v[p[3]], rgb);
      out[px] = packPixel(job.bgra, unorm8(rgb[0]), unorm8(rgb[1]), unorm8(rgb[2]));
    }
  }
}

struct BlitJob {
  const DrawState* state;
  bool linear;
  bool swap;  // source and target orders differ
};

void blitRows(void* context, uint32_t first, uint32_t end) {
  const BlitJob& job = *static_cast<const BlitJob*>(context);
  const DrawState& s = *job.state;
  const CpuImage& src = s.views[0];
  const DecodeTable& table = decodeTable(FORMAT_R8G8B8A8_UNORM);
  const Viewport& v = s.viewport;
  for (uint32_t row = first; row < end; ++row) {
    int32_t py = s.pixels.top + static_cast<int32_t>(row);
    Tap ty = tapAt(tCoord(py, v.y, v.height), src.height, job.linear);
    uint8_t* out = s.target.data + uint64_t(py) * s.target.rowPitch;
    for (int32_t px = s.pixels.left; px < s.pixels.right; ++px) {
      Tap tx = tapAt(tCoord(px, v.x, v.width), src.width, job.linear);
      float texel[4];
      for (uint32_t ch = 0; ch < 4; ++ch) texel[ch] = fetch(src, table, 4, ch, tx, ty);
      if (job.swap) std::swap(texel[0], texel[2]);
      uint8_t* d = out + px * 4;
      float a = texel[3];
      // Colour: source alpha over inverse source alpha; alpha: one and zero.
      for (int ch = 0; ch < 3; ++ch) d[ch] = unorm8(texel[ch] * a + (d[ch] / 255.0f) * (1 - a));
      d[3] = unorm8(a);
    }
  }
}

}  // namespace

void nv12ToRgb(const DrawState& state) { planarConvert(state, false); }

void focusPeekingNv12(const DrawState& state) { planarConvert(state, true); }

void yuy2ToRgb(const DrawState& state) {
  if (!state.views[0].data) return;
  Yuy2Job job = {&state, colourRows(convertConstants(state)), targetIsBgra(state)};
  parallelBands(state.device, rowCount(state), 8, &yuy2Rows, &job);
}

void blitRgba(const DrawState& state) {
  if (!state.views[0].data) return;
  bool srcBgra = state.views[0].format == FORMAT_B8G8R8A8_UNORM;
  BlitJob job = {&state, state.samplers[0] && state.samplers[0]->minFilter == FILTER_LINEAR,
                 srcBgra != targetIsBgra(state)};
  parallelBands(state.device, rowCount(state), 8, &blitRows, &job);
}

}  // namespace rhi::kernels
