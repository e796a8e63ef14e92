#pragma once

#include <cstdint>

#include "foundation/graphics/rhi/rhi.h"

// What the processor device hands a shader kernel. A draw calls the pixel stage's kernel once with
// the bound state; the kernel covers the pixels of the viewport (clipped to the target and the
// scissor) itself.
namespace rhi {

// One plane of texels: rows of rowPitch bytes; the slices of an array or the depth of a volume
// follow each other at sliceStride bytes.
struct CpuImage {
  uint8_t* data = nullptr;
  uint32_t rowPitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = FORMAT_UNKNOWN;
  uint32_t slices = 1;
  uint64_t sliceStride = 0;
  bool volume = false;  // slices are the depth of a three-dimensional texture
};

struct PixelRect {
  int32_t left, top, right, bottom;
};

constexpr uint32_t MAX_SHADER_SLOTS = 16;

struct DrawState {
  Device* device;
  CpuImage target;           // mip 0 of the first colour attachment
  uint32_t targetFormat;     // the attachment texture's format
  Viewport viewport;         // the whole viewport; t runs from 0 to 1 across it
  PixelRect pixels;          // the pixels to write: viewport ∩ target ∩ scissor, may be empty
  const PipelineState* pipeline;
  CpuImage views[MAX_SHADER_SLOTS];  // pixel-stage resources in slot order (empty: data null)
  const SamplerDesc* samplers[MAX_SHADER_SLOTS];
  const uint8_t* constants[MAX_SHADER_SLOTS];  // pixel-stage constant buffers, at their range
  uint32_t constantSizes[MAX_SHADER_SLOTS];
  const uint8_t* vertexConstants[MAX_SHADER_SLOTS];  // vertex-stage constant buffers
  uint32_t vertexConstantSizes[MAX_SHADER_SLOTS];
  const uint8_t* vertices;
  uint64_t vertexStride;
  uint32_t firstVertex;
  uint32_t vertexCount;
  uint32_t instanceCount;
};

using ShaderKernel = void (*)(const DrawState& state);

// The "bytecode" of a shader on this device.
struct CpuShader {
  const char* name;
  ShaderKernel kernel;  // null for stages that compute nothing here (the vertex stages)
  bool writesEveryPixel;  // every pixel of DrawState::pixels gets an opaque value
};

// Runs job(context, first, end) over [0, count) split in bands of at least grain items, on the
// calling thread and the device's kernel workers; returns when every band is done.
using BandJob = void (*)(void* context, uint32_t first, uint32_t end);
void parallelBands(Device* device, uint32_t count, uint32_t grain, BandJob job, void* context);

// The widest vector instructions kernels may use on this device: 512 (AVX-512 BW and VBMI), 256
// (AVX2), 128 (SSSE3) or 64 (plain loops).
uint32_t vectorBits(const Device* device);

// Reads a view of a texture as a plane of texels: NV12 viewed as R8 is its luma plane, as R8G8 its
// chroma plane; YUY2 viewed as R8G8B8A8 is half as wide as its pixels.
CpuImage viewImage(const Texture* texture, uint32_t viewFormat);

}  // namespace rhi

namespace rhi {

// Memory a kernel keeps between draws under a key made of everything that decides its content
// (up to MAX_SCRATCH_KEY bytes); the first familySize bytes name its family (one view of one
// size), whose older entries lend their memory to a new one beyond MAX_SCRATCH_FAMILY. fresh is
// set when the memory must be filled. Valid until the next call; the least recently used entries
// go first. Main thread only.
constexpr uint32_t MAX_SCRATCH_KEY = 1536;
constexpr uint32_t MAX_SCRATCH_FAMILY = 4;
void* kernelScratch(Device* device, const void* key, uint32_t keySize, uint32_t familySize, uint64_t bytes, bool* fresh);

}  // namespace rhi
