#pragma once

#include <cstdint>

#include "graphics/linux/convert_shrink.h"
#include "graphics/linux/rhi_cpu_kernel.h"

namespace rhi::kernels {

// A 4:2:0 picture drawn one to one (the target pixel (x, y) shows the source texel (x + dx, y + dy))
// with bilinear chroma into a B8G8R8A8 target: the chroma upsampled as the bilinear sampler does,
// the colour by libyuv. Luma in view 0; chroma interleaved in view 1, or with separateUV U in view 1
// and V in view 2. False, with nothing drawn, for what libyuv has no matrix or unpack for, or
// chroma planes not exactly half the luma plane.
bool convertOneToOneBilinear(const DrawState& s, const float matrix[12], const float unpack[4], bool separateUV,
                             int32_t dx, int32_t dy);

// Sets out to libyuv's 4:4:4 rows into B8G8R8A8 for the matrix; false when libyuv has none for it.
bool libyuvRowConverter(const float matrix[12], RowConverter* out);

}  // namespace rhi::kernels
