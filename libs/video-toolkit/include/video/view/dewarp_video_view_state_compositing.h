#pragma once

#include <cstdint>

struct UIRect;
struct UISize;

namespace rhi {
struct Device;
struct Texture;
}  // namespace rhi

namespace gfx {
class ImageProcessing;
class ImageProcessingDewarp;
struct DewarpPanoramaJob;
struct DewarpVirtualPtzJob;
}  // namespace gfx

namespace video {

// The shared off-screen texture into which every dewarped sub-view of one video view is rendered,
// each into its own rectangle. Main thread only.
class DewarpVideoViewStateCompositing {
 public:
  virtual ~DewarpVideoViewStateCompositing() = default;
  virtual void setTarget(rhi::Device* device, gfx::ImageProcessing* imageProcessing,
                         gfx::ImageProcessingDewarp* dewarpStage) = 0;
  virtual void release() = 0;
  virtual bool isReady() const = 0;
  // Queue one job rendering the sub-view's parameter block into region of the target; the
  // header (textures, sourceRect truncated, bounds) is filled in from the arguments.
  virtual void submitPanorama(rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect,
                              const UIRect& region, const float bounds[4],
                              const gfx::DewarpPanoramaJob& parameterBlock) = 0;
  virtual void submitVirtualPtz(rhi::Texture* texture, uint64_t texture2,
                                const UIRect& sourceRect, const UIRect& region,
                                const float bounds[4],
                                const gfx::DewarpVirtualPtzJob& parameterBlock) = 0;
  // Null when there is none.
  virtual rhi::Texture* outputTexture() const = 0;
  virtual void outputRect(UIRect* out) const = 0;
  // Makes the target fit a view of size at scale: whole multiples of 64 pixels, kept while the
  // view stays within (half, all] of it.
  virtual void ensureTarget(const UISize& size, float scale) = 0;
};

}  // namespace video
