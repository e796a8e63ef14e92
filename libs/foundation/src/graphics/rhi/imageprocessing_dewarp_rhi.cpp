/*
 * Draws corrected views of a picture taken through a distorting lens: virtual PTZ views and 180-
 * or 360-degree panoramas, one quad per job. The front owns two stages and one lens table texture
 * that both read. Job parameters wait in each stage's own pool, and the handle tells the job
 * system which stage to call. During processing a stage uploads the job's lens table if it differs
 * from the last one, fills its constants, draws and releases the record. The front creates the
 * lens resources before a job can use them and unregisters the stages before they are destroyed.
 */
#include <cstring>

#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/image_processing_stage.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "graphics/rhi/imageprocessing_constants.h"

namespace gfx {

namespace {

// The lens table on the device, shared by both stages.
struct LensLookup {
  rhi::Texture* texture = nullptr;
  rhi::ResourceDescriptor* descriptor = nullptr;
  rhi::Sampler* sampler = nullptr;
  // Fingerprint of the table now in the texture; 0 means that the next job must upload.
  uint32_t fingerprint = 0;
  uint32_t uploads = 0;
};

// Uploads only when the table changes. Jobs with fingerprints 7, 7, 9, 7 cause three uploads, as
// only the last table is remembered. Fingerprint 0 never counts as a match, so such a table is
// uploaded for each job.
void uploadLens(rhi::CommandBuffer* cmd, LensLookup* lookup, const dewarp::DewarpLensDistortionLookUp& table) {
  if (table.fingerprint == lookup->fingerprint && table.fingerprint != 0) return;
  lookup->fingerprint = table.fingerprint;
  rhi::TextureRegion region;
  region.width = dewarp::DewarpLensDistortionLookUp::Size;
  region.height = 1;
  rhi::updateTexture(cmd, lookup->texture, region, table.values, 1024, 1024);
  ++lookup->uploads;
}

// Writes the origin and the size, not the far corner: in a 2000 × 1000 input the rectangle (500,
// 250, 1500, 750) gives (0.25, 0.25, 0.5, 0.5). r holds left, top, right and bottom in pixels.
void sourceRoi(rhi::Texture* input, const int32_t* r, float* roi) {
  rhi::TextureDesc d = rhi::getTextureDesc(input);
  float w = float(d.width), h = float(d.height);
  if (r[0] <= r[2] && r[1] <= r[3]) {
    roi[0] = r[0] / w;
    roi[1] = r[1] / h;
    roi[2] = (r[2] - r[0]) / w;
    roi[3] = (r[3] - r[1]) / h;
  } else {
    // An inverted rectangle selects the whole input; one with equal edges passes the test above
    // and gives size 0.
    roi[0] = roi[1] = 0;
    roi[2] = roi[3] = 1;
  }
}

rhi::Buffer* constantBuffer(rhi::Device* device, uint64_t size) {
  rhi::BufferDesc desc;
  desc.type = rhi::BUFFER_CONSTANT;
  desc.usage = rhi::USAGE_DEFAULT;
  desc.sizeInBytes = size;
  return rhi::createBuffer(device, desc);
}

rhi::Sampler* imageSampler(rhi::Device* device, uint32_t address, uint32_t border) {
  rhi::SamplerDesc desc;
  desc.addressU = desc.addressV = desc.addressW = address;
  desc.minFilter = desc.magFilter = rhi::FILTER_LINEAR;
  desc.maxAnisotropy = 8;
  desc.borderColor = border;
  return rhi::createSampler(device, desc);
}

// Job records on a free list; a handle is {stage handle, record index}. A taken record has one
// owner, who gives it back once: the stage after processing it, or the job system when it drops
// the job. The free list's storage comes from the stage's heap once it outgrows its inline part.
template <typename Job>
class JobPool {
 public:
  // Fills the list from the highest index down so that create hands out record 0 first. isFree_
  // has no initialiser and gets its values here.
  explicit JobPool(utils::IHeap* heap) : free_(heap) {
    for (uint32_t i = ImageProcessingDewarp::MAX_DEWARP_JOBS; i-- > 0;) {
      free_.push_back(static_cast<uint16_t>(i));
      isFree_[i] = true;
    }
  }
  // Returns NO_JOB when all records are taken. Otherwise the record index goes to the high half:
  // stage 1 and record 4 give 0x00040001.
  JobHandle create(uint16_t stage, const Job& params) {
    if (free_.empty()) return NO_JOB;
    uint16_t index = free_.back();
    free_.pop_back();
    isFree_[index] = false;
    // A bytewise copy, so Job must not own anything; textures it points to must live until the job
    // is processed.
    std::memcpy(static_cast<void*>(&jobs_[index]), &params, sizeof(Job));
    return uint32_t(stage) | uint32_t(index) << 16;
  }
  // The reference is valid until release, after which create may overwrite the record.
  const Job& at(JobHandle handle) const {
    FATAL_ASSERT((handle >> 16) < ImageProcessingDewarp::MAX_DEWARP_JOBS);
    return jobs_[handle >> 16];
  }
  void release(JobHandle handle) {
    const uint32_t index = handle >> 16;
    FATAL_ASSERT(index < ImageProcessingDewarp::MAX_DEWARP_JOBS);
    FATAL_ASSERT_MSG(!isFree_[index], "Dewarp job record released twice");
    isFree_[index] = true;
    free_.push_back(static_cast<uint16_t>(index));
  }

