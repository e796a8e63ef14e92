/*
 * Converts YUV pictures to RGB, or runs focus peeking on them, with one quad per job and a pixel
 * pipeline picked from the formats of the planes. The front object creates jobs in a fixed pool
 * inside its stage and returns handles with the stage handle in the low 16 bits and the record
 * index in the high 16. When the job system later passes a handle to the stage, the stage binds
 * views, sampler and constants, draws, and gives the record back. The stage must be registered and
 * told its handle before the first job is created.
 */
#include <cstring>

#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_stage.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "graphics/rhi/imageprocessing_constants.h"

namespace gfx {

namespace {

// Each row weighs Y, U and V and adds a constant. In the limited-range rows black, 16 / 255 =
// 0.0627, becomes 0.0731 - 0.0728, about 0, and white, 235 / 255 = 0.9216, becomes about 1. With U
// and V at 0 the three rows agree, so grey stays grey.
const float kMatrices[4][12] = {
    // BT.709, limited range (colour spaces 0, 3 and every other value)
    {1.1643828f, 0.0f, 1.7927421f, -0.072773926f, 1.1643828f, -0.21325f, -0.53291017f, -0.072773926f, 1.1643828f,
     2.1124024f, 0.0f, -0.072773926f},
    // BT.601, limited range
    {1.1643828f, 0.0f, 1.5960274f, -0.072753906f, 1.1643828f, -0.39176172f, -0.81296873f, -0.072753906f, 1.1643828f,
     2.0172305f, 0.0f, -0.072753906f},
    // BT.601, full range
    {1.0f, 0.0f, 1.3965235f, 0.0f, 1.0f, -0.34279296f, -0.71134764f, 0.0f, 1.0f, 1.7650781f, 0.0f, 0.0f},
    // BT.709, full range
    {1.0f, 0.0f, 1.5686485f, 0.0f, 1.0f, -0.18659376f, -0.46629688f, 0.0f, 1.0f, 1.8483516f, 0.0f, 0.0f},
};

struct ConvertJob {
  uint8_t mode;  // 0 conversion, 1 focus peeking
  ConvertJobParams params;
  float peekingColor[3];
};

}  // namespace

// The result points into static storage, and process copies 12 floats from it, so each matrix
// needs all three rows.
const float* colorTransferMatrix(uint32_t colorSpace) {
  switch (colorSpace) {
    case COLOR_SPACE_BT601_LIMITED: return kMatrices[1];
    case COLOR_SPACE_BT601_FULL: return kMatrices[2];
    case COLOR_SPACE_BT709_FULL: return kMatrices[3];
    default: return kMatrices[0];
  }
}

// The conversion stage: chooses views, pipeline and chroma unpack by the planes' formats. Main
// thread only; owned by ImageProcessingConvertRHI.
class ImageProcessingConvertStage final : public ImageProcessingStage {
 public:
  ImageProcessingConvertStage(utils::IHeap* heap, rhi::Device* device) : heap_(heap), device_(device) {
    const ShaderLibrary* library = imageProcessingShaderLibrary();
    nv12_ = ShaderLibrary::createPipeline(library, device, "nv12_to_rgb", 0);
    yuy2_ = ShaderLibrary::createPipeline(library, device, "yuy2_to_rgb", 0);
    peekingNv12_ = ShaderLibrary::createPipeline(library, device, "focuspeeking_nv12", 0);
    i420_ = ShaderLibrary::createPipeline(library, device, "i420_to_rgb", 0);
    peekingI420_ = ShaderLibrary::createPipeline(library, device, "focuspeeking_i420", 0);
    peekingRgb_ = ShaderLibrary::createPipeline(library, device, "focuspeeking_rgb", 0);
    rhi::SamplerDesc sampler;
    sampler.minFilter = sampler.magFilter = rhi::FILTER_LINEAR;
    linear_ = rhi::createSampler(device, sampler);
    sampler.minFilter = sampler.magFilter = rhi::FILTER_POINT;
    point_ = rhi::createSampler(device, sampler);
    rhi::BufferDesc buffer;
    buffer.type = rhi::BUFFER_CONSTANT;
    buffer.usage = rhi::USAGE_DEFAULT;
    buffer.sizeInBytes = sizeof(ConvertConstants);
    constants_ = rhi::createBuffer(device, buffer);
    // Pushed from the highest index down, so that the back of the list, where createJob takes
    // from, yields record 0 first.
    for (uint32_t i = ImageProcessingConvert::MAX_CONVERT_JOBS; i-- > 0;) {
      freeJobs_.push_back(static_cast<uint16_t>(i));
      isFree_[i] = true;
    }
  }

