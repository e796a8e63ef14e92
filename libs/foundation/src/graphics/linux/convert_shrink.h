#pragma once

#include <cstdint>

#include "graphics/linux/rhi_cpu_kernel.h"

namespace rhi::kernels {

// Converts n pixels of 4:4:4 samples (U and V unsigned, centred on 128) into out.
struct RowConverter {
  void (*convert)(const void* context, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t n);
  const void* context;
};

// The most halvings convertShrunk does at once.
constexpr uint32_t MAX_SHRINK_LEVELS = 3;

// A 4:2:0 picture drawn shrunk by B = 2^levels on both axes (levels 1 to MAX_SHRINK_LEVELS): the
// target pixel (x, y) shows the B x B block of source texels from (B x + ox, B y + oy) (ox, oy
// even, every block inside the luma plane) as the mean of what the one-to-one bilinear conversion
// gives them: the block's luma and its bilinearly upsampled chroma averaged, then converted once.
// Chroma is read clamped to its planes' edges; flip 0x80 for chroma stored signed. Luma in view 0;
// chroma interleaved in view 1, or with separateUV U in view 1 and V in view 2, each half the luma
// plane.
void convertShrunk(const DrawState& s, bool separateUV, uint8_t flip, int32_t ox, int32_t oy, uint32_t levels,
                   RowConverter row);

}  // namespace rhi::kernels
