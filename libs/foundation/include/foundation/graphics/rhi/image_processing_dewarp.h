#pragma once

#include <cstdint>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/graphics/rhi/image_processing.h"

namespace gfx {

// The parameters of one virtual pan-tilt-zoom view of a fisheye frame (1,184 bytes).
struct DewarpVirtualPtzJob {
  rhi::Texture* input;
  uint64_t unused0;
  int32_t sourceRect[4];  // texels of the input; right < left or bottom < top: the whole texture
  float subViewBounds[4];  // the part of the texture that holds the video, normalised
  dewarp::LensCalibration calibration;
  dewarp::VirtualCamera camera;  // right, up and forward: the view's image axes and optical axis
  int32_t mountType;             // not read
  dewarp::DewarpLensDistortionLookUp lens;
};
static_assert(sizeof(DewarpVirtualPtzJob) == 1184);

// The parameters of one panorama of a fisheye frame (1,120 bytes).
struct DewarpPanoramaJob {
  rhi::Texture* input;
  uint64_t unused0;
  int32_t sourceRect[4];
  float subViewBounds[4];
  dewarp::PanoramaLens lens;  // projection 0: 180 degrees; anything else: 360 degrees
  dewarp::PanoramaView view;
  dewarp::DewarpLensDistortionLookUp table;  // uploaded; the panorama kernels do not read it
  uint32_t unused1;
};
static_assert(sizeof(DewarpPanoramaJob) == 1120);

// Renders virtual PTZ views and panoramas of fisheye frames through two stages of the image
// processing. Main thread only; made with createImageProcessingDewarp, destroyed with
// destroyImageProcessingDewarp before the image processing.
class ImageProcessingDewarp {
 public:
  // Job records per stage: six dewarped views for each pane of a 64-pane wall, in one pass.
  static constexpr uint32_t MAX_DEWARP_JOBS = 384;

  virtual ~ImageProcessingDewarp() = default;
  // NO_JOB when every record of the stage is taken.
  virtual JobHandle createVirtualPtzJob(const DewarpVirtualPtzJob& params) = 0;
  virtual JobHandle createPanoramaJob(const DewarpPanoramaJob& params) = 0;
  // The next job uploads its lens table whatever its fingerprint.
  virtual void invalidateLensTable() = 0;
  // Lens tables written to the lens texture so far (for diagnostics).
  virtual uint32_t lensUploadCount() const = 0;
};

ImageProcessingDewarp* createImageProcessingDewarp(utils::IHeap* heap, ImageProcessing* imageProcessing);
void destroyImageProcessingDewarp(ImageProcessingDewarp* dewarp);

}  // namespace gfx
