#include "graphics/linux/convert_libyuv.h"

#include <immintrin.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/graphics/rhi/image_processing_convert.h"

namespace rhi::kernels {

namespace {

constexpr float UNSIGNED_UNPACK[4] = {1, 1, -0.5f, -0.5f};
constexpr float SIGNED_UNPACK[4] = {0.5f, 0.5f, 0, 0};

// libyuv's constants for the conversion stage's matrices, or null for another matrix. BT.709 at
// limited range is left out: libyuv holds its blue factor (2.112) at 2.0, up to 16 steps off.
const libyuv::YuvConstants* libyuvConstants(const float matrix[12]) {
  const struct {
    uint32_t space;
    const libyuv::YuvConstants* constants;
  } known[] = {{gfx::COLOR_SPACE_BT601_LIMITED, &libyuv::kYuvI601Constants},
               {gfx::COLOR_SPACE_BT601_FULL, &libyuv::kYuvJPEGConstants},
               {gfx::COLOR_SPACE_BT709_FULL, &libyuv::kYuvF709Constants}};
  for (const auto& k : known) {
    if (std::memcmp(matrix, gfx::colorTransferMatrix(k.space), 12 * sizeof(float)) == 0) return k.constants;
  }
  return nullptr;
}

using UpsampleFunction = void (*)(const uint8_t*, const uint8_t*, int32_t, uint8_t, int32_t, int32_t, uint16_t*,
                                 uint8_t*);

struct Job {
  const DrawState* state;
  const libyuv::YuvConstants* constants;
  bool separateUV;
  uint8_t flip;  // 0x80 for chroma stored signed (each byte plus 128)
  int32_t dx, dy;
  UpsampleFunction upsample;
};

const uint8_t* row(const CpuImage& plane, int32_t y) { return plane.data + uint64_t(y) * plane.rowPitch; }

// One chroma channel of a target row at full resolution, as the bilinear sampler reads a plane of
// half the size: each texel 3/4 of the nearer chroma sample and 1/4 of the next one out, on both
// axes, clamped at the plane's edges. near and far: the two chroma rows; STEP: bytes per sample;
// out[i] is source column 2 * j0 + i for the pairs j0 to j1. The loops inside the plane have no
// clamps and a fixed stride, so that the compiler vectorises them.
template <uint32_t STEP>
__attribute__((always_inline)) inline void upsampleRow(const uint8_t* __restrict near, const uint8_t* __restrict far, int32_t width, uint8_t flip,
                 int32_t j0, int32_t j1, uint16_t* __restrict blend, uint8_t* __restrict out) {
  // blend[j - j0 + 1] = 3 near + far at column j, for j0 - 1 to j1 + 1; columns off the plane
  // repeat its edge.
  const int32_t lo = std::max(j0 - 1, 0), hi = std::min(j1 + 1, width - 1);
  uint16_t* inside = blend + (lo - j0 + 1);
  const uint8_t* n = near + size_t(lo) * STEP;
  const uint8_t* f = far + size_t(lo) * STEP;
  const auto count = size_t(hi - lo + 1);
  for (size_t j = 0; j < count; ++j) inside[j] = uint16_t(3 * uint16_t(n[j * STEP] ^ flip) + uint16_t(f[j * STEP] ^ flip));
  for (int32_t j = j0 - 1; j < lo; ++j) blend[j - j0 + 1] = inside[0];
  for (int32_t j = hi + 1; j <= j1 + 1; ++j) blend[j - j0 + 1] = inside[hi - lo];
  const auto pairs = size_t(j1 - j0 + 1);
  for (size_t j = 0; j < pairs; ++j) {
    const auto centre = uint16_t(3 * blend[j + 1] + 8);
    out[2 * j] = uint8_t(uint16_t(centre + blend[j]) >> 4);
    out[2 * j + 1] = uint8_t(uint16_t(centre + blend[j + 2]) >> 4);
  }
}

template <uint32_t STEP>
void upsampleRowPlain(const uint8_t* near, const uint8_t* far, int32_t width, uint8_t flip, int32_t j0, int32_t j1,
                      uint16_t* blend, uint8_t* out) {
  upsampleRow<STEP>(near, far, width, flip, j0, j1, blend, out);
}

template <uint32_t STEP>
__attribute__((target("avx2"))) void upsampleRowAvx2(const uint8_t* near, const uint8_t* far, int32_t width,
                                                     uint8_t flip, int32_t j0, int32_t j1, uint16_t* blend,
                                                     uint8_t* out) {
  upsampleRow<STEP>(near, far, width, flip, j0, j1, blend, out);
}

// upsampleRow<2> by hand: the compiler keeps the interleaved loads and the pair stores narrow.
// Sixteen samples a step: the channel's bytes masked out of 32 interleaved ones, 3 near + far;
// then both output texels of sixteen pairs, written as words of two bytes.
__attribute__((target("avx2"))) void upsampleInterleavedAvx2(const uint8_t* near, const uint8_t* far, int32_t width,
                                                             uint8_t flip, int32_t j0, int32_t j1, uint16_t* blend,
                                                             uint8_t* out) {
  const int32_t lo = std::max(j0 - 1, 0), hi = std::min(j1 + 1, width - 1);
  uint16_t* inside = blend + (lo - j0 + 1);
  const uint8_t* n = near + size_t(lo) * 2;
  const uint8_t* f = far + size_t(lo) * 2;
  const auto count = size_t(hi - lo + 1);
  const __m256i low = _mm256_set1_epi16(0x00ff), flips = _mm256_set1_epi16(flip);
  size_t j = 0;
  // The 32 bytes from sample j end in sample j + 15's second byte, or (for the second channel,
  // one byte on) in sample j + 16's first: that sample lies inside the row.
  for (; j + 17 <= count; j += 16) {
    const __m256i a = _mm256_xor_si256(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + 2 * j)), low), flips);
    const __m256i b = _mm256_xor_si256(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 2 * j)), low), flips);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(inside + j),
                        _mm256_add_epi16(_mm256_add_epi16(a, _mm256_add_epi16(a, a)), b));
  }
  for (; j < count; ++j) inside[j] = uint16_t(3 * uint16_t(n[2 * j] ^ flip) + uint16_t(f[2 * j] ^ flip));
  for (int32_t c = j0 - 1; c < lo; ++c) blend[c - j0 + 1] = inside[0];
  for (int32_t c = hi + 1; c <= j1 + 1; ++c) blend[c - j0 + 1] = inside[hi - lo];
  const auto pairs = size_t(j1 - j0 + 1);
  const __m256i eight = _mm256_set1_epi16(8);
  size_t p = 0;
  for (; p + 16 <= pairs; p += 16) {
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blend + p));
    const __m256i mid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blend + p + 1));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blend + p + 2));
    const __m256i centre = _mm256_add_epi16(_mm256_add_epi16(mid, _mm256_add_epi16(mid, mid)), eight);
    const __m256i first = _mm256_srli_epi16(_mm256_add_epi16(centre, left), 4);
    const __m256i second = _mm256_srli_epi16(_mm256_add_epi16(centre, right), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * p), _mm256_or_si256(first, _mm256_slli_epi16(second, 8)));
  }
  for (; p < pairs; ++p) {
    const auto centre = uint16_t(3 * blend[p + 1] + 8);
    out[2 * p] = uint8_t(uint16_t(centre + blend[p]) >> 4);
    out[2 * p + 1] = uint8_t(uint16_t(centre + blend[p + 2]) >> 4);
  }
}

