#pragma once

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/utils/heap.h"

// A CPU graphics device with a small texture pool sized for the test pictures (default up to
// 128 x 64).
struct VideoTestDevice {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* pool = gfx::createTexturePool(utils::defaultHeap(), device, 0);

  explicit VideoTestDevice(uint32_t maximum = 48, uint32_t width = 128, uint32_t height = 64) {
    const gfx::TextureBinDesc bins[] = {
        {width, height, rhi::FORMAT_R8_UNORM, rhi::BIND_SHADER_RESOURCE, 0, maximum, 0},
        {width / 2, height / 2, rhi::FORMAT_R8G8_SNORM, rhi::BIND_SHADER_RESOURCE, 0, maximum, 0},
    };
    pool->configureBins(bins, 2);
  }
  ~VideoTestDevice() {
    gfx::destroyTexturePool(pool);
    rhi::destroyDevice(device);
  }
};
