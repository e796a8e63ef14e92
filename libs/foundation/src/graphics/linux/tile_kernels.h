#pragma once

#include "graphics/linux/rhi_cpu_kernel.h"

// The pixel kernels of the map techniques: textured triangles from the bound vertex buffer
// ({x, y, z; u, v, slot}, 24 bytes), drawn in grey from the slot texture.
namespace rhi::kernels {

// Positions in viewport units (0 to 1).
void tileRender2d(const DrawState& state);
// Positions through the 4 × 4 view transform of vertex constant slot 0, with perspective.
void tileRender3d(const DrawState& state);

}  // namespace rhi::kernels
