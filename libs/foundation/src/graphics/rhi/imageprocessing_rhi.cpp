/*
 * Queues image-processing jobs and runs them in the order of submission, each as a quad drawn into
 * a render target. Callers acquire a target from a fixed pool, submit job handles made by the
 * stages, and call processInputs, which finds the stage from the handle's low 16 bits and lets it
 * draw in a render pass of its own. Released jobs stay in the queue as NO_JOB entries and are
 * skipped. Before destruction all targets must be back in the pool.
 */
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_stage.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"

namespace gfx {

namespace {

struct JobRecord {
  uint16_t stage;
  uint16_t target;
  JobHandle handle;
  JobRect rect;
  uint32_t flags;  // bit 0: generate the target's mips afterwards
};

struct QuadVertex {
  float position[4];
  float texCoord[2];
};

// Two triangles over the whole viewport. Texture v runs against y: the corners at y = 1 have v =
// 0, so the first row of the source ends up at the top.
const QuadVertex kQuad[6] = {
    {{-1, -1, 0, 1}, {0, 1}}, {{-1, 1, 0, 1}, {0, 0}}, {{1, -1, 0, 1}, {1, 1}},
    {{1, -1, 0, 1}, {1, 1}},  {{-1, 1, 0, 1}, {0, 0}}, {{1, 1, 0, 1}, {1, 0}},
};
static_assert(sizeof(kQuad) == 144);

}  // namespace

// The job system behind createImageProcessing. Main thread only.
class ImageProcessingRHI final : public ImageProcessing {
 public:
  ImageProcessingRHI(utils::IHeap* heap, rhi::Device* device) : heap_(heap), device_(device) {
    for (uint32_t i = MAX_RENDER_TARGETS; i-- > 0;) targetsFreeList_.push_back(&targets_[i]);
    rhi::BufferDesc desc;
    desc.type = rhi::BUFFER_VERTEX;
    desc.usage = rhi::USAGE_DEFAULT;
    desc.stride = sizeof(QuadVertex);
    desc.sizeInBytes = sizeof(kQuad);
    desc.initialData = kQuad;
    quad_ = rhi::createBuffer(device_, desc);
  }

  ~ImageProcessingRHI() override {
    // The list is full only when each acquired target has been released.
    FATAL_ASSERT(targetsFreeList_.size() == targetsFreeList_.capacity());
    rhi::destroyBuffer(quad_);
  }

  RenderTarget* acquireRenderTarget(rhi::Texture* texture, uint32_t kind) override {
    FATAL_ASSERT_MSG(!targetsFreeList_.empty(), "Out of render targets!");
    RenderTarget* target = targetsFreeList_.back();
    targetsFreeList_.pop_back();
    target->texture = texture;
    target->kind = kind;
    target->hasResult = 0;
    rhi::FrameBufferDesc desc;
    rhi::Attachment& a = desc.colorAttachments[0];
    a.texture = texture;
    // Each job opens its own pass, so a second job on a kind 0 target clears what the first one
    // drew; drawing several jobs into one target takes another kind.
    a.loadAction = kind == 0 ? rhi::LOAD_CLEAR : rhi::LOAD_KEEP;
    a.storeAction = rhi::STORE_KEEP;
    a.clearColor[0] = 1;
    a.clearColor[3] = 1;
    desc.colorAttachmentCount = 1;
    target->frameBuffer = rhi::createFrameBuffer(device_, desc);
    return target;
  }

  // Cancels the target's queued jobs before the slot can be acquired again; otherwise they would
  // draw into the next owner's texture. The texture itself is not destroyed.
  void releaseRenderTarget(RenderTarget* target) override {
    if (!target) return;
    uint16_t index = indexOf(target);
    for (JobRecord& job : jobs_)
      if (job.target == index && job.handle != NO_JOB) releaseJob(job.handle);
    rhi::destroyFrameBuffer(target->frameBuffer);
    *target = {nullptr, nullptr, 0, 0};
    targetsFreeList_.push_back(target);
  }

  // From here the job is the job system's: it runs it, or drops it and gives its record back.
  void submitJob(JobHandle handle, RenderTarget* target, const JobRect& rect, uint32_t flags) override {
    // A full queue drops the job, and the stage gets its record back at once so that its pool does
    // not run dry.
    if (jobs_.size() >= MAX_JOBS) {
      ImageProcessingStage* stage = handle == NO_JOB ? nullptr : stageAt(handle & 0xFFFF);
      if (stage) stage->releaseJob(handle);
      return;
    }
    jobs_.push_back({static_cast<uint16_t>(handle & 0xFFFF), indexOf(target), handle, rect, flags});
  }