 private:
  Job jobs_[ImageProcessingDewarp::MAX_DEWARP_JOBS];
  bool isFree_[ImageProcessingDewarp::MAX_DEWARP_JOBS];
  utils::InlineVector<uint16_t, ImageProcessingDewarp::MAX_DEWARP_JOBS> free_;
};

// Expects the pipeline and samplers to be set. The input goes to view slot 0 and the lens table to
// slot 1, and size must fit in the constants buffer.
void drawWithInput(rhi::CommandBuffer* cmd, rhi::Device* device, rhi::Texture* input, LensLookup* lens,
                   rhi::Buffer* constants, const void* data, uint64_t size) {
  rhi::ResourceDescriptor* views[2] = {rhi::createResourceDescriptor(device, {0, input}), lens->descriptor};
  rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, views, 2);
  rhi::updateBuffer(cmd, constants, data, size, 0);
  rhi::setConstantBuffers(cmd, rhi::STAGE_PIXEL, 0, &constants, 1, nullptr);
  rhi::draw(cmd, 0, 6, 1);
  rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, nullptr, 0);
  // Only the input's view was created here; the lens descriptor belongs to the front and serves
  // later jobs.
  rhi::destroyResourceDescriptor(views[0]);
}

}  // namespace

// Virtual PTZ views ("dewarp_vptz"). Main thread only; owned by ImageProcessingDewarpRHI.
class ImageProcessingDewarpVPTZStage final : public ImageProcessingStage {
 public:
  // Only the address of lens may be kept here: its texture, descriptor and sampler are created
  // later, in the front's constructor body.
  ImageProcessingDewarpVPTZStage(utils::IHeap* heap, rhi::Device* device, LensLookup* lens)
      : device_(device), lens_(lens), jobs_(heap) {
    pipeline_ = ShaderLibrary::createPipeline(imageProcessingShaderLibrary(), device, "dewarp_vptz", 0);
    // Samples outside the input give opaque white.
    sampler_ = imageSampler(device, rhi::ADDRESS_BORDER, rhi::BORDER_OPAQUE_WHITE);
    constants_ = constantBuffer(device, sizeof(VptzConstants));
  }
  ~ImageProcessingDewarpVPTZStage() override {
    rhi::destroyPipelineState(pipeline_);
    rhi::destroySampler(sampler_);
    rhi::destroyBuffer(constants_);
  }

  JobHandle create(const DewarpVirtualPtzJob& params) { return jobs_.create(stageHandle_, params); }
  void setStageHandle(uint16_t handle) { stageHandle_ = handle; }

  // The samplers follow the order of the views in drawWithInput: input first, lens table second.
  void begin(rhi::CommandBuffer* cmd) override {
    rhi::setPipelineState(cmd, pipeline_);
    rhi::Sampler* samplers[2] = {sampler_, lens_->sampler};
    rhi::setSamplers(cmd, rhi::STAGE_PIXEL, samplers, 2);
  }

