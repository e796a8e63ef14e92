/*
 * Implements the rendering interface on the processor: textures and buffers are heap memory, and a
 * draw calls the pipeline's pixel kernel over a rectangle of the target. The create functions take
 * records from the device's fixed pools and the destroy functions give them back. The set
 * functions store state in the device's single CommandBuffer, which draw() gathers into a
 * DrawState before it runs the kernel at once. Draws belong between beginRenderPass() and
 * endRenderPass(), because the clear of the first attachment is held back until a draw or the end
 * of the pass carries it out.
 */
#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "graphics/linux/kernel_workers.h"
#include "graphics/linux/rhi_cpu_kernel.h"

namespace rhi {

namespace {

constexpr uint32_t MAX_NUM_BUFFERS = 16;
constexpr uint32_t MAX_NUM_TEXTURE_DESCRS = 16;
constexpr uint32_t MAX_NUM_SAMPLERS = 16;
constexpr uint32_t VIEWPORT_SLOTS = 4;
// Sizes the per-level arrays of a texture. mipCountFor() caps a requested count at it; a derived
// count stays well below, as a width of 16384 gives 13 levels.
constexpr uint32_t MAX_MIPS = 16;
// Row pitches are rounded up to this and texture memory is aligned to it, so every row of a
// texture allocated here starts on such a boundary.
constexpr uint32_t ROW_ALIGNMENT = 64;
constexpr uint64_t HUGE_PAGE = 2ull << 20;  // the processor's large page
constexpr uint32_t MAX_ATTRIBUTES = 16;

// Indexed by the FORMAT_ value, so the rows must stay in the order of that enumeration. The number
// is the bytes of one pixel; NV12 and YUY2 hold 0 because rowBytes() works their rows out
// separately.
const FormatInfo kFormats[FORMAT_COUNT] = {
    {"UNKNOWN", 0},
    {"R8_UNORM", 1}, {"R8_SNORM", 1}, {"R8_UINT", 1}, {"R8_SINT", 1},
    {"R8G8_UNORM", 2}, {"R8G8_SNORM", 2}, {"R8G8_UINT", 2}, {"R8G8_SINT", 2},
    {"R8G8B8A8_UNORM", 4}, {"R8G8B8A8_SNORM", 4}, {"R8G8B8A8_UINT", 4}, {"R8G8B8A8_SINT", 4},
    {"B8G8R8A8_UNORM", 4},
    {"R16_UNORM", 2}, {"R16_SNORM", 2}, {"R16_UINT", 2}, {"R16_SINT", 2}, {"R16_FLOAT", 2},
    {"R16G16_UNORM", 4}, {"R16G16_SNORM", 4}, {"R16G16_UINT", 4}, {"R16G16_SINT", 4},
    {"R16G16_FLOAT", 4},
    {"R16G16B16A16_UNORM", 8}, {"R16G16B16A16_SNORM", 8}, {"R16G16B16A16_UINT", 8},
    {"R16G16B16A16_SINT", 8}, {"R16G16B16A16_FLOAT", 8},
    {"R32_UINT", 4}, {"R32_SINT", 4}, {"R32_FLOAT", 4},
    {"R32G32_UINT", 8}, {"R32G32_SINT", 8}, {"R32G32_FLOAT", 8},
    {"R32G32B32_FLOAT", 12},
    {"R32G32B32A32_UINT", 16}, {"R32G32B32A32_SINT", 16}, {"R32G32B32A32_FLOAT", 16},
    {"D16_UNORM", 2}, {"D24_UNORM_S8_UINT", 4}, {"D32_FLOAT", 4}, {"D32_FLOAT_S8X24_UINT", 8},
    {"NV12", 0},
    {"YUY2", 0},
};

// A free list over an inline array of records that any thread takes from and gives back to
// without a lock: the decode threads of every stream wrap and drop their pictures' planes here,
// and behind a lock they all shared, each waited whenever the system preempted a holder. The
// head is a slot index with a tag that every change of it bumps, so that a take that read the
// head and its successor before other threads took that slot and gave it back fails and reads
// again, instead of installing a successor taken meanwhile. The links lie beside the records,
// atomic, so that the stale link a losing take reads of a record in use is no race.
template <typename T, uint32_t N>
struct ResourcePool {
  struct Slot {
    alignas(T) unsigned char storage[sizeof(T)];
  };
  static constexpr uint64_t INDEX_MASK = 0xFFFFFFFFull;  // N: none free
  // Adding this changes the tag alone and leaves the index bits as they are.
  static constexpr uint64_t TAG_STEP = 1ull << 32;

  // Must run before the first take(): until then head holds N, which means an empty list. With N =
  // 4 the links become 1, 2, 3, 4, and the last one, equal to N, ends the list.
  void init(const char* poolName) {
    name = poolName;
    for (uint32_t i = 0; i < N; ++i) next[i].store(i + 1, std::memory_order_relaxed);
    head.store(0, std::memory_order_release);
  }

  T* take() {
    uint64_t h = head.load(std::memory_order_acquire);
    uint32_t index;
    uint64_t taken;
    do {
      index = static_cast<uint32_t>(h & INDEX_MASK);
      FATAL_ASSERT_MSG(index < N, "Freelist is out of memory");
      // With tag 5 and slot 2 in the head and a link from slot 2 to slot 7, the new head is tag 6
      // and slot 7. A failed exchange reloads h, so index and link are read again on each try.
      taken = ((h & ~INDEX_MASK) + TAG_STEP) | next[index].load(std::memory_order_relaxed);
    } while (!head.compare_exchange_weak(h, taken, std::memory_order_acquire, std::memory_order_acquire));
    atomicCount.fetch_add(1, std::memory_order_relaxed);
    // The record is constructed anew, so its fields start at their defaults whatever the slot held
    // before. The acquire of the exchange pairs with the release in give(), so the former record's
    // destructor has finished by now.
    return new (slots[index].storage) T();
  }

  void give(T* record) {
    // The storage is the only member of Slot, so a record's address is its slot's address. A
    // pointer from before the array gives a negative difference, which turns into a huge unsigned
    // index and fails the check below.
    const auto index = static_cast<uint64_t>(reinterpret_cast<Slot*>(record) - slots);
    FATAL_ASSERT_MSG(index < N, "Record of another pool");
    // The record is destroyed before its slot goes back on the list, because another thread may
    // build a new one there as soon as the exchange succeeds.
    record->~T();
    uint64_t h = head.load(std::memory_order_relaxed);
    uint64_t given;
    do {
      // Written on each try, since a failed exchange has loaded a different first slot into h.
      next[index].store(static_cast<uint32_t>(h & INDEX_MASK), std::memory_order_relaxed);
      given = ((h & ~INDEX_MASK) + TAG_STEP) | index;
    } while (!head.compare_exchange_weak(h, given, std::memory_order_release, std::memory_order_relaxed));
    atomicCount.fetch_sub(1, std::memory_order_relaxed);
  }

