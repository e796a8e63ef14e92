/*
 * Keeps one off-screen texture into which dewarped sub-views are rendered as image-processing
 * jobs. The device and processing pointers have to be stored first, then the target is sized once
 * per frame, and only then do the panorama and virtual PTZ submissions queue their jobs. Both
 * submissions take the same path: copy the parameter block, overwrite its header, create a job and
 * queue it for a region of the shared render target. The texture outlives the frame and is
 * replaced only when the wanted size no longer suits it.
 */
#include "video/view/dewarp_video_view_state_compositing_default.h"

#include <cstring>

#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

namespace video {

namespace {

constexpr uint32_t TARGET_GRANULARITY = 64;
constexpr uint32_t TARGET_KEEPS_CONTENT = 1;  // render-target kind: not cleared before a job

uint32_t roundUp(uint32_t value) {
  // Integer division drops the remainder, so adding 63 first rounds up: 65 gives 128 / 64 * 64 =
  // 128, while 64 stays 64.
  return (value + TARGET_GRANULARITY - 1) / TARGET_GRANULARITY * TARGET_GRANULARITY;
}

// The header every job record starts with.
template <typename Job>
void fillHeader(Job* job, rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect,
                const float bounds[4]) {
  // These fields replace whatever the caller's parameter block held in them; the rest of the job
  // is left alone.
  job->input = texture;
  job->unused0 = texture2;
  job->sourceRect[0] = static_cast<int32_t>(sourceRect.left);
  job->sourceRect[1] = static_cast<int32_t>(sourceRect.top);
  job->sourceRect[2] = static_cast<int32_t>(sourceRect.right);
  job->sourceRect[3] = static_cast<int32_t>(sourceRect.bottom);
  std::memcpy(job->subViewBounds, bounds, sizeof(job->subViewBounds));
}

}  // namespace

DewarpVideoViewStateCompositingDefault::~DewarpVideoViewStateCompositingDefault() { release(); }

void DewarpVideoViewStateCompositingDefault::setTarget(rhi::Device* device,
                                                       gfx::ImageProcessing* imageProcessing,
                                                       gfx::ImageProcessingDewarp* dewarpStage) {
  device_ = device;
  imageProcessing_ = imageProcessing;
  dewarpStage_ = dewarpStage;
}

void DewarpVideoViewStateCompositingDefault::release() {
  // The render target was acquired from the texture, so it goes back before the texture is
  // destroyed. Clearing both pointers makes a second call, such as the one from the destructor, do
  // nothing.
  if (imageProcessing_ && renderTarget_) {
    imageProcessing_->releaseRenderTarget(renderTarget_);
    renderTarget_ = nullptr;
  }
  if (device_ && texture_) {
    rhi::destroyTexture(texture_);
    texture_ = nullptr;
  }
}

void DewarpVideoViewStateCompositingDefault::outputRect(UIRect* out) const {
  *out = {0, 0, static_cast<float>(width_), static_cast<float>(height_)};
}

void DewarpVideoViewStateCompositingDefault::ensureTarget(const UISize& size, float scale) {
  // Called once per frame before the sub-views submit.
  const float w = scale * size.width;
  const float h = scale * size.height;
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes;
  // the existing texture then stays as it is.
  if (!(w > 0) || !(h > 0) || !device_) return;
  // Truncated; sizes beyond what a texture can have are clamped before the conversion.
  constexpr float LARGEST = 65536;
  uint32_t width = static_cast<uint32_t>(w < LARGEST ? w : LARGEST);
  uint32_t height = static_cast<uint32_t>(h < LARGEST ? h : LARGEST);
  if (width < TARGET_GRANULARITY) width = TARGET_GRANULARITY;
  if (height < TARGET_GRANULARITY) height = TARGET_GRANULARITY;
  // The texture is reused while each side fits and needs more than half of it, which avoids
  // reallocating at every small resize. A 1024 wide texture serves widths 513 to 1024; 512 or 1025
  // leads to a new one.
  if (texture_ && width <= width_ && width > 0.5f * width_ && height <= height_ &&
      height > 0.5f * height_) {
    return;
  }
  release();
  rhi::TextureDesc desc;
  desc.type = rhi::TEXTURE_2D;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
  desc.width = roundUp(width);
  desc.height = roundUp(height);
  texture_ = rhi::createTexture(device_, desc);
  if (!texture_) {
    // A zero size makes outputRect report an empty area after a failed creation, and the null
    // texture makes the next call try again.
    width_ = height_ = 0;
    return;
  }
  if (imageProcessing_) {
    renderTarget_ = imageProcessing_->acquireRenderTarget(texture_, TARGET_KEEPS_CONTENT);
  }
  width_ = desc.width;
  height_ = desc.height;
}

void DewarpVideoViewStateCompositingDefault::queue(uint32_t job, const UIRect& region) {
  // A job that could not be created is dropped here, so callers can pass the stage's result on
  // unchecked.
  if (job == gfx::NO_JOB) return;
  const gfx::JobRect rect{static_cast<int32_t>(region.left), static_cast<int32_t>(region.top),
                          static_cast<int32_t>(region.right), static_cast<int32_t>(region.bottom)};
  imageProcessing_->submitJob(job, renderTarget_, rect, 0);
}

void DewarpVideoViewStateCompositingDefault::submitPanorama(
    rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect, const UIRect& region,
    const float bounds[4], const gfx::DewarpPanoramaJob& parameterBlock) {
  if (!dewarpStage_ || !imageProcessing_ || !renderTarget_) return;
  // The block is const and belongs to the caller, so the header is filled in on a local copy.
  gfx::DewarpPanoramaJob job = parameterBlock;
  fillHeader(&job, texture, texture2, sourceRect, bounds);
  queue(dewarpStage_->createPanoramaJob(job), region);
}

void DewarpVideoViewStateCompositingDefault::submitVirtualPtz(
    rhi::Texture* texture, uint64_t texture2, const UIRect& sourceRect, const UIRect& region,
    const float bounds[4], const gfx::DewarpVirtualPtzJob& parameterBlock) {
  if (!dewarpStage_ || !imageProcessing_ || !renderTarget_) return;
  gfx::DewarpVirtualPtzJob job = parameterBlock;
  fillHeader(&job, texture, texture2, sourceRect, bounds);
  queue(dewarpStage_->createVirtualPtzJob(job), region);
}

}  // namespace video