  void process(rhi::CommandBuffer* cmd, JobHandle handle) override {
    const DewarpVirtualPtzJob& job = jobs_.at(handle);
    uploadLens(cmd, lens_, job.lens);
    VptzConstants c = {};
    c.aspect = job.calibration.aspect;
    c.radius = job.calibration.radius;
    c.offset[0] = job.calibration.offset[0];
    c.offset[1] = job.calibration.offset[1];
    // Widens the 3 × 3 matrix to rows of four: source element 5 (row 1, column 2) goes to element
    // 6. The gaps stay 0 from the initialisation, and element 15 completes the last row.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) c.cameraTransform[row * 4 + col] = job.calibration.cameraTransform[row * 3 + col];
    c.cameraTransform[15] = 1;
    for (int i = 0; i < 3; ++i) {
      c.viewImageAxisX[i] = job.camera.right[i];
      c.viewImageAxisY[i] = job.camera.up[i];
      c.viewOpticalAxis[i] = job.camera.forward[i];
    }
    c.viewImageAxisX[3] = c.viewImageAxisY[3] = c.viewOpticalAxis[3] = 1;
    sourceRoi(job.input, job.sourceRect, c.uvSrcROI);
    std::memcpy(c.subViewBounds, job.subViewBounds, sizeof(c.subViewBounds));
    drawWithInput(cmd, device_, job.input, lens_, constants_, &c, sizeof(c));
    // Must come last, as job refers into the record.
    jobs_.release(handle);
  }

  void releaseJob(JobHandle handle) override { jobs_.release(handle); }
  void end(rhi::CommandBuffer*) override {}
  void reload() override {}

 private:
  rhi::Device* device_;
  LensLookup* lens_;
  rhi::PipelineState* pipeline_ = nullptr;
  rhi::Sampler* sampler_ = nullptr;
  rhi::Buffer* constants_ = nullptr;
  JobPool<DewarpVirtualPtzJob> jobs_;
  uint16_t stageHandle_ = 0;
};

// 180- and 360-degree panoramas ("dewarp_pano180", "dewarp_pano360"). Main thread only; owned by
// ImageProcessingDewarpRHI.
class ImageProcessingDewarpPanoramaStage final : public ImageProcessingStage {
 public:
  ImageProcessingDewarpPanoramaStage(utils::IHeap* heap, rhi::Device* device, LensLookup* lens)
      : device_(device), lens_(lens), jobs_(heap) {}
  ~ImageProcessingDewarpPanoramaStage() override {
    rhi::destroyPipelineState(rpsPano180_);
    rhi::destroyPipelineState(rpsPano360_);
    rhi::destroySampler(sampler_);
    rhi::destroyBuffer(constants_);
  }

  // Must run once, before the first job is processed. A missing pipeline is caught here, as
  // process binds either one without a check.
  void createResources() {
    rpsPano180_ = ShaderLibrary::createPipeline(imageProcessingShaderLibrary(), device_, "dewarp_pano180", 0);
    FATAL_ASSERT(rpsPano180_);
    rpsPano360_ = ShaderLibrary::createPipeline(imageProcessingShaderLibrary(), device_, "dewarp_pano360", 0);
    FATAL_ASSERT(rpsPano360_);
    // Clamping repeats the edge texels for samples outside the input, where the virtual PTZ stage
    // gives white.
    sampler_ = imageSampler(device_, rhi::ADDRESS_CLAMP, 0);
    constants_ = constantBuffer(device_, sizeof(PanoramaConstants));
  }

  JobHandle create(const DewarpPanoramaJob& params) { return jobs_.create(stageHandle_, params); }
  void setStageHandle(uint16_t handle) { stageHandle_ = handle; }

  // The pipeline is left to process, since the jobs of this stage can differ in projection.
  void begin(rhi::CommandBuffer* cmd) override { rhi::setSamplers(cmd, rhi::STAGE_PIXEL, &sampler_, 1); }

  void process(rhi::CommandBuffer* cmd, JobHandle handle) override {
    const DewarpPanoramaJob& job = jobs_.at(handle);
    // 0 selects the 180-degree pipeline and any other value the 360-degree one.
    rhi::setPipelineState(cmd, job.lens.projection == 0 ? rpsPano180_ : rpsPano360_);
    uploadLens(cmd, lens_, job.table);
    PanoramaConstants c = {};
    c.radius = job.lens.radius;
    c.aspect = job.lens.aspect;
    c.offset[0] = job.lens.offset[0];
    c.offset[1] = job.lens.offset[1];
    c.fov = job.view.fov;
    c.azimuth = job.view.azimuth;
    c.vertical = job.view.vertical;
    c.viewParam = job.view.viewParam;
    c.maxFov = job.view.maxFov;
    sourceRoi(job.input, job.sourceRect, c.uvSrcROI);
    std::memcpy(c.subViewBounds, job.subViewBounds, sizeof(c.subViewBounds));
    drawWithInput(cmd, device_, job.input, lens_, constants_, &c, sizeof(c));
    jobs_.release(handle);
  }