  Slot slots[N];
  std::atomic<uint32_t> next[N];  // of a free slot: the one after it, N for none
  std::atomic<uint64_t> head{N};  // tag in the high half, first free slot in the low half
  uint32_t capacity = N;
  uint32_t recordSize = sizeof(T);
  const char* name = nullptr;
  // Records in use. It changes after the list does, so a reader on another thread may see it a
  // moment behind.
  std::atomic<uint32_t> atomicCount{0};
};

// Rounds up to a multiple of ROW_ALIGNMENT: 100 becomes 128, while 64 stays 64.
uint32_t alignRow(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT);
}

// Halves the size once per level and never goes below 1: a size of 5 gives 2 at level 1 and 1 at
// levels 2 and 3.
uint32_t levelSize(uint32_t size, uint32_t level) {
  uint32_t s = size >> level;
  return s ? s : 1;
}

// Bytes of one row of pixels of a format (the luma row for NV12, the packed pairs for YUY2).
uint64_t rowBytes(uint32_t format, uint32_t width) {
  // One byte per pixel also fits the chroma rows, where each pair of pixels shares one U and one V
  // byte.
  if (format == FORMAT_NV12) return width;
  if (format == FORMAT_YUY2) return uint64_t(width) * 2;
  return uint64_t(width) * formatInfo(format).bytesPerPixel;
}

// Rows of a level's plane, counting NV12's chroma rows.
uint64_t planeRows(uint32_t format, uint32_t height) {
  // An NV12 picture of 1080 rows takes 1080 + 540 = 1620 rows of the same pitch.
  return format == FORMAT_NV12 ? uint64_t(height) + height / 2 : height;
}

}  // namespace

// The native member describes the pixels of both allocated and wrapped textures, and the rest of
// the code reads them through it. Only a non-null memory is freed by destroyTexture(), so it must
// stay null for pixels that belong to someone else.
struct Texture {
  Device* device = nullptr;
  TextureDesc desc;
  uint32_t mipCount = 1;
  NativeTexture native;
  uint8_t* memory = nullptr;  // owned; null when the texture wraps a decoder's memory
  // Offsets count from the start of a slice, not of the texture; the slices themselves lie
  // native.sliceStride apart.
  uint64_t levelOffsets[MAX_MIPS] = {};
  uint32_t levelPitches[MAX_MIPS] = {};
};

struct Buffer {
  Device* device = nullptr;
  BufferDesc desc;
  uint8_t* memory = nullptr;
};

struct Sampler {
  Device* device = nullptr;
  SamplerDesc desc;
};

// Refers to its texture without owning it. draw() follows the pointer each time, so the texture
// must live for as long as the descriptor is bound and drawn with.
struct ResourceDescriptor {
  Device* device = nullptr;
  Texture* texture = nullptr;
  uint32_t format = FORMAT_UNKNOWN;
};

// Holds plain pointers to its textures, which must outlive the render passes that use it;
// endRenderPass() still reads them for the held-back clear and the resolves.
struct FrameBuffer {
  Device* device = nullptr;
  utils::InlineVector<Texture*, MAX_COLOR_ATTACHMENTS> views{utils::defaultHeap()};
  Texture* depthView = nullptr;
  Attachment colorAttachments[MAX_COLOR_ATTACHMENTS];
  uint32_t colorAttachmentCount = 0;
  Attachment depthAttachment;
};

// The byte offset is the resolved one: createPipelineState() has already replaced
// APPEND_ALIGNED_OFFSET. The name is kept as a pointer, not as a copy of the text.
struct InputElement {
  const char* semanticName;
  uint32_t semanticIndex;
  uint32_t format;
  uint32_t inputSlot;
  uint32_t byteOffset;
};

// The shader pointers lead to the caller's CpuShader objects, which are not copied and must
// outlive this record, since draw() reads the kernel through them.
struct PipelineState {
  Device* device = nullptr;
  InputElement inputLayout[MAX_ATTRIBUTES] = {};
  uint32_t inputCount = 0;
  PipelineStateDesc states;  // render states; the attribute pointer is not kept
  const CpuShader* vertexShader = nullptr;
  const CpuShader* pixelShader = nullptr;
  const CpuShader* geometryShader = nullptr;
  uint32_t stencilRef = 0;
  uint32_t primitiveTopology = TOPOLOGY_TRIANGLE_LIST;
};

// What is bound for one stage, as unowned pointers. An entry of ranges counts only where hasRange
// is set; otherwise the whole buffer is bound.
struct StageBindings {
  Buffer* constantBuffers[MAX_NUM_BUFFERS] = {};
  BufferRange ranges[MAX_NUM_BUFFERS] = {};
  bool hasRange[MAX_NUM_BUFFERS] = {};
  ResourceDescriptor* descriptors[MAX_NUM_TEXTURE_DESCRS] = {};
  Sampler* samplers[MAX_NUM_SAMPLERS] = {};
};

// Bindings stay in force from one pass to the next, as endRenderPass() resets only the render
// targets and the pending clear.
struct CommandBuffer {
  Device* device = nullptr;
  PipelineState* current = nullptr;
  FrameBuffer* renderTargets = nullptr;
  Buffer* vertexBuffer = nullptr;
  Buffer* indexBuffer = nullptr;
  StageBindings stages[2];
  Viewport viewports[VIEWPORT_SLOTS] = {};
  bool scissorEnabled = false;
  PixelRect scissor[VIEWPORT_SLOTS] = {};
  bool pendingClear = false;  // the render pass's first attachment still waits for its clear
};

struct CommandQueue {
  Device* device;
};

// Kernel memory kept between draws (dewarp coordinate maps): 64 entries, 512 MiB in all.
struct ScratchEntry {
  // The leading part of the key names a family of related entries; how long that part is comes
  // with each call of kernelScratch().
  uint8_t key[MAX_SCRATCH_KEY];
  uint32_t keySize;
  uint64_t bytes;
  // Null marks the entry as free, and the other fields then mean nothing.
  void* memory;
  // The value of scratchClock at the last request for this entry; the smallest one is evicted
  // first.
  uint64_t lastUse;
};

constexpr uint32_t MAX_SCRATCH_ENTRIES = 64;
constexpr uint64_t SCRATCH_BUDGET = 512ull << 20;

// Holds the pools, the command buffer and the queue inside one allocation, so pointers to them
// stay valid until destroyDevice().
struct Device {
  explicit Device(utils::IHeap* h) : heap(h) {}

  utils::IHeap* heap;
  ResourcePool<Buffer, MAX_BUFFERS> buffers;
  ResourcePool<Texture, MAX_TEXTURES> textures;
  ResourcePool<FrameBuffer, MAX_FRAME_BUFFERS> frameBuffers;
  ResourcePool<PipelineState, MAX_PIPELINE_STATES> pipelineStates;
  ResourcePool<ResourceDescriptor, MAX_RESOURCE_DESCRIPTORS> descriptors;
  ResourcePool<Sampler, MAX_SAMPLERS> samplers;
  DeviceInfo info = {};
  CommandBuffer cmdBuffer;
  CommandQueue queue = {nullptr};
  // Serialises the create and destroy operations of the pools but the textures', which decode
  // threads call for every picture and which take no lock.
  sys::Mutex resMutex{"rhi_device_res_mutex"};
  KernelWorkers* workers = nullptr;             // set once in createDevice
  uint32_t vectorBits = 128;                    // set once in createDevice
  ScratchEntry scratch[MAX_SCRATCH_ENTRIES] = {};  // main thread only
  uint64_t scratchBytes = 0;
  uint64_t scratchClock = 0;
};

const FormatInfo& formatInfo(uint32_t format) {
  FATAL_ASSERT_MSG(format < FORMAT_COUNT, "Mapping to RHI format not possible!");
  return kFormats[format];
}