  ~ImageProcessingConvertStage() override {
    rhi::destroyPipelineState(nv12_);
    rhi::destroyPipelineState(yuy2_);
    rhi::destroyPipelineState(peekingNv12_);
    rhi::destroyPipelineState(i420_);
    rhi::destroyPipelineState(peekingI420_);
    rhi::destroyPipelineState(peekingRgb_);
    rhi::destroySampler(linear_);
    rhi::destroySampler(point_);
    rhi::destroyBuffer(constants_);
  }

  // Takes a record from the back of the free list and copies the parameters into it; with none
  // left it returns NO_JOB and changes nothing. Stage 2 and record 3 give the handle 0x00030002.
  // The textures are only pointed to, so they must live until the job is processed.
  JobHandle createJob(uint8_t mode, const ConvertJobParams& params, const float* color) {
    if (freeJobs_.empty()) return NO_JOB;
    uint16_t index = freeJobs_.back();
    freeJobs_.pop_back();
    isFree_[index] = false;
    ConvertJob& job = jobs_[index];
    job.mode = mode;
    job.params = params;
    for (int i = 0; i < 3; ++i) job.peekingColor[i] = color ? color[i] : 0.0f;
    return uint32_t(stageHandle_) | uint32_t(index) << 16;
  }

  void setStageHandle(uint16_t handle) { stageHandle_ = handle; }

  void begin(rhi::CommandBuffer*) override {}

  void process(rhi::CommandBuffer* cmd, JobHandle handle) override;

  // A taken record has one owner, who gives it back once: the stage after processing it, or the
  // job system when it drops the job.
  void releaseJob(JobHandle handle) override {
    const uint32_t index = handle >> 16;
    FATAL_ASSERT(index < ImageProcessingConvert::MAX_CONVERT_JOBS);
    // A second release would list the index twice, and two later jobs would then write to the same
    // record.
    FATAL_ASSERT_MSG(!isFree_[index], "Conversion job record released twice");
    isFree_[index] = true;
    freeJobs_.push_back(static_cast<uint16_t>(index));
  }

  void end(rhi::CommandBuffer*) override {}
  void reload() override {}

