#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
struct Texture;
}  // namespace rhi

namespace gfx {

// One bin of same-sized textures (28 bytes, the layout callers pass).
struct TextureBinDesc {
  uint32_t width;
  uint32_t height;
  uint32_t format;  // rhi::Format
  uint32_t bindFlags;
  uint32_t initialCount;  // made at once by configureBins
  uint32_t maximum;       // the bin never holds more textures than this
  int32_t keepCount;      // trim keeps this many; -1: the initial count
};
static_assert(sizeof(TextureBinDesc) == 28);

// Reuses two-dimensional textures of a few fixed sizes for decoded video planes, so that no
// texture is made per frame. Every operation runs under the pool's lock ("TexturePool", taken
// before the device's resource lock): any thread may call. acquire and trim make and destroy
// textures outside that lock, so that one thread making a texture holds up no other's release.
// Destroyed with destroyTexturePool.
class TexturePool {
 public:
  static constexpr uint32_t MAX_NUM_BINS = 8;
  static constexpr uint32_t MAX_TEXTURES = 512;

  virtual ~TexturePool() = default;
  // Replaces all bins. More than 8 descriptions is a fatal assertion. Refused (false, nothing
  // changes) while any texture of the pool is handed out.
  virtual bool configureBins(const TextureBinDesc* descs, uint32_t numDescs) = 0;
  // A texture at least w × h in exactly that format from the bin that wastes least, or null when
  // no bin fits or every fitting bin is at its maximum.
  virtual rhi::Texture* acquire(uint32_t width, uint32_t height, uint32_t format) = 0;
  // Gives a texture back to its bin; it is reused after the textures that rested longer.
  virtual void release(rhi::Texture* texture) = 0;
  // Destroys free textures above each bin's keep count.
  virtual void trim() = 0;
};

TexturePool* createTexturePool(utils::IHeap* heap, rhi::Device* device, uint32_t unused);
void destroyTexturePool(TexturePool* pool);

// The application's video bins (luma R8_UNORM and chroma R8G8_SNORM planes from 4K down to a
// quarter of 1080p), leaving out bins wider or higher than the largest texture side. Bind flags 3
// when the device renders to NV12, else 1. Returns the number written (at most 8).
uint32_t applicationTextureBins(TextureBinDesc* out, uint32_t largestTextureSide, bool nv12RenderTargets);

}  // namespace gfx
