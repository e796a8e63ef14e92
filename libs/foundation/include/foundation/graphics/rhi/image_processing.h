#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
struct Texture;
struct FrameBuffer;
}  // namespace rhi

namespace gfx {

class ImageProcessingStage;

// Stage handle in the low 16 bits, the stage's own job index in the high 16 bits.
using JobHandle = uint32_t;
constexpr JobHandle NO_JOB = 0xFFFFFFFFu;

struct JobRect {
  int32_t left, top, right, bottom;
};

struct RenderTarget {
  rhi::Texture* texture;
  rhi::FrameBuffer* frameBuffer;
  uint32_t kind;  // 0: cleared to opaque red before each job; other kinds keep their content
  uint8_t hasResult;
};

// The job system that converts and dewarps video into render targets once per main-loop pass.
// Main thread only. Made with createImageProcessing, destroyed with destroyImageProcessing after
// every render target was released.
class ImageProcessing {
 public:
  // Room for the largest wall: 64 panes, each with a conversion and a dewarp target, twice over.
  static constexpr uint32_t MAX_RENDER_TARGETS = 256;
  // One conversion and up to six dewarped views per pane of a 64-pane wall in one pass.
  static constexpr uint32_t MAX_JOBS = 512;
  static constexpr uint32_t MAX_STAGES = 16;

  virtual ~ImageProcessing() = default;
  // All render targets in use is a fatal assertion ("Out of render targets!").
  virtual RenderTarget* acquireRenderTarget(rhi::Texture* texture, uint32_t kind) = 0;
  // Drops the target's queued jobs; null is ignored.
  virtual void releaseRenderTarget(RenderTarget* target) = 0;
  // Dropped when MAX_JOBS are queued.
  virtual void submitJob(JobHandle handle, RenderTarget* target, const JobRect& rect, uint32_t flags) = 0;
  virtual void releaseJob(JobHandle handle) = 0;
  virtual void processInputs() = 0;
  // Stage handles run from 1 to MAX_STAGES; 0 means no slot was free.
  virtual uint16_t registerStage(ImageProcessingStage* stage) = 0;
  virtual void unregisterStage(uint16_t handle) = 0;
  virtual rhi::Device*& getDevice() = 0;
  virtual void reloadResources() = 0;
  virtual bool hasResult(const RenderTarget* target) = 0;
};

ImageProcessing* createImageProcessing(utils::IHeap* heap, rhi::Device* device, uint32_t unused);
void destroyImageProcessing(ImageProcessing* imageProcessing);

}  // namespace gfx
