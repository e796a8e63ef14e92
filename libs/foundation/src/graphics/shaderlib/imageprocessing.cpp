/*
 * Describes nine drawing techniques as constant tables, so that the processor device can take its
 * pixel kernels from a shader library. A technique names its pass, the pass gives the first of two
 * shaders, and each shader gives the byte offset of a kernel entry. The tables refer to each other
 * by position, so an entry added to or moved in one needs the matching change in the others.
 */
#include <cstddef>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "graphics/linux/image_kernels.h"

namespace gfx {

namespace {

// The "bytecode" of this library: the kernel of each shader. Entry 0 is the vertex stage that all
// techniques share (position unchanged, texture coordinate passed through), which the processor
// device does not need to run.
const rhi::CpuShader kShaders[] = {
    {"imageprocessing_default_vs", nullptr, false},
    {"blit_rgba_ps", &rhi::kernels::blitRgba, false},
    {"nv12_to_rgb_ps", &rhi::kernels::nv12ToRgb, true},
    {"yuy2_to_rgb_ps", &rhi::kernels::yuy2ToRgb, true},
    {"focuspeeking_nv12_ps", &rhi::kernels::focusPeekingNv12, true},
    {"dewarping_vptz_ps", &rhi::kernels::dewarpVptz, true},
    {"dewarping_pano180_ps", &rhi::kernels::dewarpPano180, true},
    {"dewarping_pano360_ps", &rhi::kernels::dewarpPano360, true},
    {"i420_to_rgb_ps", &rhi::kernels::i420ToRgb, true},
    {"focuspeeking_i420_ps", &rhi::kernels::focusPeekingI420, true},
};

// One block of data shared by the passes, which refer to its members by byte offset.
struct PassData {
  SLRenderState blended;
  SLRenderState opaque;
  ShaderLibraryVertexElement layout[2];
};

constexpr SLRenderState renderState(uint32_t blend) {
  return {blend, rhi::BLEND_SRC_ALPHA, rhi::BLEND_INV_SRC_ALPHA, 0, rhi::BLEND_ONE, rhi::BLEND_ZERO, 0,
          0, 0, 0, 0.0f, 0.0f, 0, rhi::COMPARE_ALWAYS, 0, 0,
          0, 0, 0, rhi::COMPARE_ALWAYS, 0, 0, 0, rhi::COMPARE_ALWAYS, rhi::TOPOLOGY_TRIANGLE_LIST};
}

// The layout matches the 24-byte quad vertices of the job system: four position floats at offset 0
// and two texture coordinates at 16.
const PassData kPassData = {
    renderState(1),
    renderState(0),
    {{"SV_POSITION", 0, 0, rhi::FORMAT_R32G32B32A32_FLOAT, 0, 0},
     {"TEXCOORD", 0, 0, rhi::FORMAT_R32G32_FLOAT, 0, 16}},
};

constexpr uint32_t kStateSize = sizeof(SLRenderState);
constexpr uint32_t kLayoutOffset = offsetof(PassData, layout);
constexpr uint32_t kLayoutSize = sizeof(kPassData.layout);

// Shaders come in pairs, so pass 3 starts at shader 6 and uses shaders 6 and 7, the latter with
// kernel 4, focusPeekingNv12.
constexpr ShaderLibraryPass pass(uint32_t index, uint64_t flags, uint32_t stateOffset) {
  return {"hlsl:default", flags, 0xFFFFFFFFu, index * 2, 2, 0, 0, stateOffset, kStateSize, kLayoutOffset,
          kLayoutSize, 0, 0, 0};
}

// Only blit_rgba blends by source alpha; the other techniques overwrite the target.
const ShaderLibraryPass kPasses[] = {
    pass(0, 1, offsetof(PassData, blended)), pass(1, 0, offsetof(PassData, opaque)),
    pass(2, 0, offsetof(PassData, opaque)),  pass(3, 0, offsetof(PassData, opaque)),
    pass(4, 0, offsetof(PassData, opaque)),  pass(5, 0, offsetof(PassData, opaque)),
    pass(6, 0, offsetof(PassData, opaque)),  pass(7, 0, offsetof(PassData, opaque)),
    pass(8, 0, offsetof(PassData, opaque)),
};

// Turns an index into kShaders into a byte offset, as the library sees that array as raw bytes.
constexpr ShaderLibraryShader shader(uint32_t stage, uint32_t kernel) {
  return {stage, static_cast<uint32_t>(kernel * sizeof(rhi::CpuShader)), sizeof(rhi::CpuShader), {}};
}

// Two shaders per technique: the shared vertex stage and the technique's pixel kernel.
const ShaderLibraryShader kShaderTable[] = {
    shader(0, 0), shader(1, 1), shader(0, 0), shader(1, 2), shader(0, 0), shader(1, 3), shader(0, 0),
    shader(1, 4), shader(0, 0), shader(1, 5), shader(0, 0), shader(1, 6), shader(0, 0), shader(1, 7),
    shader(0, 0), shader(1, 8), shader(0, 0), shader(1, 9),
};

// The first number is the pass index. The names are the keys that the stages pass to
// createPipeline.
const ShaderLibraryTechnique kTechniques[] = {
    {"blit_rgba", 0, 1, 0xFFFFFFFFu},         {"nv12_to_rgb", 1, 1, 0xFFFFFFFFu},
    {"yuy2_to_rgb", 2, 1, 0xFFFFFFFFu},       {"focuspeeking_nv12", 3, 1, 0xFFFFFFFFu},
    {"dewarp_vptz", 4, 1, 0xFFFFFFFFu},       {"dewarp_pano180", 5, 1, 0xFFFFFFFFu},
    {"dewarp_pano360", 6, 1, 0xFFFFFFFFu},    {"i420_to_rgb", 7, 1, 0xFFFFFFFFu},
    {"focuspeeking_i420", 8, 1, 0xFFFFFFFFu},
};

const ShaderLibrary kLibrary = {
    kTechniques,
    sizeof(kTechniques) / sizeof(kTechniques[0]),
    kPasses,
    sizeof(kPasses) / sizeof(kPasses[0]),
    kShaderTable,
    sizeof(kShaderTable) / sizeof(kShaderTable[0]),
    reinterpret_cast<const uint8_t*>(kShaders),
    sizeof(kShaders),
    reinterpret_cast<const uint8_t*>(&kPassData),
    sizeof(kPassData),
};

}  // namespace

// Points to static storage, valid for the whole run and not to be freed.
const ShaderLibrary* imageProcessingShaderLibrary() { return &kLibrary; }

}  // namespace gfx
