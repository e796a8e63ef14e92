#pragma once

#include <cstdint>

#include "video/view/dewarp_video_view_state_compositing.h"

namespace gfx {
struct RenderTarget;
}

namespace video {

// The compositing target over the graphics device, the image processing and its dewarp stage:
// a B8G8R8A8 texture with a render target that keeps its content between jobs.
class DewarpVideoViewStateCompositingDefault final : public DewarpVideoViewStateCompositing {
 public:
  DewarpVideoViewStateCompositingDefault() = default;
  ~DewarpVideoViewStateCompositingDefault() override;
  DewarpVideoViewStateCompositingDefault(const DewarpVideoViewStateCompositingDefault&) = delete;
  DewarpVideoViewStateCompositingDefault& operator=(const DewarpVideoViewStateCompositingDefault&) =
      delete;

  void setTarget(rhi::Device* device, gfx::ImageProcessing* imageProcessing,
                 gfx::ImageProcessingDewarp* dewarpStage) override;
  void release() override;
  bool isReady() const override { return device_ != nullptr; }
  void submitPanorama(rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect,
                      const UIRect& region, const float bounds[4],
                      const gfx::DewarpPanoramaJob& parameterBlock) override;
  void submitVirtualPtz(rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect,
                        const UIRect& region, const float bounds[4],
                        const gfx::DewarpVirtualPtzJob& parameterBlock) override;
  rhi::Texture* outputTexture() const override { return texture_; }
  void outputRect(UIRect* out) const override;
  void ensureTarget(const UISize& size, float scale) override;

 private:
  // Hands the job to the image-processing queue, which owns it from then on: the queue gives its
  // record back when it runs it, or when it drops it with the target or for want of room.
  void queue(uint32_t job, const UIRect& region);

  rhi::Texture* texture_ = nullptr;
  gfx::RenderTarget* renderTarget_ = nullptr;
  rhi::Device* device_ = nullptr;
  gfx::ImageProcessing* imageProcessing_ = nullptr;
  gfx::ImageProcessingDewarp* dewarpStage_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace video