  void releaseJob(JobHandle handle) override {
    if (handle == NO_JOB) return;
    if (ImageProcessingStage* stage = stageAt(handle & 0xFFFF)) stage->releaseJob(handle);
    // Blanked rather than erased, since releaseRenderTarget may be iterating over jobs_. Left as
    // it was, the entry could run a later job that gets the same handle.
    for (JobRecord& job : jobs_)
      if (job.handle == handle) job.handle = NO_JOB;
  }

  void processInputs() override {
    sys::ProfileZone zone("gfx::ImageProcessingRHI::processInputs");
    if (jobs_.empty()) return;
    rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device_));
    rhi::setVertexBuffer(cmd, quad_);
    rhi::setIndexBuffer(cmd, nullptr);
    rhi::setScissor(cmd, 0, 0, 0, 0);
    for (const JobRecord& job : jobs_) {
      if (job.handle == NO_JOB) continue;
      ImageProcessingStage* stage = stageAt(job.stage);
      if (!stage) continue;
      stage->begin(cmd);
      RenderTarget* target = job.target < MAX_RENDER_TARGETS ? &targets_[job.target] : nullptr;
      FATAL_ASSERT(target);
      rhi::beginRenderPass(cmd, target->frameBuffer);
      // The rectangle places the quad in target pixels: (100, 50, 740, 410) gives a 640 × 360
      // viewport at (100, 50).
      rhi::setViewport(cmd, {float(job.rect.left), float(job.rect.top), float(job.rect.right - job.rect.left),
                             float(job.rect.bottom - job.rect.top), 0, 1});
      {
        sys::ProfileZone jobZone("process job");
        // The stage gives the record back itself, so the handle must not be released here again.
        stage->process(cmd, job.handle);
      }
      target->hasResult = 1;
      rhi::endRenderPass(cmd, target->frameBuffer);
      stage->end(cmd);
      // After the pass has ended, because the mips are built from the finished picture.
      if (job.flags & 1) rhi::generateMips(cmd, target->texture);
    }
    jobs_.clear();
  }

  // Takes the lowest free slot from 1 up and returns 0 when all are in use; the slot number is the
  // handle.
  uint16_t registerStage(ImageProcessingStage* stage) override {
    for (uint16_t slot = 1; slot <= MAX_STAGES; ++slot) {
      if (stages_[slot]) continue;
      stages_[slot] = stage;
      stageList_.push_back(stage);
      return slot;
    }
    return 0;
  }

  void unregisterStage(uint16_t handle) override {
    ImageProcessingStage* stage = stageAt(handle);
    if (!stage) return;
    for (size_t i = 0; i < stageList_.size(); ++i) {
      if (stageList_[i] == stage) {
        // The order of this list matters only to reloadResources; the handles come from stages_,
        // where slots do not move.
        stageList_.eraseUnordered(i);
        break;
      }
    }
    stages_[handle] = nullptr;
  }

  rhi::Device*& getDevice() override { return device_; }

  void reloadResources() override {
    rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device_));
    rhi::updateBuffer(cmd, quad_, kQuad, sizeof(kQuad), 0);
    for (ImageProcessingStage* stage : stageList_) stage->reload();
  }

  // True from the first processed job after acquisition until release; false for null.
  bool hasResult(const RenderTarget* target) override { return target && target->hasResult; }

  utils::IHeap* heap() const { return heap_; }

 private:
  uint16_t indexOf(const RenderTarget* target) const {
    FATAL_ASSERT(target >= targets_ && target < targets_ + MAX_RENDER_TARGETS);
    return static_cast<uint16_t>(target - targets_);
  }
  ImageProcessingStage* stageAt(uint32_t handle) const { return handle >= 1 && handle <= MAX_STAGES ? stages_[handle] : nullptr; }

  utils::IHeap* heap_;
  rhi::Device* device_;
  RenderTarget targets_[MAX_RENDER_TARGETS] = {};
  utils::InlineVector<RenderTarget*, MAX_RENDER_TARGETS> targetsFreeList_;
  utils::InlineVector<JobRecord, MAX_JOBS> jobs_;
  ImageProcessingStage* stages_[MAX_STAGES + 1] = {};  // slot 0 stays empty: handle 0 means none
  utils::InlineVector<ImageProcessingStage*, MAX_STAGES> stageList_;
  rhi::Buffer* quad_ = nullptr;
};

ImageProcessing* createImageProcessing(utils::IHeap* heap, rhi::Device* device, uint32_t) {
  return utils::heapNew<ImageProcessingRHI>(heap, heap, device);
}

void destroyImageProcessing(ImageProcessing* imageProcessing) {
  if (!imageProcessing) return;
  auto* impl = static_cast<ImageProcessingRHI*>(imageProcessing);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace gfx