 private:
  utils::IHeap* heap_;
  rhi::Device* device_;
  rhi::PipelineState* nv12_ = nullptr;
  rhi::PipelineState* yuy2_ = nullptr;
  rhi::PipelineState* peekingNv12_ = nullptr;
  rhi::PipelineState* i420_ = nullptr;
  rhi::PipelineState* peekingI420_ = nullptr;
  rhi::PipelineState* peekingRgb_ = nullptr;  // not in the library: stays null
  rhi::Sampler* linear_ = nullptr;
  rhi::Sampler* point_ = nullptr;
  rhi::Buffer* constants_ = nullptr;
  ConvertJob jobs_[ImageProcessingConvert::MAX_CONVERT_JOBS] = {};
  // True exactly while the index is on freeJobs_; both change together in createJob and
  // releaseJob.
  bool isFree_[ImageProcessingConvert::MAX_CONVERT_JOBS] = {};
  utils::InlineVector<uint16_t, ImageProcessingConvert::MAX_CONVERT_JOBS> freeJobs_;
  uint16_t stageHandle_ = 0;
};

void ImageProcessingConvertStage::process(rhi::CommandBuffer* cmd, JobHandle handle) {
  uint16_t index = static_cast<uint16_t>(handle >> 16);
  FATAL_ASSERT(index < ImageProcessingConvert::MAX_CONVERT_JOBS);
  const ConvertJob& job = jobs_[index];
  const ConvertJobParams& p = job.params;
  rhi::Texture* const* planes = p.planes;
  FATAL_ASSERT(planes[0]);
  rhi::TextureDesc d1 = rhi::getTextureDesc(planes[0]);
  // A missing plane counts as FORMAT_UNKNOWN, which fails the tests for two and three planes.
  uint32_t f2 = planes[1] ? rhi::getTextureDesc(planes[1]).format : rhi::FORMAT_UNKNOWN;
  uint32_t f3 = planes[2] ? rhi::getTextureDesc(planes[2]).format : rhi::FORMAT_UNKNOWN;

  rhi::ResourceDescriptorDesc views[3];
  uint32_t viewCount = 0;
  rhi::PipelineState* pipeline = nullptr;
  // Unsigned chroma is moved to centre on zero: byte 128 reads as 0.502 and becomes 0.002.
  float unpack[4] = {1, 1, -0.5f, -0.5f};
  bool pointOnly = false;
  if (d1.format == rhi::FORMAT_NV12) {
    // One NV12 texture holds both planes, and the view's format selects which one is read: R8 for
    // luma, R8G8 for interleaved chroma.
    views[0] = {rhi::FORMAT_R8_UNORM, planes[0]};
    views[1] = {rhi::FORMAT_R8G8_UNORM, planes[0]};
    viewCount = 2;
    pipeline = job.mode == 0 ? nv12_ : peekingNv12_;
  } else if (d1.format == rhi::FORMAT_YUY2) {
    views[0] = {rhi::FORMAT_R8G8B8A8_UNORM, planes[0]};
    viewCount = 1;
    pipeline = job.mode == 0 ? yuy2_ : nullptr;
    // A four-byte texel holds two luma samples and one chroma pair, so linear filtering would
    // blend the luma of pixels 0 and 2 and pass over pixel 1.
    pointOnly = true;
  } else if (d1.format == rhi::FORMAT_R8_UNORM && (f2 == rhi::FORMAT_R8G8_SNORM || f2 == rhi::FORMAT_R8G8_UNORM)) {
    views[0] = {0, planes[0]};
    views[1] = {0, planes[1]};
    viewCount = 2;
    pipeline = job.mode == 0 ? nv12_ : peekingNv12_;
    if (f2 == rhi::FORMAT_R8G8_SNORM) {
      // The chroma bytes hold U and V plus 128: signed values, halved to about -0.5 to 0.5.
      unpack[0] = unpack[1] = 0.5f;
      // Signed chroma is already centred, so no offset is needed: a stored 64 reads as 64 / 127 =
      // 0.504 and halves to 0.252, near 64 / 255 = 0.251.
      unpack[2] = unpack[3] = 0;
    }
  } else if (d1.format == rhi::FORMAT_R8_UNORM && f2 == rhi::FORMAT_R8_UNORM && f3 == rhi::FORMAT_R8_UNORM) {
    views[0] = {0, planes[0]};
    views[1] = {0, planes[1]};
    views[2] = {0, planes[2]};
    viewCount = 3;
    pipeline = job.mode == 0 ? i420_ : peekingI420_;
  } else if (d1.format == rhi::FORMAT_R8G8B8A8_UNORM) {
    views[0] = {0, planes[0]};
    viewCount = 1;
    pipeline = job.mode == 1 ? peekingRgb_ : nullptr;
  }

  rhi::setPipelineState(cmd, pipeline);
  rhi::Sampler* sampler = p.linearFiltering && !pointOnly ? linear_ : point_;
  rhi::setSamplers(cmd, rhi::STAGE_PIXEL, &sampler, 1);
  rhi::ResourceDescriptor* descriptors[3] = {};
  for (uint32_t i = 0; i < viewCount; ++i) descriptors[i] = rhi::createResourceDescriptor(device_, views[i]);
  rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, descriptors, viewCount);