UpsampleFunction upsampleFunction(uint32_t vectorBits, bool separateUV) {
  if (vectorBits >= 256) return separateUV ? &upsampleRowAvx2<1> : &upsampleInterleavedAvx2;
  return separateUV ? &upsampleRowPlain<1> : &upsampleRowPlain<2>;
}

void rows(void* context, uint32_t first, uint32_t end) {
  const Job& job = *static_cast<const Job*>(context);
  const DrawState& s = *job.state;
  const CpuImage& luma = s.views[0];
  const CpuImage& chromaU = s.views[1];
  const CpuImage& chromaV = job.separateUV ? s.views[2] : s.views[1];
  const uint8_t* vBase = job.separateUV ? chromaV.data : chromaV.data + 1;
  const int32_t sx0 = s.pixels.left + job.dx, sx1 = s.pixels.right - 1 + job.dx;
  const int32_t j0 = sx0 >> 1, j1 = sx1 >> 1;
  const int32_t width = s.pixels.right - s.pixels.left;
  std::vector<uint16_t> blend(size_t(j1 - j0 + 3));
  std::vector<uint8_t> u(size_t(j1 - j0 + 1) * 2), v(u.size());
  const int32_t chromaHeight = int32_t(chromaU.height);
  for (uint32_t r = first; r < end; ++r) {
    const int32_t y = s.pixels.top + int32_t(r);
    const int32_t sy = y + job.dy;
    const int32_t nearRow = std::min(sy >> 1, chromaHeight - 1);
    const int32_t farRow = std::clamp(sy & 1 ? nearRow + 1 : nearRow - 1, 0, chromaHeight - 1);
    const UpsampleFunction upsample = job.upsample;
    upsample(row(chromaU, nearRow), row(chromaU, farRow), int32_t(chromaU.width), job.flip, j0, j1, blend.data(),
             u.data());
    upsample(vBase + uint64_t(nearRow) * chromaV.rowPitch, vBase + uint64_t(farRow) * chromaV.rowPitch,
             int32_t(chromaV.width), job.flip, j0, j1, blend.data(), v.data());
    const int32_t skip = sx0 - 2 * j0;
    uint8_t* out = s.target.data + uint64_t(y) * s.target.rowPitch + uint64_t(s.pixels.left) * 4;
    libyuv::I444ToARGBMatrix(row(luma, sy) + sx0, 0, u.data() + skip, 0, v.data() + skip, 0, out, 0, job.constants,
                             width, 1);
  }
}