Device* createDevice(utils::IHeap* heap, const DeviceDesc& desc) {
  void* memory = heap->allocate(sizeof(Device), 8);
  FATAL_ASSERT_MSG(memory, "Out of memory for the graphics device");
  Device* device = new (memory) Device(heap);
  device->buffers.init("RHI Buffers");
  device->textures.init("RHI Textures");
  device->frameBuffers.init("RHI FrameBuffers");
  device->pipelineStates.init("RHI Pipeline States");
  device->descriptors.init("RHI Resource Descr");
  device->samplers.init("RHI TextureSamplers");
  // The processor device reports the capabilities of the most capable class.
  device->info = {0, 1, 0, 0x1B, 2, 16384, 2048, 16384, 256, 65536, 65536};
  device->cmdBuffer.device = device;
  device->queue.device = device;
  // The 512-bit path needs both the byte-and-word and the byte-permute extensions; a processor
  // with only one of them falls to the next narrower width it supports.
  uint32_t widest = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") ? 512
                    : __builtin_cpu_supports("avx2")   ? 256
                    : __builtin_cpu_supports("ssse3")  ? 128
                                                       : 64;
  // The request is rounded down to a supported width: 300 becomes 256, and anything from 1 to 127
  // becomes 64.
  uint32_t asked = desc.vectorBits >= 512 ? 512 : desc.vectorBits >= 256 ? 256 : desc.vectorBits >= 128 ? 128 : 64;
  // A request can only narrow the vectors: 128 on a processor with 256 gives 128, while 512 there
  // still gives 256. Zero asks for the widest.
  device->vectorBits = desc.vectorBits && asked < widest ? asked : widest;
  // With no workers asked for, the pointer stays null and parallelBands() runs each job on the
  // calling thread.
  if (desc.kernelWorkers) device->workers = utils::heapNew<KernelWorkers>(heap, desc.kernelWorkers);
  return device;
}

// Frees the workers, the scratch memory and the device itself. Memory of buffers and textures
// still in the pools is not released here, so they must be destroyed first.
void destroyDevice(Device* device) {
  if (!device) return;
  // Copied out first, because the last deallocation comes after the destructor of the device that
  // holds it.
  utils::IHeap* heap = device->heap;
  utils::heapDelete(heap, device->workers);
  for (ScratchEntry& e : device->scratch)
    if (e.memory) heap->deallocate(e.memory);
  device->~Device();
  heap->deallocate(device);
}

Buffer* createBuffer(Device* device, const BufferDesc& desc) {
  sys::ScopedLock lock(device->resMutex);
  FATAL_ASSERT_MSG(desc.sizeInBytes > 0, "bufferDesc.sizeInBytes > 0");
  Buffer* buffer = device->buffers.take();
  buffer->device = device;
  buffer->desc = desc;
  buffer->memory = static_cast<uint8_t*>(device->heap->allocate(desc.sizeInBytes, 64));
  FATAL_ASSERT_MSG(buffer->memory, "Out of memory for a buffer");
  // The initial data must cover the full sizeInBytes. Without any, the buffer is zeroed, so a
  // kernel that reads it before the first update gets defined values.
  if (desc.initialData) std::memcpy(buffer->memory, desc.initialData, desc.sizeInBytes);
  else std::memset(buffer->memory, 0, desc.sizeInBytes);
  return buffer;
}

namespace {

uint32_t mipCountFor(const TextureDesc& desc) {
  // The count is capped but not fitted to the size of the texture: levels past the smallest one
  // simply stay 1 by 1, as levelSize() gives them.
  if (desc.mipLevels) return std::min(desc.mipLevels, MAX_MIPS);
  // The width is halved until it is 2 or less: a width of 1024 gives 9 levels.
  uint32_t count = 0;
  for (uint32_t w = desc.width; w > 2; w /= 2) ++count;
  // Widths of 2 or less never enter the loop and still need their one level.
  return count ? count : 1;
}

// Goes row by row because the two pitches may differ, and leaves the padding at the end of each
// destination row untouched. The two areas must not overlap.
void copyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, uint64_t bytes,
              uint64_t rows) {
  for (uint64_t r = 0; r < rows; ++r) std::memcpy(dst + r * dstPitch, src + r * srcPitch, bytes);
}

}  // namespace