  void releaseJob(JobHandle handle) override { jobs_.release(handle); }
  void end(rhi::CommandBuffer*) override {}
  void reload() override {}

 private:
  rhi::Device* device_;
  LensLookup* lens_;
  rhi::PipelineState* rpsPano180_ = nullptr;
  rhi::PipelineState* rpsPano360_ = nullptr;
  rhi::Sampler* sampler_ = nullptr;
  rhi::Buffer* constants_ = nullptr;
  JobPool<DewarpPanoramaJob> jobs_;
  uint16_t stageHandle_ = 0;
};

// The dewarp front: the shared lens table and both stages. Main thread only.
class ImageProcessingDewarpRHI final : public ImageProcessingDewarp {
 public:
  // The initialisers pass the address of lens_, which is declared before the stages. In the body
  // each stage is registered first and then told its handle, which its jobs carry in their low
  // half.
  ImageProcessingDewarpRHI(utils::IHeap* heap, ImageProcessing* imageProcessing)
      : heap_(heap),
        imageProcessing_(imageProcessing),
        vptz_(heap, imageProcessing->getDevice(), &lens_),
        panorama_(heap, imageProcessing->getDevice(), &lens_) {
    rhi::Device* device = imageProcessing->getDevice();
    rhi::TextureDesc desc;
    desc.type = rhi::TEXTURE_2D;
    desc.format = rhi::FORMAT_R32_FLOAT;
    desc.bindFlags = rhi::BIND_SHADER_RESOURCE;
    desc.width = dewarp::DewarpLensDistortionLookUp::Size;
    desc.height = 1;
    lens_.texture = rhi::createTexture(device, desc);
    lens_.descriptor = rhi::createResourceDescriptor(device, {0, lens_.texture});
    rhi::SamplerDesc sampler;
    lens_.sampler = rhi::createSampler(device, sampler);
    vptzHandle_ = imageProcessing_->registerStage(&vptz_);
    vptz_.setStageHandle(vptzHandle_);
    panoramaHandle_ = imageProcessing_->registerStage(&panorama_);
    panorama_.setStageHandle(panoramaHandle_);
    panorama_.createResources();
  }

  // Unregistering comes first so that the job system holds no pointer to a dying stage. The lens
  // resources may go before the stages, whose destructors do not touch them.
  ~ImageProcessingDewarpRHI() override {
    imageProcessing_->unregisterStage(vptzHandle_);
    imageProcessing_->unregisterStage(panoramaHandle_);
    rhi::destroyResourceDescriptor(lens_.descriptor);
    rhi::destroyTexture(lens_.texture);
    rhi::destroySampler(lens_.sampler);
  }

  JobHandle createVirtualPtzJob(const DewarpVirtualPtzJob& params) override { return vptz_.create(params); }
  JobHandle createPanoramaJob(const DewarpPanoramaJob& params) override { return panorama_.create(params); }
  // No table matches fingerprint 0, so the next job uploads even if its table is unchanged.
  void invalidateLensTable() override { lens_.fingerprint = 0; }
  uint32_t lensUploadCount() const override { return lens_.uploads; }

  utils::IHeap* heap() const { return heap_; }

 private:
  utils::IHeap* heap_;
  ImageProcessing* imageProcessing_;
  LensLookup lens_;
  ImageProcessingDewarpVPTZStage vptz_;
  ImageProcessingDewarpPanoramaStage panorama_;
  uint16_t vptzHandle_ = 0;
  uint16_t panoramaHandle_ = 0;
};

ImageProcessingDewarp* createImageProcessingDewarp(utils::IHeap* heap, ImageProcessing* imageProcessing) {
  return utils::heapNew<ImageProcessingDewarpRHI>(heap, heap, imageProcessing);
}

// Accepts null. Otherwise the pointer must come from createImageProcessingDewarp, and its image
// processing must still exist, because the destructor unregisters from it.
void destroyImageProcessingDewarp(ImageProcessingDewarp* dewarp) {
  if (!dewarp) return;
  auto* impl = static_cast<ImageProcessingDewarpRHI*>(dewarp);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace gfx
