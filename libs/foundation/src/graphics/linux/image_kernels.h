#pragma once

#include "graphics/linux/rhi_cpu_kernel.h"

// The pixel kernels of the image-processing techniques. Each covers state.pixels, with the quad's
// texture coordinate t running from 0 to 1 across the viewport.
namespace rhi::kernels {

void blitRgba(const DrawState& state);
void nv12ToRgb(const DrawState& state);
void yuy2ToRgb(const DrawState& state);
void focusPeekingNv12(const DrawState& state);
// As the NV12 kernels with U in view 1 and V in view 2, one channel each.
void i420ToRgb(const DrawState& state);
void focusPeekingI420(const DrawState& state);
void dewarpVptz(const DrawState& state);
void dewarpPano180(const DrawState& state);
void dewarpPano360(const DrawState& state);

}  // namespace rhi::kernels