// Lays out a slice as its mip levels one after another and repeats that block for each array slice
// or cube face. The memory is ready and zeroed before a record is taken from the pool.
Texture* createTexture(Device* device, const TextureDesc& desc) {
  FATAL_ASSERT_MSG(desc.type <= TEXTURE_3D, "Unsupported texture type");
  // Called only for its check that the format is in range.
  formatInfo(desc.format);
  bool planar = desc.format == FORMAT_NV12 || desc.format == FORMAT_YUY2;
  uint32_t mipCount = planar ? 1 : mipCountFor(desc);
  // A cube has six faces whatever arraySize says, and an array of size 0 counts as one slice.
  uint32_t slices = desc.type == TEXTURE_2D_ARRAY ? std::max(desc.arraySize, 1u)
                    : desc.type == TEXTURE_CUBE   ? 6
                                                  : 1;
  uint32_t width = std::max(desc.width, 1u);
  uint32_t height = desc.type == TEXTURE_1D ? 1 : std::max(desc.height, 1u);
  uint32_t depth = desc.type == TEXTURE_3D ? std::max(desc.depth, 1u) : 1;
  uint64_t levelOffsets[MAX_MIPS];
  uint32_t levelPitches[MAX_MIPS];
  uint64_t sliceBytes = 0;
  // For 100 by 50 pixels of four bytes and two levels, level 0 has a pitch of 448 and takes 22400
  // bytes. Level 1 starts there with a pitch of 256 and 25 rows, which makes 28800 bytes a slice.
  for (uint32_t m = 0; m < mipCount; ++m) {
    uint32_t pitch = alignRow(rowBytes(desc.format, levelSize(width, m)));
    levelOffsets[m] = sliceBytes;
    levelPitches[m] = pitch;
    sliceBytes += uint64_t(pitch) * planeRows(desc.format, levelSize(height, m)) * levelSize(depth, m);
  }
  uint64_t total = sliceBytes * slices;
  // A plane that fills whole huge pages but for a sixteenth lies in them: clearing it faults in
  // one page instead of 512 for each.
  uint64_t rounded = (total + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  // A 1920 by 1080 plane of four bytes a pixel takes 8294400 bytes and wastes 94208 of four huge
  // pages, under a sixteenth, so it gets them. At 1280 by 720 it takes 3686400 and would waste
  // 507904, so it does not.
  bool huge = total >= HUGE_PAGE / 2 && rounded - total <= total / 16;
  uint64_t bytes = huge ? rounded : total;
  auto* memory = static_cast<uint8_t*>(device->heap->allocate(bytes, huge ? HUGE_PAGE : ROW_ALIGNMENT));
  FATAL_ASSERT_MSG(memory, "Out of memory for a texture");
  // Comes before the memset, because that is the first touch of the memory and decides with which
  // page size it is faulted in.
  if (huge) madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: without it the plane works the same
  // Only the bytes in use are cleared, not the tail added by the rounding.
  std::memset(memory, 0, total);
  Texture* texture = device->textures.take();
  texture->device = device;
  texture->desc = desc;
  texture->mipCount = mipCount;
  std::copy(levelOffsets, levelOffsets + mipCount, texture->levelOffsets);
  std::copy(levelPitches, levelPitches + mipCount, texture->levelPitches);
  texture->memory = memory;
  NativeTexture& native = texture->native;
  native.data = texture->memory;
  native.rowPitch = texture->levelPitches[0];
  native.format = desc.format;
  native.width = width;
  native.height = height;
  native.mipLevels = texture->mipCount;
  native.arraySize = slices;
  native.sampleCount = std::max(desc.sampleCount, 1u);
  native.bindFlags = desc.bindFlags;
  native.sliceStride = sliceBytes;
  // Fills level 0 of the first slice only. Further levels and slices stay zero until
  // updateTexture() or generateMips() writes them. The layers of a 3D texture lie one plane apart
  // in the texture and desc.slicePitch apart in the source.
  if (desc.initialData) {
    const auto* src = static_cast<const uint8_t*>(desc.initialData);
    uint64_t rows = planeRows(desc.format, height);
    for (uint32_t z = 0; z < depth; ++z)
      copyRows(native.data + uint64_t(z) * native.rowPitch * rows, native.rowPitch,
               src + uint64_t(z) * desc.slicePitch, desc.rowPitch, rowBytes(desc.format, width), rows);
  }
  return texture;
}

// Wraps pixels that belong to someone else, without copying them and without a lock. The
// NativeTexture itself is copied, but the memory it points to must stay valid until the texture is
// destroyed.
Texture* createTextureFromD3D(Device* device, const NativeTexture* texId) {
  FATAL_ASSERT(texId);
  FATAL_ASSERT_MSG(texId->format < FORMAT_COUNT && texId->format != FORMAT_UNKNOWN,
                   "Mapping to RHI format not possible!");
  Texture* texture = device->textures.take();
  texture->device = device;
  TextureDesc& desc = texture->desc;
  desc.type = texId->arraySize > 1 ? TEXTURE_2D_ARRAY : TEXTURE_2D;
  desc.format = texId->format;
  desc.bindFlags = texId->bindFlags;
  desc.width = texId->width;
  desc.height = texId->height;
  desc.depth = 1;
  desc.mipLevels = texId->mipLevels;
  desc.arraySize = texId->arraySize;
  desc.sampleCount = texId->sampleCount;
  texture->native = *texId;
  // A wrapped picture exposes its first level only.
  texture->mipCount = 1;
  // The only pitch that is set; levelOffsets[0] keeps its default of 0, so subresource() works for
  // level 0 of each slice.
  texture->levelPitches[0] = texId->rowPitch;
  return texture;
}

// The description is copied and draw() gives kernels a pointer to that copy, so a sampler must not
// be destroyed while a draw uses it.
Sampler* createSampler(Device* device, const SamplerDesc& desc) {
  sys::ScopedLock lock(device->resMutex);
  Sampler* sampler = device->samplers.take();
  sampler->device = device;
  sampler->desc = desc;
  return sampler;
}

ResourceDescriptor* createResourceDescriptor(Device* device, const ResourceDescriptorDesc& desc) {
  FATAL_ASSERT(desc.texture);
  sys::ScopedLock lock(device->resMutex);
  ResourceDescriptor* descriptor = device->descriptors.take();
  descriptor->device = device;
  descriptor->texture = desc.texture;
  // For an NV12 texture the override also picks the plane: viewImage() shows the chroma rows for
  // the R8G8 formats and the luma rows for others.
  descriptor->format = desc.formatOverride ? desc.formatOverride : desc.texture->desc.format;
  return descriptor;
}

FrameBuffer* createFrameBuffer(Device* device, const FrameBufferDesc& desc) {
  FATAL_ASSERT(desc.colorAttachmentCount <= MAX_COLOR_ATTACHMENTS);
  sys::ScopedLock lock(device->resMutex);
  FrameBuffer* frameBuffer = device->frameBuffers.take();
  frameBuffer->device = device;
  for (uint32_t i = 0; i < desc.colorAttachmentCount; ++i) {
    Texture* texture = desc.colorAttachments[i].texture;
    FATAL_ASSERT(texture);
    FATAL_ASSERT_MSG(texture->desc.type <= TEXTURE_CUBE, "Unsupported type");
    frameBuffer->views.push_back(texture);
  }
  frameBuffer->depthView = desc.depthAttachment.texture;
  // Copies the whole array, used or not; colorAttachmentCount says how many entries count.
  for (uint32_t i = 0; i < MAX_COLOR_ATTACHMENTS; ++i) frameBuffer->colorAttachments[i] = desc.colorAttachments[i];
  frameBuffer->colorAttachmentCount = desc.colorAttachmentCount;
  frameBuffer->depthAttachment = desc.depthAttachment;
  return frameBuffer;
}

PipelineState* createPipelineState(Device* device, const PipelineStateDesc& desc) {
  sys::ScopedLock lock(device->resMutex);
  PipelineState* state = device->pipelineStates.take();
  state->device = device;
  uint32_t runningOffset = 0;
  state->inputCount = std::min(desc.attributeCount, MAX_ATTRIBUTES);
  for (uint32_t i = 0; i < state->inputCount; ++i) {
    const VertexAttribute& a = desc.attributes[i];
    // Appended attributes follow the one before them: a three-float position and a two-float
    // coordinate get offsets 0 and 12, and the next would start at 20. An explicit offset also
    // moves the point from which later ones continue.
    uint32_t offset = a.byteOffset == APPEND_ALIGNED_OFFSET ? runningOffset : a.byteOffset;
    state->inputLayout[i] = {a.semanticName, a.semanticIndex, a.format, a.inputSlot, offset};
    runningOffset = offset + formatInfo(a.format).bytesPerPixel;
  }
  state->states = desc;
  // The caller's attribute array may be gone after this call; inputLayout already holds the
  // resolved entries.
  state->states.attributes = nullptr;
  // The bytecode here is a CpuShader object passed by address. The size check catches a blob of
  // another kind before it is read as one, and an absent shader gives null.
  auto shaderOf = [](const ShaderBytecode& code) -> const CpuShader* {
    if (!code.code) return nullptr;
    FATAL_ASSERT_MSG(code.size == sizeof(CpuShader), "SUCCEEDED(hr)");
    return static_cast<const CpuShader*>(code.code);
  };
  state->vertexShader = shaderOf(desc.vertexShader);
  state->pixelShader = shaderOf(desc.pixelShader);
  state->geometryShader = shaderOf(desc.geometryShader);
  state->stencilRef = 0;
  state->primitiveTopology = desc.primitiveTopology;
  return state;
}

void destroyBuffer(Buffer* buffer) {
  if (!buffer) return;
  Device* device = buffer->device;
  sys::ScopedLock lock(device->resMutex);
  // The memory goes first, since give() destroys the record that holds the pointer.
  device->heap->deallocate(buffer->memory);
  device->buffers.give(buffer);
}

void destroyTexture(Texture* texture) {
  if (!texture) return;
  Device* device = texture->device;
  // Read before give(), after which another thread may already be building a new texture in the
  // same record. It is null for a wrapped picture, whose pixels are left alone.
  uint8_t* memory = texture->memory;
  device->textures.give(texture);
  if (memory) device->heap->deallocate(memory);
}

void destroySampler(Sampler* sampler) {
  if (!sampler) return;
  Device* device = sampler->device;
  sys::ScopedLock lock(device->resMutex);
  device->samplers.give(sampler);
}

void destroyResourceDescriptor(ResourceDescriptor* descriptor) {
  if (!descriptor) return;
  Device* device = descriptor->device;
  sys::ScopedLock lock(device->resMutex);
  device->descriptors.give(descriptor);
}

void destroyFrameBuffer(FrameBuffer* frameBuffer) {
  if (!frameBuffer) return;
  Device* device = frameBuffer->device;
  sys::ScopedLock lock(device->resMutex);
  // Keeps the command buffer from pointing at a recycled record; draw() does nothing while no
  // render target is set.
  if (device->cmdBuffer.renderTargets == frameBuffer) device->cmdBuffer.renderTargets = nullptr;
  device->frameBuffers.give(frameBuffer);
}

void destroyPipelineState(PipelineState* pipelineState) {
  if (!pipelineState) return;
  Device* device = pipelineState->device;
  sys::ScopedLock lock(device->resMutex);
  // The same for the bound pipeline: without one, draw() returns at once.
  if (device->cmdBuffer.current == pipelineState) device->cmdBuffer.current = nullptr;
  device->pipelineStates.give(pipelineState);
}

DeviceInfo getDeviceInfo(const Device* device) { return device->info; }

TextureDesc getTextureDesc(const Texture* texture) { return texture->desc; }

uint32_t getTextureMipCount(const Texture* texture) { return texture->mipCount; }

// Gives null for a null texture and for types other than the 2D ones. The pointer leads into the
// texture's record, so it is valid only until the texture is destroyed.
const NativeTexture* getNativeTexture(const Texture* texture) {
  if (!texture) return nullptr;
  uint32_t type = texture->desc.type;
  return type == TEXTURE_2D || type == TEXTURE_2D_MULTISAMPLED || type == TEXTURE_2D_ARRAY ? &texture->native
                                                                                          : nullptr;
}

// The surface draws straight into the texture's memory, so it must be destroyed before the
// texture. Only four-byte BGRA is accepted, because cairo's ARGB32 has that byte order on a
// little-endian processor. The caller owns the result and releases it with
// cairo_surface_destroy().
cairo_surface_t* createD2DBitmapFromTexture(void*, Texture* texture) {
  if (!texture || texture->desc.type != TEXTURE_2D || texture->desc.format != FORMAT_B8G8R8A8_UNORM) return nullptr;
  const NativeTexture& n = texture->native;
  if (!n.data) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      n.data, CAIRO_FORMAT_ARGB32, static_cast<int>(n.width), static_cast<int>(n.height), static_cast<int>(n.rowPitch));
  // Cairo reports a failure through an error surface instead of a null pointer, so the status must
  // be asked for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

uint32_t getVertexAttributeOffset(const PipelineState* pipelineState, uint32_t index) {
  FATAL_ASSERT(index < pipelineState->inputCount);
  return pipelineState->inputLayout[index].byteOffset;
}

// Records of one pool in use at this moment; an unknown pool number gives 0.
uint32_t getPoolCount(const Device* device, uint32_t pool) {
  switch (pool) {
    case POOL_BUFFERS: return device->buffers.atomicCount.load();
    case POOL_TEXTURES: return device->textures.atomicCount.load();
    case POOL_FRAME_BUFFERS: return device->frameBuffers.atomicCount.load();
    case POOL_PIPELINE_STATES: return device->pipelineStates.atomicCount.load();
    case POOL_RESOURCE_DESCRIPTORS: return device->descriptors.atomicCount.load();
    case POOL_SAMPLERS: return device->samplers.atomicCount.load();
    default: return 0;
  }
}

CommandQueue* getCommandBuffer(Device* device) { return &device->queue; }

// Returns the same object each time and resets nothing, so earlier bindings are still in place.
CommandBuffer* openCommandBuffer(CommandQueue* queue) { return &queue->device->cmdBuffer; }

namespace {

// A subresource as a plane of texels.
CpuImage subresource(const Texture* texture, uint32_t mip, uint32_t slice) {
  const NativeTexture& n = texture->native;
  CpuImage image;
  // The slice step comes first because each slice holds a full chain of levels. Nothing is checked
  // here: the caller must pass a level and a slice that exist.
  image.data = n.data + slice * n.sliceStride + texture->levelOffsets[mip];
  image.rowPitch = texture->levelPitches[mip];
  image.width = levelSize(n.width, mip);
  // For NV12 this counts the luma rows alone; code that needs the chroma rows adds them through
  // planeRows() or finds them below this height.
  image.height = levelSize(n.height, mip);
  image.format = n.format;
  return image;
}

uint8_t toUnorm8(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  // Adding a half before the cut rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamp above
  // keeps the result within 0 to 255.
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// The range is symmetric: -1 gives -127, so -128 never appears. Halves round away from zero, so
// 0.5 gives 64 and -0.5 gives -64.
int8_t toSnorm8(float v) {
  v = v < -1 ? -1 : (v > 1 ? 1 : v);
  return static_cast<int8_t>(std::lround(v * 127.0f));
}

// The bytes of one texel of a clear colour; false for formats that cannot be cleared here.
bool encodeTexel(uint32_t format, const float* c, uint8_t* out) {
  // The colour comes as red, green, blue, alpha, and the output needs room for up to 16 bytes.
  switch (format) {
    case FORMAT_R8_UNORM: out[0] = toUnorm8(c[0]); return true;
    case FORMAT_R8G8_UNORM: out[0] = toUnorm8(c[0]); out[1] = toUnorm8(c[1]); return true;
    case FORMAT_R8G8B8A8_UNORM:
      for (int i = 0; i < 4; ++i) out[i] = toUnorm8(c[i]);
      return true;
    case FORMAT_B8G8R8A8_UNORM:
      // Blue comes first in memory, so opaque red (1, 0, 0, 1) becomes the bytes 0, 0, 255, 255.
      out[0] = toUnorm8(c[2]); out[1] = toUnorm8(c[1]); out[2] = toUnorm8(c[0]); out[3] = toUnorm8(c[3]);
      return true;
    case FORMAT_R8_SNORM: out[0] = static_cast<uint8_t>(toSnorm8(c[0])); return true;
    case FORMAT_R8G8_SNORM:
      out[0] = static_cast<uint8_t>(toSnorm8(c[0])); out[1] = static_cast<uint8_t>(toSnorm8(c[1]));
      return true;
    case FORMAT_R32_FLOAT: std::memcpy(out, c, 4); return true;
    case FORMAT_R32G32_FLOAT: std::memcpy(out, c, 8); return true;
    case FORMAT_R32G32B32_FLOAT: std::memcpy(out, c, 12); return true;
    case FORMAT_R32G32B32A32_FLOAT: std::memcpy(out, c, 16); return true;
    default: return false;
  }
}

// The rectangle must lie inside the image, as it is not clipped here. Right and bottom are
// exclusive, and an empty or inverted rectangle writes nothing, which clearColor() relies on for
// strips of no width.
void fillRect(const CpuImage& image, const uint8_t* texel, uint32_t texelBytes, const PixelRect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = image.data + uint64_t(y) * image.rowPitch;
    // Texels of four bytes are stored as whole words instead of by one memcpy for each pixel.
    if (texelBytes == 4) {
      uint32_t v;
      std::memcpy(&v, texel, 4);
      auto* out = reinterpret_cast<uint32_t*>(row);
      for (int32_t x = r.left; x < r.right; ++x) out[x] = v;
    } else {
      for (int32_t x = r.left; x < r.right; ++x) std::memcpy(row + uint64_t(x) * texelBytes, texel, texelBytes);
    }
  }
}

void fillImage(const CpuImage& image, const uint8_t* texel, uint32_t texelBytes) {
  fillRect(image, texel, texelBytes, {0, 0, int32_t(image.width), int32_t(image.height)});
}

// Clears an attachment's slices; the first slice only where the keep rectangle leaves it.
void clearColor(const Attachment& a, const PixelRect* keep = nullptr) {
  uint8_t texel[16];
  FATAL_ASSERT_MSG(encodeTexel(a.texture->desc.format, a.clearColor, texel), "Unsupported render target format");
  uint32_t bytes = formatInfo(a.texture->desc.format).bytesPerPixel;
  uint32_t slices = a.texture->native.arraySize;
  // Both values are clamped to the slices that exist, and an arraySize of 0xFFFFFFFF means all the
  // remaining ones. With 6 slices, a first slice of 2 and a size of 10, slices 2 to 5 are cleared.
  uint32_t first = std::min(a.firstArraySlice, slices - 1);
  uint32_t count = a.arraySize == 0xFFFFFFFFu ? slices - first : std::min(a.arraySize, slices - first);
  for (uint32_t s = first; s < first + count; ++s) {
    CpuImage image = subresource(a.texture, a.mipSlice, s);
    if (!keep || s != first) {
      fillImage(image, texel, bytes);
      continue;
    }
    int32_t w = int32_t(image.width), h = int32_t(image.height);
    // Four strips surround the kept rectangle without overlapping. For 100 by 50 pixels and a
    // rectangle from (10, 5) to (90, 45), they are 100 by 5 above and below, and 10 by 40 at the
    // left and right.
    fillRect(image, texel, bytes, {0, 0, w, keep->top});
    fillRect(image, texel, bytes, {0, keep->bottom, w, h});
    fillRect(image, texel, bytes, {0, keep->top, keep->left, keep->bottom});
    fillRect(image, texel, bytes, {keep->right, keep->top, w, keep->bottom});
  }
}

// Clears level 0 of slice 0. Depth is clamped to 0 to 1 for the integer formats and stored as
// given for the float ones.
void clearDepth(const Attachment& a) {
  uint8_t texel[8] = {};
  uint32_t bytes = formatInfo(a.texture->desc.format).bytesPerPixel;
  switch (a.texture->desc.format) {
    case FORMAT_D16_UNORM: {
      auto v = static_cast<uint16_t>(std::lround(std::clamp(a.clearDepth.depth, 0.0f, 1.0f) * 65535.0f));
      std::memcpy(texel, &v, 2);
      break;
    }
    case FORMAT_D24_UNORM_S8_UINT: {
      // Depth fills the low 24 bits and stencil the top 8: depth 1 with stencil 1 gives
      // 0x01FFFFFF.
      auto d = static_cast<uint32_t>(std::lround(std::clamp(a.clearDepth.depth, 0.0f, 1.0f) * 16777215.0f));
      uint32_t v = d | uint32_t(a.clearDepth.stencil) << 24;
      std::memcpy(texel, &v, 4);
      break;
    }
    case FORMAT_D32_FLOAT: std::memcpy(texel, &a.clearDepth.depth, 4); break;
    case FORMAT_D32_FLOAT_S8X24_UINT:
      // Depth takes the first four bytes and stencil the fifth; the last three stay zero from the
      // initialisation.
      std::memcpy(texel, &a.clearDepth.depth, 4);
      texel[4] = a.clearDepth.stencil;
      break;
    default: FATAL_ASSERT_MSG(false, "Unsupported depth format");
  }
  fillImage(subresource(a.texture, 0, 0), texel, bytes);
}

// A plain copy of the area both textures share, with no averaging: createTexture() reserves one
// sample per pixel whatever sampleCount says. Bytes are not converted, so both formats should have
// the same layout.
void resolve(const Texture* source, Texture* target) {
  CpuImage src = subresource(source, 0, 0);
  CpuImage dst = subresource(target, 0, 0);
  uint32_t rows = std::min(src.height, dst.height);
  uint64_t bytes = std::min(rowBytes(source->desc.format, src.width), rowBytes(target->desc.format, dst.width));
  copyRows(dst.data, dst.rowPitch, src.data, src.rowPitch, bytes, planeRows(source->desc.format, rows));
}

}  // namespace

void beginRenderPass(CommandBuffer* cmd, FrameBuffer* frameBuffer) {
  // The first attachment is cleared by the first draw, around the pixels that draw writes anyway.
  cmd->pendingClear = frameBuffer->colorAttachmentCount > 0 && frameBuffer->colorAttachments[0].loadAction == LOAD_CLEAR;
  // The other attachments are cleared right away, because draw() writes to the first one only and
  // would never carry out their clears.
  for (uint32_t i = 1; i < frameBuffer->colorAttachmentCount; ++i)
    if (frameBuffer->colorAttachments[i].loadAction == LOAD_CLEAR) clearColor(frameBuffer->colorAttachments[i]);
  if (frameBuffer->depthView && frameBuffer->depthAttachment.loadAction == LOAD_CLEAR)
    clearDepth(frameBuffer->depthAttachment);
  cmd->renderTargets = frameBuffer;
}

void endRenderPass(CommandBuffer* cmd, FrameBuffer* frameBuffer) {
  // Still pending when the pass had no draw, or only draws that returned early. It must happen
  // before the resolves below, which would otherwise copy the old contents.
  if (cmd->pendingClear) clearColor(frameBuffer->colorAttachments[0]);
  cmd->pendingClear = false;
  for (uint32_t i = 0; i < frameBuffer->colorAttachmentCount; ++i) {
    const Attachment& a = frameBuffer->colorAttachments[i];
    if (a.storeAction == STORE_RESOLVE && a.resolveTarget) resolve(a.texture, a.resolveTarget);
  }
  const Attachment& d = frameBuffer->depthAttachment;
  if (d.texture && d.storeAction == STORE_RESOLVE && d.resolveTarget) resolve(d.texture, d.resolveTarget);
  // From here on a draw does nothing until the next beginRenderPass().
  cmd->renderTargets = nullptr;
}

void setPipelineState(CommandBuffer* cmd, PipelineState* pipelineState) { cmd->current = pipelineState; }

void setVertexBuffer(CommandBuffer* cmd, Buffer* buffer) { cmd->vertexBuffer = buffer; }

void setIndexBuffer(CommandBuffer* cmd, Buffer* buffer) {
  // Null unbinds the buffer, so it has no stride to check.
  if (buffer) {
    uint64_t stride = buffer->desc.stride;
    FATAL_ASSERT_MSG(stride == 2 || stride == 4, "Invalid stride only 2 or 4 byte indices are supported!");
  }
  cmd->indexBuffer = buffer;
}

// Changes only the slots from firstSlot on for numBuffers entries; the others keep their bindings.
// A null array of buffers unbinds those slots.
void setConstantBuffers(CommandBuffer* cmd, uint32_t stage, uint32_t firstSlot, Buffer* const* buffers,
                        uint32_t numBuffers, const BufferRange* ranges) {
  FATAL_ASSERT(numBuffers < MAX_NUM_BUFFERS);
  FATAL_ASSERT(stage <= STAGE_PIXEL && firstSlot + numBuffers <= MAX_NUM_BUFFERS);
  StageBindings& s = cmd->stages[stage];
  for (uint32_t i = 0; i < numBuffers; ++i) {
    s.constantBuffers[firstSlot + i] = buffers ? buffers[i] : nullptr;
    // Reset as well when no ranges are given, or a range left from an earlier buffer in this slot
    // would cut down the new one.
    s.hasRange[firstSlot + i] = ranges != nullptr;
    if (ranges) s.ranges[firstSlot + i] = ranges[i];
  }
}

void setResourceDescriptors(CommandBuffer* cmd, uint32_t stage, ResourceDescriptor* const* descriptors,
                            uint32_t numTextureDescriptors) {
  FATAL_ASSERT(numTextureDescriptors < MAX_NUM_TEXTURE_DESCRS);
  FATAL_ASSERT(stage <= STAGE_PIXEL);
  StageBindings& s = cmd->stages[stage];
  // Rewrites all slots, not only those passed in, so that no texture of an earlier technique stays
  // visible to a kernel.
  for (uint32_t i = 0; i < MAX_NUM_TEXTURE_DESCRS; ++i)
    s.descriptors[i] = descriptors && i < numTextureDescriptors ? descriptors[i] : nullptr;
}

void setSamplers(CommandBuffer* cmd, uint32_t stage, Sampler* const* samplers, uint32_t numSamplers) {
  FATAL_ASSERT(numSamplers < MAX_NUM_SAMPLERS);
  FATAL_ASSERT(stage <= STAGE_PIXEL);
  // Unlike the descriptors, slots past numSamplers keep the samplers they had.
  for (uint32_t i = 0; i < numSamplers; ++i) cmd->stages[stage].samplers[i] = samplers[i];
}

void setViewport(CommandBuffer* cmd, const Viewport& viewport) {
  for (Viewport& v : cmd->viewports) v = viewport;
}

void setScissor(CommandBuffer* cmd, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A zero size switches the scissor off, so the draw is then limited by the viewport and the
  // target alone.
  if (width == 0 || height == 0) {
    cmd->scissorEnabled = false;
    return;
  }
  cmd->scissorEnabled = true;
  // Stored as edges, right and bottom exclusive: x 10, y 20, width 100 and height 50 give 10, 20,
  // 110, 70.
  for (PixelRect& r : cmd->scissor) r = {x, y, x + width, y + height};
}

// Describes level 0 as a kernel is to read it. The view format decides how the bytes are taken,
// and for NV12 which plane is shown.
CpuImage viewImage(const Texture* texture, uint32_t viewFormat) {
  CpuImage image = subresource(texture, 0, 0);
  uint32_t own = texture->desc.format;
  if (own == FORMAT_NV12) {
    bool chroma = viewFormat >= FORMAT_R8G8_UNORM && viewFormat <= FORMAT_R8G8_SINT;
    if (chroma) {
      // The chroma plane follows the luma rows directly: at 1920 by 1080 with a pitch of 1920 it
      // starts at byte 2073600 and is 960 by 540 texels of two bytes.
      image.data += uint64_t(image.rowPitch) * image.height;
      image.width /= 2;
      image.height /= 2;
    }
    image.format = chroma ? viewFormat : (viewFormat ? viewFormat : FORMAT_R8_UNORM);
    return image;
  }
  if (own == FORMAT_YUY2) {
    // Each four-byte texel holds two neighbouring pixels that share their U and V, so a picture
    // 1920 wide is seen as 960 texels. The view format has no effect here.
    image.width /= 2;
    image.format = FORMAT_R8G8B8A8_UNORM;
    return image;
  }
  image.format = viewFormat ? viewFormat : own;
  const NativeTexture& n = texture->native;
  if (texture->desc.type == TEXTURE_3D) {
    image.slices = std::max(texture->desc.depth, 1u);
    // The layers of a volume lie one plane of level 0 apart, while array slices below are a whole
    // chain of levels apart.
    image.sliceStride = uint64_t(image.rowPitch) * image.height;
    image.volume = true;
  } else if (n.arraySize > 1) {
    image.slices = n.arraySize;
    image.sliceStride = n.sliceStride;
  }
  return image;
}

// Runs the bound pixel kernel over the visible part of the viewport and returns when it is done. A
// draw without a kernel or a target is dropped silently.
void draw(CommandBuffer* cmd, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount) {
  PipelineState* pipeline = cmd->current;
  if (!pipeline || !pipeline->pixelShader || !pipeline->pixelShader->kernel) return;
  FrameBuffer* fb = cmd->renderTargets;
  if (!fb || fb->views.empty()) return;
  DrawState state = {};
  state.device = cmd->device;
  const Attachment& a = fb->colorAttachments[0];
  // The slice is clamped in the same way as in clearColor(), so the held-back clear and the kernel
  // reach the same plane.
  state.target = subresource(a.texture, a.mipSlice, std::min(a.firstArraySlice, a.texture->native.arraySize - 1));
  state.targetFormat = a.texture->desc.format;
  state.viewport = cmd->viewports[0];
  const Viewport& v = state.viewport;
  // Pixel centres inside the viewport.
  PixelRect r = {static_cast<int32_t>(std::ceil(v.x - 0.5f)), static_cast<int32_t>(std::ceil(v.y - 0.5f)),
                 static_cast<int32_t>(std::ceil(v.x + v.width - 0.5f)),
                 static_cast<int32_t>(std::ceil(v.y + v.height - 0.5f))};
  // A viewport that starts at 10.5 and is 20 wide gives the columns 10 to 29, whose centres run
  // from 10.5 to 29.5; the centre at 30.5 is out. The clipping to the target is essential, as
  // neither fillRect() nor the clear around this rectangle checks bounds.
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, static_cast<int32_t>(state.target.width));
  r.bottom = std::min(r.bottom, static_cast<int32_t>(state.target.height));
  if (cmd->scissorEnabled) {
    r.left = std::max(r.left, cmd->scissor[0].left);
    r.top = std::max(r.top, cmd->scissor[0].top);
    r.right = std::min(r.right, cmd->scissor[0].right);
    r.bottom = std::min(r.bottom, cmd->scissor[0].bottom);
  }
  // Leaves pendingClear set, so that a later draw or endRenderPass() still clears the target.
  if (r.right <= r.left || r.bottom <= r.top) return;
  state.pixels = r;
  state.pipeline = pipeline;
  const StageBindings& ps = cmd->stages[STAGE_PIXEL];
  for (uint32_t i = 0; i < MAX_SHADER_SLOTS; ++i) {
    // Slots without a descriptor keep the empty view from the initialisation of state.
    if (ps.descriptors[i]) state.views[i] = viewImage(ps.descriptors[i]->texture, ps.descriptors[i]->format);
    state.samplers[i] = ps.samplers[i] ? &ps.samplers[i]->desc : nullptr;
    for (uint32_t stage = STAGE_VERTEX; stage <= STAGE_PIXEL; ++stage) {
      const StageBindings& bound = cmd->stages[stage];
      const Buffer* b = bound.constantBuffers[i];
      if (!b) continue;
      // Without a range the whole buffer is visible. Bytes 256 to 511 of a 1024-byte buffer reach
      // the kernel as a pointer 256 bytes in and a size of 256.
      uint64_t first = bound.hasRange[i] ? bound.ranges[i].firstByte : 0;
      uint64_t size = bound.hasRange[i] ? bound.ranges[i].byteCount : b->desc.sizeInBytes;
      FATAL_ASSERT(first + size <= b->desc.sizeInBytes);
      (stage == STAGE_PIXEL ? state.constants : state.vertexConstants)[i] = b->memory + first;
      (stage == STAGE_PIXEL ? state.constantSizes : state.vertexConstantSizes)[i] = static_cast<uint32_t>(size);
    }
  }
  if (cmd->vertexBuffer) {
    state.vertices = cmd->vertexBuffer->memory;
    state.vertexStride = cmd->vertexBuffer->desc.stride;
  }
  state.firstVertex = firstVertex;
  state.vertexCount = vertexCount;
  state.instanceCount = instanceCount;
  if (cmd->pendingClear) {
    // A kernel that writes every pixel of its rectangle opaquely needs the clear only around it.
    bool covers = pipeline->pixelShader->writesEveryPixel && !pipeline->states.blendEnable;
    // Blending mixes in what is already in the target, so then the rectangle itself must be
    // cleared too. The clear comes before the kernel, or it would wipe out what the kernel wrote.
    clearColor(a, covers ? &r : nullptr);
    cmd->pendingClear = false;
  }
  // The state lives on this stack frame, so a kernel must not keep a reference to it or have work
  // running after it returns.
  pipeline->pixelShader->kernel(state);
}

