#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
typedef struct _cairo_surface cairo_surface_t;

// The graphics device: resources, command recording and draws. On this platform the device is the
// processor: textures are aligned memory, and each shader of the shader library is a C++ kernel.
// Create and destroy operations may be called from any thread: those of textures take no lock
// (decode threads wrap and drop their pictures' planes with them), the others run under
// "rhi_device_res_mutex". Recording runs on the main thread only.
namespace rhi {

struct Device;
struct Texture;
struct Buffer;
struct Sampler;
struct ResourceDescriptor;
struct FrameBuffer;
struct PipelineState;
struct CommandBuffer;
struct CommandQueue;

// Index into the format table; stored as u32 in every description.
enum Format : uint32_t {
  FORMAT_UNKNOWN = 0,
  FORMAT_R8_UNORM, FORMAT_R8_SNORM, FORMAT_R8_UINT, FORMAT_R8_SINT,
  FORMAT_R8G8_UNORM, FORMAT_R8G8_SNORM, FORMAT_R8G8_UINT, FORMAT_R8G8_SINT,
  FORMAT_R8G8B8A8_UNORM, FORMAT_R8G8B8A8_SNORM, FORMAT_R8G8B8A8_UINT, FORMAT_R8G8B8A8_SINT,
  FORMAT_B8G8R8A8_UNORM,
  FORMAT_R16_UNORM, FORMAT_R16_SNORM, FORMAT_R16_UINT, FORMAT_R16_SINT, FORMAT_R16_FLOAT,
  FORMAT_R16G16_UNORM, FORMAT_R16G16_SNORM, FORMAT_R16G16_UINT, FORMAT_R16G16_SINT,
  FORMAT_R16G16_FLOAT,
  FORMAT_R16G16B16A16_UNORM, FORMAT_R16G16B16A16_SNORM, FORMAT_R16G16B16A16_UINT,
  FORMAT_R16G16B16A16_SINT, FORMAT_R16G16B16A16_FLOAT,
  FORMAT_R32_UINT, FORMAT_R32_SINT, FORMAT_R32_FLOAT,
  FORMAT_R32G32_UINT, FORMAT_R32G32_SINT, FORMAT_R32G32_FLOAT,
  FORMAT_R32G32B32_FLOAT,
  FORMAT_R32G32B32A32_UINT, FORMAT_R32G32B32A32_SINT, FORMAT_R32G32B32A32_FLOAT,
  FORMAT_D16_UNORM, FORMAT_D24_UNORM_S8_UINT, FORMAT_D32_FLOAT, FORMAT_D32_FLOAT_S8X24_UINT,
  FORMAT_NV12,
  FORMAT_YUY2,
  FORMAT_COUNT
};

struct FormatInfo {
  const char* name;
  uint32_t bytesPerPixel;  // 0 for the planar and packed video formats
};
// The table entry of a format; a value outside the table is a fatal assertion.
const FormatInfo& formatInfo(uint32_t format);

// Capacities of the device's fixed pools. Sized for the largest wall: 64 panes, each with a
// conversion and a dewarp target (texture + frame buffer), on top of the 512 textures of the video
// texture pool and the decoders' own frames (three plane textures each, up to 17 held per pane).
constexpr uint32_t MAX_BUFFERS = 1024;
constexpr uint32_t MAX_TEXTURES = 6144;
constexpr uint32_t MAX_FRAME_BUFFERS = 384;
constexpr uint32_t MAX_PIPELINE_STATES = 1024;
constexpr uint32_t MAX_RESOURCE_DESCRIPTORS = 1024;
constexpr uint32_t MAX_SAMPLERS = 1024;

struct DeviceInfo {
  uint8_t flag0;
  uint8_t flag1;
  uint8_t flag2;
  uint64_t featureMask;  // bit 0: three-dimensional tile textures
  uint32_t deviceLevel;  // 0, 1 or 2; passes of the shader library require a minimum
  uint32_t maxTexture2D;
  uint32_t maxTexture3D;
  uint32_t maxTextureCube;
  uint32_t reserved0;
  uint32_t reserved1;
  uint32_t reserved2;
};

enum TextureType : uint32_t {
  TEXTURE_1D = 0,
  TEXTURE_2D = 1,
  TEXTURE_2D_MULTISAMPLED = 2,
  TEXTURE_2D_ARRAY = 3,
  TEXTURE_CUBE = 4,
  TEXTURE_3D = 5,
};

enum BindFlags : uint32_t {
  BIND_SHADER_RESOURCE = 1,
  BIND_RENDER_TARGET = 2,
  BIND_DEPTH_STENCIL = 4,
};

struct TextureDesc {
  uint32_t type = TEXTURE_2D;
  uint32_t format = FORMAT_UNKNOWN;
  uint32_t bindFlags = BIND_SHADER_RESOURCE;
  uint32_t width = 0;
  uint32_t height = 1;
  uint32_t depth = 1;
  uint32_t mipLevels = 1;  // 0 asks for a full chain
  uint32_t arraySize = 1;
  uint32_t sampleCount = 1;
  const void* initialData = nullptr;
  uint32_t rowPitch = 0;
  uint32_t slicePitch = 0;
  uint64_t tag = 0;
};

// The memory of one texture as the processor sees it: the stand-in for the platform texture that
// decoders hand over and that drawing code reads. Rows of rowPitch bytes; an NV12 picture keeps
// its interleaved chroma rows right after the luma rows; array slices follow each other at
// sliceStride bytes.
struct NativeTexture {
  uint8_t* data = nullptr;
  uint32_t rowPitch = 0;
  uint32_t format = FORMAT_UNKNOWN;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  uint32_t arraySize = 1;
  uint32_t sampleCount = 1;
  uint32_t bindFlags = BIND_SHADER_RESOURCE;
  uint64_t sliceStride = 0;
};

enum BufferType : uint32_t { BUFFER_VERTEX = 0, BUFFER_INDEX = 1, BUFFER_CONSTANT = 2 };
enum BufferUsage : uint32_t { USAGE_IMMUTABLE = 0, USAGE_DEFAULT = 1, USAGE_DYNAMIC = 2 };

struct BufferDesc {
  uint32_t type = BUFFER_VERTEX;
  uint32_t usage = USAGE_DEFAULT;
  uint32_t cpuAccess = 0;  // 0 none, 1 read, 2 write, 3 both
  uint64_t stride = 0;
  uint64_t sizeInBytes = 0;
  const void* initialData = nullptr;
  uint64_t tag = 0;
};

enum AddressMode : uint32_t { ADDRESS_CLAMP = 0, ADDRESS_WRAP = 1, ADDRESS_MIRROR = 2, ADDRESS_BORDER = 3 };
enum Filter : uint32_t { FILTER_POINT = 0, FILTER_LINEAR = 1 };
enum BorderColor : uint32_t { BORDER_OPAQUE_WHITE = 1, BORDER_TRANSPARENT_BLACK = 2 };

struct SamplerDesc {
  uint32_t addressU = ADDRESS_CLAMP;
  uint32_t addressV = ADDRESS_CLAMP;
  uint32_t addressW = ADDRESS_CLAMP;
  uint32_t minFilter = FILTER_LINEAR;
  uint32_t magFilter = FILTER_LINEAR;
  uint32_t mipMode = 0;  // carried, not read
  uint32_t maxAnisotropy = 1;
  uint32_t borderColor = 0;  // anything but 1 and 2 is opaque black
};

struct ResourceDescriptorDesc {
  uint32_t formatOverride = FORMAT_UNKNOWN;  // 0 keeps the texture's own format
  Texture* texture = nullptr;
};

enum LoadAction : uint32_t { LOAD_KEEP = 1, LOAD_CLEAR = 2 };
enum StoreAction : uint32_t { STORE_KEEP = 1, STORE_RESOLVE = 2 };

struct DepthClear {
  float depth;
  uint8_t stencil;
};

struct Attachment {
  Texture* texture = nullptr;
  uint32_t mipSlice = 0;
  uint32_t firstArraySlice = 0;
  uint32_t arraySize = 0xFFFFFFFFu;  // all slices
  uint32_t loadAction = LOAD_KEEP;
  uint32_t storeAction = STORE_KEEP;
  union {
    float clearColor[4] = {0, 0, 0, 0};
    DepthClear clearDepth;  // the depth attachment's clear values
  };
  Texture* resolveTarget = nullptr;
};

constexpr uint32_t MAX_COLOR_ATTACHMENTS = 4;

struct FrameBufferDesc {
  Attachment colorAttachments[MAX_COLOR_ATTACHMENTS];
  uint32_t colorAttachmentCount = 0;
  Attachment depthAttachment;
};

constexpr uint16_t APPEND_ALIGNED_OFFSET = 0xFFFF;

struct VertexAttribute {
  const char* semanticName;
  uint32_t semanticIndex;
  uint32_t format;
  uint16_t inputSlot;
  uint16_t byteOffset;  // APPEND_ALIGNED_OFFSET: right after the previous attribute
};

struct StencilFaceDesc {
  uint32_t failOp = 0;
  uint32_t depthFailOp = 0;
  uint32_t passOp = 0;
  uint32_t compare = 7;
};

// Bytecode of one shader stage. On this device a shader's code is a CpuShader record
// (rhi_cpu.h) and size is the size of that record.
struct ShaderBytecode {
  const void* code = nullptr;
  uint64_t size = 0;
};

enum BlendFactor : uint32_t {
  BLEND_ZERO, BLEND_ONE, BLEND_SRC_COLOR, BLEND_INV_SRC_COLOR, BLEND_SRC_ALPHA,
  BLEND_INV_SRC_ALPHA, BLEND_DEST_COLOR, BLEND_INV_DEST_COLOR, BLEND_DEST_ALPHA,
  BLEND_INV_DEST_ALPHA
};
enum CompareFunction : uint32_t {
  COMPARE_NEVER, COMPARE_LESS, COMPARE_EQUAL, COMPARE_LESS_EQUAL, COMPARE_GREATER,
  COMPARE_NOT_EQUAL, COMPARE_GREATER_EQUAL, COMPARE_ALWAYS
};
enum PrimitiveTopology : uint32_t {
  TOPOLOGY_POINT_LIST, TOPOLOGY_LINE_LIST, TOPOLOGY_TRIANGLE_LIST, TOPOLOGY_TRIANGLE_STRIP
};

struct PipelineStateDesc {
  const VertexAttribute* attributes = nullptr;
  uint32_t attributeCount = 0;
  uint32_t blendEnable = 0;
  uint32_t colorSrcFactor = BLEND_ONE;
  uint32_t colorDstFactor = BLEND_ZERO;
  uint32_t colorOp = 0;
  uint32_t alphaSrcFactor = BLEND_ONE;
  uint32_t alphaDstFactor = BLEND_ZERO;
  uint32_t alphaOp = 0;
  uint32_t cullMode = 0;
  uint32_t fillMode = 0;
  int32_t depthBias = 0;
  float depthBiasClamp = 0;
  float slopeScaledDepthBias = 0;
  uint32_t depthEnable = 0;
  uint32_t depthCompare = COMPARE_ALWAYS;
  uint32_t depthWrite = 0;
  uint32_t stencilEnable = 0;
  StencilFaceDesc backFace;
  StencilFaceDesc frontFace;
  uint32_t primitiveTopology = TOPOLOGY_TRIANGLE_LIST;
  ShaderBytecode vertexShader;
  ShaderBytecode pixelShader;
  ShaderBytecode geometryShader;
};

struct Viewport {
  float x, y, width, height, minDepth, maxDepth;
};

struct BufferRange {
  uint32_t firstByte;
  uint32_t byteCount;
};

struct TextureRegion {
  uint32_t arraySlice = 0;
  uint32_t mipLevel = 0;
  uint32_t x = 0, y = 0, z = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // 0 means 1
  uint32_t depth = 0;   // 0 means 1
};

enum ShaderStage : uint32_t { STAGE_VERTEX = 0, STAGE_PIXEL = 1, STAGE_GEOMETRY = 2 };
enum MapMode : uint32_t { MAP_READ = 1, MAP_READ_WRITE = 3 };

// What the device is made with. Kernel workers: threads that share big draws with the calling
// thread (0: every draw runs on the calling thread alone). Vector bits: the widest vector
// instructions the kernels may use (0: the widest the processor has; 256: up to AVX2; 128: up to
// SSSE3; less: plain loops only).
struct DeviceDesc {
  uint32_t kernelWorkers = 0;
  uint32_t vectorBits = 0;
};

Device* createDevice(utils::IHeap* heap, const DeviceDesc& desc);
void destroyDevice(Device* device);

Buffer* createBuffer(Device* device, const BufferDesc& desc);
Texture* createTexture(Device* device, const TextureDesc& desc);
// Wraps memory that a decoder owns; the memory must outlive the record.
Texture* createTextureFromD3D(Device* device, const NativeTexture* texture);
Sampler* createSampler(Device* device, const SamplerDesc& desc);
ResourceDescriptor* createResourceDescriptor(Device* device, const ResourceDescriptorDesc& desc);
FrameBuffer* createFrameBuffer(Device* device, const FrameBufferDesc& desc);
PipelineState* createPipelineState(Device* device, const PipelineStateDesc& desc);

// Null is ignored.
void destroyBuffer(Buffer* buffer);
void destroyTexture(Texture* texture);
void destroySampler(Sampler* sampler);
void destroyResourceDescriptor(ResourceDescriptor* descriptor);
void destroyFrameBuffer(FrameBuffer* frameBuffer);
void destroyPipelineState(PipelineState* pipelineState);

DeviceInfo getDeviceInfo(const Device* device);
TextureDesc getTextureDesc(const Texture* texture);
uint32_t getTextureMipCount(const Texture* texture);
// The texture's memory for types 1, 2 and 3; null for others and for null.
const NativeTexture* getNativeTexture(const Texture* texture);
// A Cairo image surface over the memory of a two-dimensional B8G8R8A8 texture (premultiplied,
// the same bytes), or null. The draw context is not needed on this platform.
cairo_surface_t* createD2DBitmapFromTexture(void* drawContext, Texture* texture);
// Byte offset of a pipeline's vertex attribute after placing the appended ones.
uint32_t getVertexAttributeOffset(const PipelineState* pipelineState, uint32_t index);

enum PoolKind : uint32_t {
  POOL_BUFFERS,
  POOL_TEXTURES,
  POOL_FRAME_BUFFERS,
  POOL_PIPELINE_STATES,
  POOL_RESOURCE_DESCRIPTORS,
  POOL_SAMPLERS,
};
// Live records of a pool, for diagnostics.
uint32_t getPoolCount(const Device* device, uint32_t pool);

CommandQueue* getCommandBuffer(Device* device);
CommandBuffer* openCommandBuffer(CommandQueue* queue);

void beginRenderPass(CommandBuffer* cmd, FrameBuffer* frameBuffer);
void endRenderPass(CommandBuffer* cmd, FrameBuffer* frameBuffer);
void setPipelineState(CommandBuffer* cmd, PipelineState* pipelineState);
void setVertexBuffer(CommandBuffer* cmd, Buffer* buffer);
void setIndexBuffer(CommandBuffer* cmd, Buffer* buffer);
void setConstantBuffers(CommandBuffer* cmd, uint32_t stage, uint32_t firstSlot, Buffer* const* buffers,
                        uint32_t numBuffers, const BufferRange* ranges);
void setResourceDescriptors(CommandBuffer* cmd, uint32_t stage, ResourceDescriptor* const* descriptors,
                            uint32_t numTextureDescriptors);
void setSamplers(CommandBuffer* cmd, uint32_t stage, Sampler* const* samplers, uint32_t numSamplers);
void setViewport(CommandBuffer* cmd, const Viewport& viewport);
void setScissor(CommandBuffer* cmd, int32_t x, int32_t y, int32_t width, int32_t height);
void draw(CommandBuffer* cmd, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount);
void* mapBuffer(CommandBuffer* cmd, Buffer* buffer, uint32_t mode);
void unmapBuffer(CommandBuffer* cmd, Buffer* buffer);
void updateBuffer(CommandBuffer* cmd, Buffer* buffer, const void* data, uint64_t size, uint64_t offset);
// Writes texels into one subresource. On this device it touches only that texture's memory, so a
// decoder thread may fill a texture that no other thread uses at the time.
void updateTexture(CommandBuffer* cmd, Texture* texture, const TextureRegion& region, const void* data,
                   uint32_t rowPitch, uint32_t depthPitch);
void generateMips(CommandBuffer* cmd, Texture* texture);

}  // namespace rhi
