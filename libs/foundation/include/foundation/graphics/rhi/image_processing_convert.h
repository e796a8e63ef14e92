#pragma once

#include <cstdint>

#include "foundation/graphics/rhi/image_processing.h"

namespace gfx {

// Colour spaces of a conversion job.
enum ColorSpace : uint32_t {
  COLOR_SPACE_BT709_LIMITED = 0,  // also every value other than 1, 2 and 4
  COLOR_SPACE_BT601_LIMITED = 1,
  COLOR_SPACE_BT601_FULL = 2,
  COLOR_SPACE_BT709_FULL = 4,
};

struct ConvertJobParams {
  rhi::Texture* planes[3];  // unused planes null
  JobRect sourceRect;       // texels of plane 1; right < left or bottom < top: the whole plane
  uint32_t linearFiltering;  // 0 point, otherwise linear
  uint32_t colorSpace;
};
static_assert(sizeof(ConvertJobParams) == 48);

// Converts NV12, YUY2 and luma + chroma planes to RGB, optionally with focus peeking. Main thread
// only; made with createImageProcessingConvert (which registers its stage), destroyed with
// destroyImageProcessingConvert before the image processing it registered with.
class ImageProcessingConvert {
 public:
  // Job records alive at once: one conversion per pane of a 64-pane wall, four times over.
  static constexpr uint32_t MAX_CONVERT_JOBS = 256;

  virtual ~ImageProcessingConvert() = default;
  // NO_JOB when every job record is taken.
  virtual JobHandle createConvertJob(const ConvertJobParams& params) = 0;
  virtual JobHandle createFocusPeekingJob(const ConvertJobParams& params, const float peekingColor[3]) = 0;
};

ImageProcessingConvert* createImageProcessingConvert(utils::IHeap* heap, ImageProcessing* imageProcessing);
void destroyImageProcessingConvert(ImageProcessingConvert* convert);

// The rows R, G and B of a colour space's transfer matrix, each applied to (Y, U, V, 1).
const float* colorTransferMatrix(uint32_t colorSpace);

}  // namespace gfx