// Hands out the buffer's own memory. draw() returns only after its kernel, so writing here between
// two draws does not disturb the earlier one, and there is nothing to do on unmapping.
void* mapBuffer(CommandBuffer*, Buffer* buffer, uint32_t) { return buffer->memory; }

void unmapBuffer(CommandBuffer*, Buffer*) {}

void updateBuffer(CommandBuffer*, Buffer* buffer, const void* data, uint64_t size, uint64_t offset) {
  FATAL_ASSERT(offset + size <= buffer->desc.sizeInBytes);
  std::memcpy(buffer->memory + offset, data, size);
}

void updateTexture(CommandBuffer*, Texture* texture, const TextureRegion& region, const void* data,
                   uint32_t rowPitch, uint32_t depthPitch) {
  FATAL_ASSERT(region.mipLevel < texture->mipCount && region.arraySlice < texture->native.arraySize);
  CpuImage image = subresource(texture, region.mipLevel, region.arraySlice);
  uint32_t format = texture->desc.format;
  // A height or depth of 0 means 1, so regions of 1D and 2D textures may leave them unset.
  uint32_t height = region.height ? region.height : 1;
  uint32_t depth = region.depth ? region.depth : 1;
  FATAL_ASSERT(region.x + region.width <= image.width && region.y + height <= image.height);
  uint64_t bytes = rowBytes(format, region.width);
  // For NV12 and YUY2 region.x should be even, since an odd one would start in the middle of a
  // pair of pixels that share their chroma.
  uint64_t x0 = rowBytes(format, region.x);
  // The step from one layer of a volume to the next, in rows.
  uint64_t levelRows = planeRows(format, image.height);
  const auto* src = static_cast<const uint8_t*>(data);
  for (uint32_t z = 0; z < depth; ++z) {
    uint8_t* dst = image.data + uint64_t(region.z + z) * image.rowPitch * levelRows +
                   uint64_t(region.y) * image.rowPitch + x0;
    copyRows(dst, image.rowPitch, src + uint64_t(z) * depthPitch, rowPitch, bytes, height);
    if (format == FORMAT_NV12) {
      // The chroma rows follow the luma rows in both the source and the texture.
      uint8_t* chroma = image.data + uint64_t(image.rowPitch) * image.height + uint64_t(region.y / 2) * image.rowPitch + x0;
      // A region at y 100 with 200 rows writes 100 chroma rows from chroma row 50 on, read from
      // source row 200 on. The same x0 serves both planes, as two pixels take two bytes in each.
      copyRows(chroma, image.rowPitch, src + uint64_t(rowPitch) * height, rowPitch, bytes, height / 2);
    }
  }
}