void convertRow444(const void* context, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                   int32_t n) {
  libyuv::I444ToARGBMatrix(y, 0, u, 0, v, 0, out, 0, static_cast<const libyuv::YuvConstants*>(context), n, 1);
}

}  // namespace

bool libyuvRowConverter(const float matrix[12], RowConverter* out) {
  const libyuv::YuvConstants* constants = libyuvConstants(matrix);
  if (!constants) return false;
  *out = {&convertRow444, constants};
  return true;
}

bool convertOneToOneBilinear(const DrawState& s, const float matrix[12], const float unpack[4], bool separateUV,
                             int32_t dx, int32_t dy) {
  const CpuImage& luma = s.views[0];
  const CpuImage& chroma = s.views[1];
  if (s.targetFormat != FORMAT_B8G8R8A8_UNORM || s.pixels.right <= s.pixels.left || s.pixels.bottom <= s.pixels.top) {
    return false;
  }
  const auto halves = [&](const CpuImage& plane) {
    return luma.width == 2 * plane.width && luma.height == 2 * plane.height;
  };
  if (!halves(chroma) || (separateUV && (!halves(s.views[2]) || s.views[2].format != chroma.format))) return false;
  const bool isSigned = chroma.format == FORMAT_R8G8_SNORM || chroma.format == FORMAT_R8_SNORM;
  if (std::memcmp(unpack, isSigned ? SIGNED_UNPACK : UNSIGNED_UNPACK, sizeof UNSIGNED_UNPACK) != 0) return false;
  const libyuv::YuvConstants* constants = libyuvConstants(matrix);
  if (!constants) return false;
  Job job = {&s, constants, separateUV, uint8_t(isSigned ? 0x80 : 0), dx, dy,
             upsampleFunction(vectorBits(s.device), separateUV)};
  parallelBands(s.device, uint32_t(s.pixels.bottom - s.pixels.top), 16, &rows, &job);
  return true;
}

}  // namespace rhi::kernels
