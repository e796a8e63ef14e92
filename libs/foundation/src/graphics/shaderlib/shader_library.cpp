/*
 * Picks a pass from a shader library and builds a pipeline state from it. createPipeline finds the
 * technique by name, asks the device for its level and features, takes the first pass that suits
 * them and the requested flags, and fills a pipeline description from it. Passes and shaders are
 * reached through index ranges, render state and vertex layout through byte offsets into passData,
 * and shader code through offsets into bytecode. An unknown name or no suitable pass gives null.
 */
#include "foundation/graphics/shaderlib/shader_library.h"

#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"

namespace gfx {

namespace {
constexpr uint32_t MAX_VERTEX_ELEMENTS = 16;
}

const ShaderLibraryTechnique* ShaderLibrary::findTechnique(const ShaderLibrary* library, const char* name) {
  for (uint64_t i = 0; i < library->techniqueCount; ++i)
    if (std::strcmp(library->techniques[i].name, name) == 0) return &library->techniques[i];
  return nullptr;
}

const ShaderLibraryPass* ShaderLibrary::selectPass(const ShaderLibrary* library, const ShaderLibraryTechnique* technique,
                                                   uint32_t deviceLevel, uint64_t featureMask,
                                                   uint64_t requestedFlags) {
  // Passes are tried in stored order and the first match wins, so a preferred pass has to stand
  // before its fallbacks.
  for (uint32_t i = 0; i < technique->passCount; ++i) {
    const ShaderLibraryPass& pass = library->passes[technique->firstPass + i];
    if (deviceLevel < pass.minDeviceLevel) continue;
    // Each required bit must be present: required 0b101 against features 0b100 leaves 0b100, so
    // the pass is skipped.
    if ((pass.requiredFeatures & featureMask) != pass.requiredFeatures) continue;
    // Here the pass must carry all requested flags and may carry more; a request of 0 excludes
    // nothing.
    if ((requestedFlags & pass.flags) != requestedFlags) continue;
    return &pass;
  }
  return nullptr;
}

rhi::PipelineState* ShaderLibrary::createPassPipeline(const ShaderLibrary* library, rhi::Device* device,
                                                      const ShaderLibraryPass* tech) {
  // The state is copied as raw bytes, so a stored size other than that of SLRenderState would put
  // values into the wrong fields.
  FATAL_ASSERT_MSG(tech->renderStateSizeInBytes == sizeof(SLRenderState), "Struct size mismatch - bug in rhisc!");
  SLRenderState rs;
  std::memcpy(&rs, library->passData + tech->renderStateOffset, sizeof(rs));
  rhi::PipelineStateDesc desc;
  desc.blendEnable = rs.blendEnable;
  desc.colorSrcFactor = rs.colorSrcFactor;
  desc.colorDstFactor = rs.colorDstFactor;
  desc.colorOp = rs.colorOp;
  desc.alphaSrcFactor = rs.alphaSrcFactor;
  desc.alphaDstFactor = rs.alphaDstFactor;
  desc.alphaOp = rs.alphaOp;
  desc.cullMode = rs.cullMode;
  desc.fillMode = rs.fillMode;
  desc.depthBias = rs.depthBias;
  desc.depthBiasClamp = rs.depthBiasClamp;
  desc.slopeScaledDepthBias = rs.slopeScaledDepthBias;
  desc.depthEnable = rs.depthEnable;
  desc.depthCompare = rs.depthCompare;
  desc.depthWrite = rs.depthWrite;
  desc.stencilEnable = rs.stencilEnable;
  desc.backFace = {rs.backStencilFailOp, rs.backStencilDepthFailOp, rs.backStencilPassOp, rs.backStencilCompare};
  desc.frontFace = {rs.frontStencilFailOp, rs.frontStencilDepthFailOp, rs.frontStencilPassOp, rs.frontStencilCompare};
  desc.primitiveTopology = rs.primitiveTopology;

  rhi::VertexAttribute attributes[MAX_VERTEX_ELEMENTS];
  uint32_t count = tech->vertexLayoutSize / sizeof(ShaderLibraryVertexElement);
  // The cap keeps the loop below inside the fixed array; elements past the sixteenth are dropped.
  if (count > MAX_VERTEX_ELEMENTS) count = MAX_VERTEX_ELEMENTS;
  const auto* elements =
      reinterpret_cast<const ShaderLibraryVertexElement*>(library->passData + tech->vertexLayoutOffset);
  for (uint32_t i = 0; i < count; ++i)
    attributes[i] = {elements[i].semanticName, elements[i].semanticIndex, elements[i].format, elements[i].inputSlot,
                     elements[i].byteOffset};
  // The description points at a local array, so it must not be used after this function returns.
  desc.attributes = attributes;
  desc.attributeCount = count;

  rhi::ShaderBytecode* stages[3] = {&desc.vertexShader, &desc.pixelShader, &desc.geometryShader};
  for (uint32_t i = 0; i < tech->shaderCount; ++i) {
    const ShaderLibraryShader& shader = library->shaders[tech->firstShader + i];
    // The range test has to come first because the stage indexes the array. Of several shaders for
    // one stage, the first is kept.
    if (shader.stage > 2 || stages[shader.stage]->code) continue;
    *stages[shader.stage] = {library->bytecode + shader.offset, shader.size};
  }
  return rhi::createPipelineState(device, desc);
}

rhi::PipelineState* ShaderLibrary::createPipeline(const ShaderLibrary* library, rhi::Device* device,
                                                  const char* techniqueName, uint64_t requestedFlags) {
  const ShaderLibraryTechnique* technique = findTechnique(library, techniqueName);
  if (!technique) return nullptr;
  rhi::DeviceInfo info = rhi::getDeviceInfo(device);
  const ShaderLibraryPass* pass = selectPass(library, technique, info.deviceLevel, info.featureMask, requestedFlags);
  return pass ? createPassPipeline(library, device, pass) : nullptr;
}

}  // namespace gfx