void generateMips(CommandBuffer*, Texture* texture) {
  uint32_t format = texture->desc.format;
  uint32_t channels;
  bool isFloat = false;
  switch (format) {
    case FORMAT_R8_UNORM: channels = 1; break;
    case FORMAT_R8G8_UNORM: channels = 2; break;
    case FORMAT_R8G8B8A8_UNORM:
    case FORMAT_B8G8R8A8_UNORM: channels = 4; break;
    case FORMAT_R32_FLOAT: channels = 1; isFloat = true; break;
    // Other formats return without an error and leave their lower levels as they were.
    default: return;
  }
  for (uint32_t s = 0; s < texture->native.arraySize; ++s) {
    // Each level is made from the one above it, so the levels must go in rising order and level 0
    // must be filled beforehand.
    for (uint32_t m = 1; m < texture->mipCount; ++m) {
      CpuImage src = subresource(texture, m - 1, s);
      CpuImage dst = subresource(texture, m, s);
      for (uint32_t y = 0; y < dst.height; ++y) {
        // Averages a block of two by two texels. The clamp matters once a side has shrunk to 1:
        // both rows are then row 0, and the sum still holds four samples.
        uint32_t y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
        for (uint32_t x = 0; x < dst.width; ++x) {
          uint32_t x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
          for (uint32_t c = 0; c < channels; ++c) {
            if (isFloat) {
              auto at = [&](uint32_t yy, uint32_t xx) {
                float f;
                std::memcpy(&f, src.data + uint64_t(yy) * src.rowPitch + xx * 4, 4);
                return f;
              };
              float f = (at(y0, x0) + at(y0, x1) + at(y1, x0) + at(y1, x1)) * 0.25f;
              std::memcpy(dst.data + uint64_t(y) * dst.rowPitch + x * 4, &f, 4);
            } else {
              auto at = [&](uint32_t yy, uint32_t xx) { return src.data[uint64_t(yy) * src.rowPitch + xx * channels + c]; };
              // The 2 added before dividing by 4 rounds to nearest: 1, 2, 2, 2 sum to 7 and give
              // 2, where plain division would give 1.
              dst.data[uint64_t(y) * dst.rowPitch + x * channels + c] =
                  static_cast<uint8_t>((at(y0, x0) + at(y0, x1) + at(y1, x0) + at(y1, x1) + 2) / 4);
            }
          }
        }
      }
    }
  }
}

