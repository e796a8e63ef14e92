#pragma once

namespace gfx {
struct ShaderLibrary;
}

namespace map {

// The tile techniques "tilerender/2d" and "tilerender/3d", each with a pass for texture arrays
// (device level 1) before its pass for three-dimensional slot textures (level 0).
const gfx::ShaderLibrary* mapShaderLibrary();

}  // namespace map
