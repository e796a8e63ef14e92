#pragma once

#include "foundation/graphics/rhi/image_processing.h"

namespace rhi {
struct CommandBuffer;
}

namespace gfx {

// One kind of job of the image-processing system. Called on the main thread by processInputs and
// releaseJob; owned by the front object that registered it.
class ImageProcessingStage {
 public:
  virtual ~ImageProcessingStage() = default;
  virtual void begin(rhi::CommandBuffer* cmd) = 0;
  virtual void process(rhi::CommandBuffer* cmd, JobHandle handle) = 0;
  virtual void releaseJob(JobHandle handle) = 0;
  virtual void end(rhi::CommandBuffer* cmd) = 0;
  virtual void reload() = 0;
};

}  // namespace gfx