// Returns memory kept under a key and tells through fresh whether the caller must fill it. The
// first familySize bytes of the key name a family whose entries may replace each other. A later
// call may evict or reuse the memory, so the pointer should not be kept beyond the draw.
void* kernelScratch(Device* device, const void* key, uint32_t keySize, uint32_t familySize, uint64_t bytes, bool* fresh) {
  FATAL_ASSERT(keySize <= MAX_SCRATCH_KEY && familySize <= keySize);
  ++device->scratchClock;
  *fresh = true;
  ScratchEntry* oldestOfFamily = nullptr;
  uint32_t family = 0;
  for (ScratchEntry& e : device->scratch) {
    // Only entries of the same byte size count as family, so memory taken over below always has
    // the size that was asked for.
    if (!e.memory || e.keySize != keySize || e.bytes != bytes || std::memcmp(e.key, key, familySize) != 0) continue;
    // The family part is already known to match, so the rest of the key decides.
    if (std::memcmp(e.key + familySize, static_cast<const uint8_t*>(key) + familySize, keySize - familySize) == 0) {
      e.lastUse = device->scratchClock;
      *fresh = false;
      return e.memory;
    }
    ++family;
    if (!oldestOfFamily || e.lastUse < oldestOfFamily->lastUse) oldestOfFamily = &e;
  }
  ScratchEntry* slot = nullptr;
  if (family >= MAX_SCRATCH_FAMILY) {
    // A view that changes every frame takes over its own oldest memory: no new pages to touch.
    slot = oldestOfFamily;
  } else {
    // Frees the least recently used entry of any family and returns false when none holds memory,
    // which ends the loop below.
    auto evictOldest = [device]() {
      ScratchEntry* oldest = nullptr;
      for (ScratchEntry& e : device->scratch)
        if (e.memory && (!oldest || e.lastUse < oldest->lastUse)) oldest = &e;
      if (!oldest) return false;
      device->heap->deallocate(oldest->memory);
      device->scratchBytes -= oldest->bytes;
      oldest->memory = nullptr;
      return true;
    };
    // With 500 MiB held and 20 MiB asked for, the oldest entries go until at most 492 MiB remain.
    // A request above the whole budget empties the cache and is then still allocated.
    while (device->scratchBytes + bytes > SCRATCH_BUDGET && evictOldest()) {
    }
    auto freeSlot = [device]() -> ScratchEntry* {
      for (ScratchEntry& e : device->scratch)
        if (!e.memory) return &e;
      return nullptr;
    };
    slot = freeSlot();
    // The budget may hold while all entries are taken by small blocks; evicting one makes sure
    // that the second search finds a slot.
    if (!slot) {
      evictOldest();
      slot = freeSlot();
    }
    slot->memory = device->heap->allocate(bytes, 64);
    FATAL_ASSERT_MSG(slot->memory, "Out of memory for kernel scratch");
    slot->bytes = bytes;
    device->scratchBytes += bytes;
  }
  // A slot that was taken over keeps its memory and size and only gets the new key. Since fresh is
  // still true, the caller overwrites the old contents.
  std::memcpy(slot->key, key, keySize);
  slot->keySize = keySize;
  slot->lastUse = device->scratchClock;
  return slot->memory;
}

uint32_t vectorBits(const Device* device) { return device->vectorBits; }

// Returns when the whole range is done. With workers, the job may run on several threads at once,
// each over its own part of the range, so it must not write shared data unguarded. Without them,
// grain has no effect and one call covers everything.
void parallelBands(Device* device, uint32_t count, uint32_t grain, BandJob job, void* context) {
  if (device->workers) device->workers->run(count, grain, job, context);
  else if (count) job(context, 0, count);
}

}  // namespace rhi