  ConvertConstants c = {};
  float W = float(d1.width), H = float(d1.height);
  const JobRect& r = p.sourceRect;
  // The pixel rectangle becomes fractions of plane 0: in 1920 × 1080, (480, 270, 1440, 810) gives
  // (0.25, 0.25, 0.75, 0.75). Only an inverted rectangle selects the whole picture; equal edges
  // pass the test and stay an empty range.
  if (r.left <= r.right && r.top <= r.bottom) {
    c.srcRect[0] = r.left / W;
    c.srcRect[1] = r.top / H;
    c.srcRect[2] = r.right / W;
    c.srcRect[3] = r.bottom / H;
  } else {
    c.srcRect[2] = c.srcRect[3] = 1;
  }
  std::memcpy(c.chromaUnpackTransform, unpack, sizeof(unpack));
  std::memcpy(c.colorTransferMatrix, colorTransferMatrix(p.colorSpace), sizeof(c.colorTransferMatrix));
  if (job.mode == 0) {
    // The widths of two pixels and of one pixel: for W = 640, 0.003125 and 0.0015625.
    c.offsetsOrPeekingColor[0] = 2 / W;
    c.offsetsOrPeekingColor[1] = 1 / W;
  } else {
    std::memcpy(c.offsetsOrPeekingColor, job.peekingColor, sizeof(job.peekingColor));
    c.offsetsOrPeekingColor[3] = 1;
    c.invPixelSize[0] = 1 / W;
    c.invPixelSize[1] = 1 / H;
  }
  rhi::updateBuffer(cmd, constants_, &c, sizeof(c), 0);
  rhi::setConstantBuffers(cmd, rhi::STAGE_PIXEL, 0, &constants_, 1, nullptr);
  // Without a pipeline, as for focus peeking on YUY2 or an unmatched format, the draw is skipped
  // but the clean-up below still runs.
  if (pipeline) rhi::draw(cmd, 0, 6, 1);
  // Unbound first, so that the command buffer holds no descriptor that the loop below destroys.
  rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, nullptr, 0);
  for (uint32_t i = 0; i < viewCount; ++i) rhi::destroyResourceDescriptor(descriptors[i]);
  // Last, because job and p refer into the record, which the next createJob may overwrite once it
  // is free.
  releaseJob(handle);
}

// The conversion front: registers its stage with the image processing at creation and
// unregisters it at destruction. Main thread only.
class ImageProcessingConvertRHI final : public ImageProcessingConvert {
 public:
  // stage_ is fully built, with its pipelines, before the body registers its address, so this
  // object must stay where it is.
  ImageProcessingConvertRHI(utils::IHeap* heap, ImageProcessing* imageProcessing)
      : heap_(heap), imageProcessing_(imageProcessing), stage_(heap, imageProcessing->getDevice()) {
    stageHandle_ = imageProcessing_->registerStage(&stage_);
    stage_.setStageHandle(static_cast<uint16_t>(stageHandle_));
  }
  // Runs before the members are destroyed, so the job system drops its pointer while the stage
  // still exists; the image processing must therefore outlive this object.
  ~ImageProcessingConvertRHI() override { imageProcessing_->unregisterStage(static_cast<uint16_t>(stageHandle_)); }

  JobHandle createConvertJob(const ConvertJobParams& params) override { return stage_.createJob(0, params, nullptr); }
  JobHandle createFocusPeekingJob(const ConvertJobParams& params, const float peekingColor[3]) override {
    return stage_.createJob(1, params, peekingColor);
  }

  utils::IHeap* heap() const { return heap_; }

 private:
  utils::IHeap* heap_;
  ImageProcessing* imageProcessing_;
  uint32_t stageHandle_ = 0;
  ImageProcessingConvertStage stage_;
};

ImageProcessingConvert* createImageProcessingConvert(utils::IHeap* heap, ImageProcessing* imageProcessing) {
  return utils::heapNew<ImageProcessingConvertRHI>(heap, heap, imageProcessing);
}

// Accepts null. Otherwise the pointer must come from createImageProcessingConvert, as the cast is
// unchecked and the object's own heap frees it.
void destroyImageProcessingConvert(ImageProcessingConvert* convert) {
  if (!convert) return;
  auto* impl = static_cast<ImageProcessingConvertRHI*>(convert);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace gfx
