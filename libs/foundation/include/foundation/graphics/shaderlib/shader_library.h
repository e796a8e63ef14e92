#pragma once

#include <cstdint>

namespace rhi {
struct Device;
struct PipelineState;
}  // namespace rhi

namespace gfx {

// Render state of a pass: 25 u32 in this order, index values as in the device's tables.
struct SLRenderState {
  uint32_t blendEnable;
  uint32_t colorSrcFactor;
  uint32_t colorDstFactor;
  uint32_t colorOp;
  uint32_t alphaSrcFactor;
  uint32_t alphaDstFactor;
  uint32_t alphaOp;
  uint32_t cullMode;
  uint32_t fillMode;
  int32_t depthBias;
  float depthBiasClamp;
  float slopeScaledDepthBias;
  uint32_t depthEnable;
  uint32_t depthCompare;
  uint32_t depthWrite;
  uint32_t stencilEnable;
  uint32_t backStencilFailOp;
  uint32_t backStencilDepthFailOp;
  uint32_t backStencilPassOp;
  uint32_t backStencilCompare;
  uint32_t frontStencilFailOp;
  uint32_t frontStencilDepthFailOp;
  uint32_t frontStencilPassOp;
  uint32_t frontStencilCompare;
  uint32_t primitiveTopology;
};
static_assert(sizeof(SLRenderState) == 100);

struct ShaderLibraryTechnique {
  const char* name;
  uint32_t firstPass;
  uint32_t passCount;
  uint64_t unused;
};
static_assert(sizeof(ShaderLibraryTechnique) == 24);

struct ShaderLibraryPass {
  const char* name;
  uint64_t flags;  // a caller's requested flags must all be set here
  uint64_t unused;
  uint32_t firstShader;
  uint32_t shaderCount;
  uint64_t requiredFeatures;  // every bit must be in the device's feature mask
  uint32_t minDeviceLevel;
  uint32_t renderStateOffset;
  uint32_t renderStateSizeInBytes;
  uint32_t vertexLayoutOffset;
  uint32_t vertexLayoutSize;  // 28 bytes per element
  uint32_t extraOffset;
  uint32_t extraSize;
  uint32_t extraValue;
};
static_assert(sizeof(ShaderLibraryPass) == 72);

struct ShaderLibraryShader {
  uint32_t stage;  // 0 vertex, 1 pixel, 2 geometry
  uint32_t offset;  // into the bytecode blob
  uint32_t size;
  uint8_t id[16];
};
static_assert(sizeof(ShaderLibraryShader) == 28);

struct ShaderLibraryVertexElement {
  char semanticName[12];  // zero-padded
  uint32_t unused;
  uint32_t semanticIndex;
  uint32_t format;
  uint16_t inputSlot;
  uint16_t byteOffset;  // 0xFFFF: right after the previous element
};
static_assert(sizeof(ShaderLibraryVertexElement) == 28);

// A table of named techniques, each with passes that carry a render state, a vertex layout and the
// shaders of each stage. Constant data, made before the program's entry runs; any thread may read.
struct ShaderLibrary {
  const ShaderLibraryTechnique* techniques;
  uint64_t techniqueCount;
  const ShaderLibraryPass* passes;
  uint64_t passCount;
  const ShaderLibraryShader* shaders;
  uint64_t shaderCount;
  const uint8_t* bytecode;
  uint64_t bytecodeSize;
  const uint8_t* passData;
  uint64_t passDataSize;

  // The technique whose name equals the text byte for byte, or null.
  static const ShaderLibraryTechnique* findTechnique(const ShaderLibrary* library, const char* name);
  // The first pass of the technique that the device can run with the requested flags, or null.
  static const ShaderLibraryPass* selectPass(const ShaderLibrary* library, const ShaderLibraryTechnique* technique,
                                             uint32_t deviceLevel, uint64_t featureMask, uint64_t requestedFlags);
  // A new pipeline state of the pass; the caller destroys it.
  static rhi::PipelineState* createPassPipeline(const ShaderLibrary* library, rhi::Device* device,
                                                const ShaderLibraryPass* pass);
  // Null when the technique is missing or no pass fits the device.
  static rhi::PipelineState* createPipeline(const ShaderLibrary* library, rhi::Device* device,
                                            const char* techniqueName, uint64_t requestedFlags);
};

// The image-processing techniques: "blit_rgba", "nv12_to_rgb", "yuy2_to_rgb", "focuspeeking_nv12",
// "dewarp_vptz", "dewarp_pano180", "dewarp_pano360", "i420_to_rgb", "focuspeeking_i420".
const ShaderLibrary* imageProcessingShaderLibrary();

}  // namespace gfx
