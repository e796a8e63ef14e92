/*
 * Provides a constant shader library that draws map tiles with CPU kernels. Its tables are linked
 * by index and byte offset rather than by pointer: techniques select passes, passes select shader
 * entries and spans of kPassData, and shader entries select spans of kShaders. Reordering a table
 * therefore means adjusting the ones that refer to it.
 */
#include "foundation/map/map_shader_library.h"

#include <cstddef>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "graphics/linux/tile_kernels.h"

namespace map {

namespace {

using gfx::ShaderLibraryPass;
using gfx::ShaderLibraryShader;
using gfx::SLRenderState;

// Entry 0: the vertex stages (positions mapped in the pixel kernels on this device).
const rhi::CpuShader kShaders[] = {
    {"tilerenderer_vs_d3d11", nullptr, false},
    {"tilerenderer_ps_d3d11", &rhi::kernels::tileRender2d, false},
    {"tilerenderer_view3d_ps_d3d11", &rhi::kernels::tileRender3d, false},
};

// Handed out as raw bytes and addressed through offsetof, so it must stay a plain standard-layout
// struct.
struct PassData {
  SLRenderState flat;
  SLRenderState view3d;
  gfx::ShaderLibraryVertexElement layout[2];
};

// Initialised by position, so the values must follow the field order of SLRenderState. Depth
// writing is the one setting that differs: on for flat, off for view3d.
constexpr SLRenderState renderState(uint32_t depthWrite) {
  return {0, rhi::BLEND_ONE, rhi::BLEND_ZERO, 0, rhi::BLEND_ONE, rhi::BLEND_ZERO, 0,
          0, 0, 0, 0.0f, 0.0f, 1, rhi::COMPARE_LESS, depthWrite, 0,
          0, 0, 0, rhi::COMPARE_ALWAYS, 0, 0, 0, rhi::COMPARE_ALWAYS, rhi::TOPOLOGY_TRIANGLE_LIST};
}

// Texture coordinates start at byte 12, behind three 4-byte position floats.
const PassData kPassData = {
    renderState(1),
    renderState(0),
    {{"POSITION", 0, 0, rhi::FORMAT_R32G32B32_FLOAT, 0, 0}, {"TEXCOORD", 0, 0, rhi::FORMAT_R32G32B32_FLOAT, 0, 12}},
};

constexpr ShaderLibraryPass pass(const char* name, uint32_t firstShader, uint32_t level, uint32_t stateOffset) {
  return {name, 0, 0xFFFFFFFFu, firstShader, 2, 0, level, stateOffset, sizeof(SLRenderState),
          offsetof(PassData, layout), sizeof(kPassData.layout), 0, 0, 0};
}

// A pass uses two consecutive shader entries, hence the first indices 0, 2, 4 and 6.
const ShaderLibraryPass kPasses[] = {
    pass("hlsl::2d", 0, 1, offsetof(PassData, flat)),
    pass("hlsl::2d_legacy", 2, 0, offsetof(PassData, flat)),
    pass("hlsl::3d", 4, 1, offsetof(PassData, view3d)),
    pass("hlsl::3d_legacy", 6, 0, offsetof(PassData, view3d)),
};

// Turns a kernel index into a byte offset: kernel 2 lies at 2 * sizeof(rhi::CpuShader) in
// kShaders.
constexpr ShaderLibraryShader shader(uint32_t stage, uint32_t kernel) {
  return {stage, static_cast<uint32_t>(kernel * sizeof(rhi::CpuShader)), sizeof(rhi::CpuShader), {}};
}

// Pairs of stage 0 and stage 1, in pass order; entries 4 and 5 serve "hlsl::3d" with kernels 0 and
// 2. The legacy passes use the same kernels as their counterparts.
const ShaderLibraryShader kShaderTable[] = {
    shader(0, 0), shader(1, 1), shader(0, 0), shader(1, 1), shader(0, 0), shader(1, 2), shader(0, 0), shader(1, 2),
};

const gfx::ShaderLibraryTechnique kTechniques[] = {
    {"tilerender/2d", 0, 2, 0xFFFFFFFFu},
    {"tilerender/3d", 2, 2, 0xFFFFFFFFu},
};

// The counts 2, 4 and 8 are written by hand and must follow the table sizes.
const gfx::ShaderLibrary kLibrary = {
    kTechniques, 2, kPasses, 4, kShaderTable, 8, reinterpret_cast<const uint8_t*>(kShaders), sizeof(kShaders),
    reinterpret_cast<const uint8_t*>(&kPassData), sizeof(kPassData),
};

}  // namespace

const gfx::ShaderLibrary* mapShaderLibrary() { return &kLibrary; }

}  // namespace map
