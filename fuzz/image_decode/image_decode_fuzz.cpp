// Decodes outside bytes as an image through the graphics context, as device snapshots and user
// files are: by content (format 0) and as PNG and JPEG. A decoded picture must respect the limits,
// and every bitmap made must be given back.
#include <cstddef>
#include <cstdint>

#include "app/rendering/ui_graphics_context_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  UIGraphicsContextImpl graphics(nullptr, nullptr);
  for (uint32_t format = 0; format <= 2; ++format) {
    UINativeBitmap* bitmap = graphics.loadImageFromMemory(data, static_cast<uint32_t>(size), format);
    if (!bitmap) continue;
    uint32_t width = 0;
    uint32_t height = 0;
    graphics.getPixelSize(bitmap, &width, &height);
    if (width == 0 || height == 0 || width > UIGraphicsContextImpl::MAX_IMAGE_SIDE ||
        height > UIGraphicsContextImpl::MAX_IMAGE_SIDE)
      __builtin_trap();
    graphics.releaseBitmap(bitmap);
  }
  if (graphics.liveBitmapCount() != 0) __builtin_trap();
  return 0;
}
