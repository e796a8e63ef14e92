/*
 * Draws virtual PTZ and panorama jobs from a fisheye input into small targets and compares the
 * pixels read back with the geometry code, with grey, or with a second rendering. The input
 * encodes texel positions as colours, so a drawn pixel tells where the kernel sampled. A job
 * description becomes a handle through a create call on the dewarper, is submitted with a target
 * rectangle, and is drawn by processInputs. Drawing gives the job's record back to a limited pool,
 * so each draw needs a new handle. Targets, stages and textures have to go before the device they
 * were made on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Opaque, with 0xF2 in red, green and blue. The texels written in SetUp have a red byte of 0, so a
// sample of that input cannot be mistaken for this colour.
constexpr uint32_t kGrey = 0xFFF2F2F2u;

// A 256 × 256 input whose blue byte is the texel column and green byte the texel row, so that a
// bilinear fetch reads back where it sampled.
// Parameters: kernel workers and the widest vector instructions the kernels may use.
class DewarpStageTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
 protected:
  // The order follows the dependencies: the dewarper is built on the job system, which is built on
  // the device. The input goes through texture(), so TearDown destroys it with the others.
  void SetUp() override {
    device = rhi::createDevice(utils::defaultHeap(), {GetParam().first, GetParam().second});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    dewarper = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) texels[y * 256 + x] = 0xFF000000u | y << 8 | x;
    input = texture(256, 256, texels.data());
  }
  // Targets refer to textures and are released first, while the job system still exists. The pool
  // count is taken after the stages and textures are gone, so a texture left behind by either the
  // tests or the stages fails here.
  void TearDown() override {
    for (gfx::RenderTarget* t : targets) processing->releaseRenderTarget(t);
    gfx::destroyImageProcessingDewarp(dewarper);
    gfx::destroyImageProcessing(processing);
    for (rhi::Texture* t : textures) rhi::destroyTexture(t);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
    rhi::destroyDevice(device);
  }
  // Pixels are four bytes, and rows of data are expected tightly packed, hence the pitch of w * 4.
  // The fixture keeps ownership: callers must not destroy the result.
  rhi::Texture* texture(uint32_t w, uint32_t h, const void* data = nullptr) {
    rhi::TextureDesc desc;
    desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = 3;
    desc.initialData = data;
    desc.rowPitch = w * 4;
    textures.push_back(rhi::createTexture(device, desc));
    return textures.back();
  }
  // The backing texture is registered in textures and the target in targets, so a test frees
  // neither. Kind 1 leaves pixels outside a job as they were instead of clearing them.
  gfx::RenderTarget* target(uint32_t w, uint32_t h) {
    targets.push_back(processing->acquireRenderTarget(texture(w, h), 1));
    return targets.back();
  }
  // Reads the target's memory directly, so the job must have been processed before. On a
  // little-endian machine blue is the low byte, green the next: v & 0xFF is the source column and
  // v >> 8 & 0xFF the source row.
  uint32_t pixel(const gfx::RenderTarget* t, uint32_t x, uint32_t y) {
    const rhi::NativeTexture* n = rhi::getNativeTexture(t->texture);
    uint32_t v;
    std::memcpy(&v, n->data + y * n->rowPitch + x * 4, 4);
    return v;
  }
  // Uses the handle up, as processing returns its record. The assertion leaves only this function
  // when no record was free; the calling test goes on.
  void run(gfx::JobHandle job, gfx::RenderTarget* t, int32_t w, int32_t h) {
    ASSERT_NE(job, gfx::NO_JOB);
    processing->submitJob(job, t, {0, 0, w, h}, 0);
    processing->processInputs();
  }
  // A valid job that tests then alter in one or two fields. A right and bottom of -1 select the
  // whole texture, and the bounds 0 to 1 the whole view.
  gfx::DewarpVirtualPtzJob vptzJob(const float forward[3]) {
    gfx::DewarpVirtualPtzJob job = {};
    job.input = input;
    job.sourceRect[0] = job.sourceRect[1] = 0;
    job.sourceRect[2] = job.sourceRect[3] = -1;
    const float bounds[4] = {0, 0, 1, 1};
    std::memcpy(job.subViewBounds, bounds, sizeof(bounds));
    dewarp::initDewarpParams(&job.calibration, 1.0f);
    // Shifts the circle's centre in x only, to 0.52 of the width, so that a kernel that ignores
    // the offset or applies it to the wrong axis is noticed.
    job.calibration.offset[0] = 0.02f;
    dewarp::setCameraDirection(&job.camera, forward, 0.5f, 0);
    dewarp::setCameraFov(1.2f, &job.camera);
    dewarp::buildLinearLensTable(&job.lens, 2, 0.5f);
    return job;
  }
  // The source rectangle's origin stays 0 from the initialiser. The tests use projection 0 for the
  // 180 degree strip and 1 for the 360 degree one. The lens table stays zeroed unless a test fills
  // it in.
  gfx::DewarpPanoramaJob panoramaJob(uint32_t projection, dewarp::PanoramaView view) {
    gfx::DewarpPanoramaJob job = {};
    job.input = input;
    job.sourceRect[2] = job.sourceRect[3] = -1;
    const float bounds[4] = {0, 0, 1, 1};
    std::memcpy(job.subViewBounds, bounds, sizeof(bounds));
    job.lens = {0.45f, 1.0f, {0.0f, 0.0f}, projection};
    job.view = view;
    return job;
  }

  rhi::Device* device = nullptr;
  gfx::ImageProcessing* processing = nullptr;
  gfx::ImageProcessingDewarp* dewarper = nullptr;
  rhi::Texture* input = nullptr;
  std::vector<rhi::Texture*> textures;
  std::vector<gfx::RenderTarget*> targets;
};

// The virtual PTZ kernel samples exactly where the geometry's view-to-fisheye mapping points.
TEST_P(DewarpStageTest, VirtualPtzFollowsTheGeometry) {
  const float forwards[][3] = {{0, 0, 1}, {0.5f, 0.2f, 0.8f}, {-0.3f, 0.6f, 0.7f}};
  // An odd size puts the centre of pixel 16 exactly on the middle of the view: (16 + 0.5) / 33 =
  // 0.5.
  gfx::RenderTarget* out = target(33, 33);
  for (const auto& f : forwards) {
    gfx::DewarpVirtualPtzJob job = vptzJob(f);
    run(dewarper->createVirtualPtzJob(job), out, 33, 33);
    // Steps of 4 visit 0 to 32, so the corners and the centre are among the 81 pixels compared.
    for (uint32_t y = 0; y < 33; y += 4)
      for (uint32_t x = 0; x < 33; x += 4) {
        const float p[2] = {(x + 0.5f) / 33, (y + 0.5f) / 33};
        float image[2];
        dewarp::viewToFisheye(p, job.camera, job.calibration, &job.lens, image);
        uint32_t v = pixel(out, x, y);
        // Texel i has its centre at (i + 0.5) / 256, so an image coordinate c reads back as c *
        // 256 - 0.5.
        float sx = image[0] * 256 - 0.5f, sy = image[1] * 256 - 0.5f;
        // Keeps only positions well inside the texture, where a bilinear fetch has both neighbours
        // on each axis and no clamping distorts the value read back.
        if (sx < 0.5f || sy < 0.5f || sx > 254.5f || sy > 254.5f) continue;
        ASSERT_NE(v, kGrey) << x << "," << y;
        EXPECT_NEAR(float(v & 0xFF), sx, 1.0f) << x << "," << y;
        EXPECT_NEAR(float(v >> 8 & 0xFF), sy, 1.0f) << x << "," << y;
      }
  }
  // Straight down the lens axis the centre pixel is the circle's centre, not a division by zero.
  const float axis[3] = {0, 0, 1};
  run(dewarper->createVirtualPtzJob(vptzJob(axis)), out, 33, 33);
  uint32_t centre = pixel(out, 16, 16);
  // The calibration offset shows in x alone: 0.52 * 256 - 0.5 = 132.62, while y stays at 127.5.
  EXPECT_NEAR(float(centre & 0xFF), (0.5f + 0.02f) * 256 - 0.5f, 1.0f);
  EXPECT_NEAR(float(centre >> 8 & 0xFF), 127.5f, 1.0f);
}

TEST_P(DewarpStageTest, OutsideTheCircleIsGrey) {
  // Looking sideways from the lens: half the view lies outside the image circle.
  const float sideways[3] = {1, 0, 0.05f};
  gfx::DewarpVirtualPtzJob job = vptzJob(sideways);
  job.lens.values[255] = 1.0f;  // the rim and beyond are no image
  // The stage decides by fingerprint whether to upload a table, so an edited table needs a new
  // one; with the old value an earlier upload could be used in its place.
  job.lens.fingerprint = dewarp::lensFingerprint(job.lens.values);
  gfx::RenderTarget* out = target(32, 32);
  run(dewarper->createVirtualPtzJob(job), out, 32, 32);
  int grey = 0;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) grey += pixel(out, x, y) == kGrey;
  // Both limits matter: of 1024 pixels, more than 100 must be grey and more than 100 must not, so
  // neither an empty view nor a missing circle test passes.
  EXPECT_GT(grey, 100);
  EXPECT_LT(grey, 32 * 32 - 100);
}

// A job of NaNs (a stored calibration or a camera's lens data can carry them) dewarps to grey
// instead of reading its lens table at a NaN position.
TEST_P(DewarpStageTest, AVirtualPtzJobOfNaNsIsGrey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float forward[3] = {0.2f, 0.1f, 0.9f};
  gfx::RenderTarget* out = target(16, 16);
  // One field is spoiled per pass in an otherwise valid job, so each NaN has to be caught by
  // itself, whether it enters through the calibration or the camera.
  for (int field = 0; field < 3; ++field) {
    gfx::DewarpVirtualPtzJob job = vptzJob(forward);
    if (field == 0) job.calibration.radius = nan;
    if (field == 1) job.calibration.cameraTransform[0] = nan;
    if (field == 2) job.camera.forward[2] = nan;
    run(dewarper->createVirtualPtzJob(job), out, 16, 16);
    for (uint32_t y = 0; y < 16; y += 5)
      for (uint32_t x = 0; x < 16; x += 5) EXPECT_EQ(pixel(out, x, y), kGrey) << field << " " << x << "," << y;
  }
}

TEST_P(DewarpStageTest, LensTableUploadsOncePerFingerprint) {
  const float f[3] = {0, 0, 1};
  gfx::DewarpVirtualPtzJob job = vptzJob(f);
  gfx::RenderTarget* out = target(8, 8);
  struct Step {
    uint32_t fingerprint;
    bool invalidate;
    uint32_t uploads;  // in all after the step
  };
  // The table's contents stay the same throughout, so only the fingerprint drives the count. A
  // repeated 77 uploads nothing, 78 does, and invalidating forces 78 up again. A fingerprint of 0
  // never counts as already uploaded: both of its steps add one.
  const Step steps[] = {{77, false, 1}, {77, false, 1}, {78, false, 2}, {78, true, 3}, {0, false, 4}, {0, false, 5}};
  for (const Step& s : steps) {
    job.lens.fingerprint = s.fingerprint;
    if (s.invalidate) dewarper->invalidateLensTable();
    run(dewarper->createVirtualPtzJob(job), out, 8, 8);
    EXPECT_EQ(dewarper->lensUploadCount(), s.uploads) << s.fingerprint;
  }
  // The panorama stage shares the same lens texture and fingerprint.
  gfx::DewarpPanoramaJob pano = panoramaJob(0, {1, 0, 0.5f, 1, 1});
  pano.table = job.lens;
  // 78 was uploaded before, but the table with fingerprint 0 has replaced it since, so the first
  // panorama uploads again (6) and the second finds it in place.
  pano.table.fingerprint = 78;
  run(dewarper->createPanoramaJob(pano), out, 8, 8);
  run(dewarper->createPanoramaJob(pano), out, 8, 8);
  EXPECT_EQ(dewarper->lensUploadCount(), 6u);
}

TEST_P(DewarpStageTest, Panorama180IsCentredWhenWideAndGreyOutsideTheCircle) {
  gfx::RenderTarget* a = target(48, 32);
  gfx::RenderTarget* b = target(48, 32);
  // fov · viewParam ≥ 1: the azimuth does not move the strip.
  run(dewarper->createPanoramaJob(panoramaJob(0, {1.0f, 0.0f, 0.5f, 1.5f, 1.0f})), a, 48, 32);
  // Here fov · viewParam is 1.0 · 1.5 = 1.5, so an azimuth of 0.8 must give the same pixels as 0.
  run(dewarper->createPanoramaJob(panoramaJob(0, {1.0f, 0.8f, 0.5f, 1.5f, 1.0f})), b, 48, 32);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 48; ++x) ASSERT_EQ(pixel(a, x, y), pixel(b, x, y)) << x << "," << y;
  // The circle (radius 0.45) leaves the top and bottom rows of a full-height strip without source.
  EXPECT_EQ(pixel(a, 24, 0), kGrey);
  EXPECT_EQ(pixel(a, 24, 31), kGrey);
  EXPECT_NE(pixel(a, 24, 16), kGrey);
  // Narrower strips follow the azimuth.
  run(dewarper->createPanoramaJob(panoramaJob(0, {0.5f, 0.0f, 0.5f, 1.0f, 1.0f})), a, 48, 32);
  // Now the product is 0.5 · 1.0 = 0.5, which leaves room to move. The blue byte holds the source
  // column, so a greater value at the same target pixel means that the strip moved right.
  run(dewarper->createPanoramaJob(panoramaJob(0, {0.5f, 1.0f, 0.5f, 1.0f, 1.0f})), b, 48, 32);
  EXPECT_LT(pixel(a, 24, 16) & 0xFF, pixel(b, 24, 16) & 0xFF);
}

TEST_P(DewarpStageTest, Panorama360MirroredByNegativeViewParam) {
  gfx::RenderTarget* a = target(40, 20);
  gfx::RenderTarget* b = target(40, 20);
  run(dewarper->createPanoramaJob(panoramaJob(1, {1.0f, 0.2f, 0.3f, 0.5f, 1.0f})), a, 40, 20);
  run(dewarper->createPanoramaJob(panoramaJob(1, {1.0f, 0.2f, 0.3f, -0.5f, 1.0f})), b, 40, 20);
  int compared = 0;
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      // Negating viewParam turns the picture by half a turn, mirroring both axes: pixel (0, 0) of
      // one matches (39, 19) of the other.
      uint32_t p = pixel(a, x, y), q = pixel(b, 39 - x, 19 - y);
      // Grey is no sample position, so it is compared exactly: a pixel without source in one
      // picture must have none in the other.
      if (p == kGrey || q == kGrey) {
        EXPECT_EQ(p, q);
        continue;
      }
      EXPECT_LE(std::abs(int(p & 0xFF) - int(q & 0xFF)), 1) << x << "," << y;
      EXPECT_LE(std::abs(int(p >> 8 & 0xFF) - int(q >> 8 & 0xFF)), 1) << x << "," << y;
      ++compared;
    }
  // Requires over half of the 800 pixels to have been real samples; two entirely grey pictures
  // would otherwise agree.
  EXPECT_GT(compared, 400);
}

TEST_P(DewarpStageTest, SourceRectangleOfTheWholeTextureEqualsNone) {
  gfx::RenderTarget* a = target(24, 24);
  gfx::RenderTarget* b = target(24, 24);
  const float f[3] = {0.2f, 0.1f, 0.9f};
  gfx::DewarpVirtualPtzJob job = vptzJob(f);
  run(dewarper->createVirtualPtzJob(job), a, 24, 24);
  // The explicit rectangle 0, 0, 256, 256 must give exactly the pixels of the -1 form.
  job.sourceRect[2] = job.sourceRect[3] = 256;
  run(dewarper->createVirtualPtzJob(job), b, 24, 24);
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 24; ++x) ASSERT_EQ(pixel(a, x, y), pixel(b, x, y));
  // The left half of the texture as the source: every sample lands in columns below 128.
  job.sourceRect[2] = 128;
  // Narrowed together with the source rectangle: 0.5 of the 256 columns is the 128 set above.
  job.subViewBounds[2] = 0.5f;
  run(dewarper->createVirtualPtzJob(job), b, 24, 24);
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 24; ++x)
      if (pixel(b, x, y) != kGrey) {
        // Grey pixels are left out because their blue byte, 0xF2 = 242, would break the limit
        // without being a sample.
        ASSERT_LT(pixel(b, x, y) & 0xFF, 128u);
      }
}

// A record is taken when the job is created, not when it is submitted, so handles that are merely
// held exhaust the pool.
TEST_P(DewarpStageTest, JobRecordsRunOut) {
  const float f[3] = {0, 0, 1};
  gfx::DewarpVirtualPtzJob job = vptzJob(f);
  std::vector<gfx::JobHandle> handles;
  for (uint32_t i = 0; i < gfx::ImageProcessingDewarp::MAX_DEWARP_JOBS; ++i)
    handles.push_back(dewarper->createVirtualPtzJob(job));
  EXPECT_EQ(dewarper->createVirtualPtzJob(job), gfx::NO_JOB);
  // Panorama jobs have records of their own and can still be created while the virtual PTZ ones
  // are used up.
  EXPECT_NE(dewarper->createPanoramaJob(panoramaJob(1, {1, 0, 0, 1, 1})), gfx::NO_JOB);
  for (gfx::JobHandle h : handles) processing->releaseJob(h);
  EXPECT_NE(dewarper->createVirtualPtzJob(job), gfx::NO_JOB);
}

// A record goes back to its stage once: when it is processed or when it is dropped unprocessed.
TEST(DewarpJobRecordTest, ARecordGoesBackOnce) {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingDewarp* dewarper = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = desc.height = 64;
  desc.bindFlags = 3;
  rhi::Texture* texture = rhi::createTexture(device, desc);
  gfx::RenderTarget* target = processing->acquireRenderTarget(texture, 1);
  // The same texture serves as input and target, and the lens table is left zeroed: only the path
  // of the records matters here, and no pixel is looked at.
  gfx::DewarpVirtualPtzJob vptz = {};
  vptz.input = texture;
  dewarp::initDewarpParams(&vptz.calibration, 1.0f);
  const float forward[3] = {0, 0, 1};
  dewarp::setCameraDirection(&vptz.camera, forward, 0.5f, 0);
  gfx::DewarpPanoramaJob panorama = {};
  panorama.input = texture;
  panorama.lens = {0.45f, 1.0f, {0.0f, 0.0f}, 1};
  panorama.view = {1, 0, 0, 1, 1};

  const gfx::JobHandle processed = dewarper->createVirtualPtzJob(vptz);
  processing->submitJob(processed, target, {0, 0, 64, 64}, 0);
  processing->processInputs();
  // The death test runs its statement in a child process, so the second release leaves this
  // process's pool untouched and the test can go on.
  EXPECT_DEATH(processing->releaseJob(processed), "Dewarp job record released twice");
  const gfx::JobHandle dropped = dewarper->createPanoramaJob(panorama);
  processing->submitJob(dropped, target, {0, 0, 64, 64}, 0);
  // The handle is still queued when its record goes back. The later processInputs has to pass over
  // it, as processing it would return the record a second time.
  processing->releaseJob(dropped);
  EXPECT_DEATH(processing->releaseJob(dropped), "Dewarp job record released twice");
  processing->processInputs();  // skips the dropped one
  // Every record is back: the whole pool can be taken again, and not one record more.
  for (uint32_t i = 0; i < gfx::ImageProcessingDewarp::MAX_DEWARP_JOBS; ++i) {
    ASSERT_NE(dewarper->createVirtualPtzJob(vptz), gfx::NO_JOB) << i;
    ASSERT_NE(dewarper->createPanoramaJob(panorama), gfx::NO_JOB) << i;
  }
  // Success here would mean that a record had come back twice above and was handed out to two
  // jobs.
  EXPECT_EQ(dewarper->createVirtualPtzJob(vptz), gfx::NO_JOB);
  EXPECT_EQ(dewarper->createPanoramaJob(panorama), gfx::NO_JOB);

  processing->releaseRenderTarget(target);
  gfx::destroyImageProcessingDewarp(dewarper);
  gfx::destroyImageProcessing(processing);
  rhi::destroyTexture(texture);
  rhi::destroyDevice(device);
}

// The remap of footprints inside the input, eight pixels at a time, gives the plain loop's pixels
// exactly: noise read in both byte orders, views with grey, edge and inside pixels in one row, on a
// target whose width is no multiple of eight.
TEST_P(DewarpStageTest, EightPixelGroupsGiveThePlainLoopsPixels) {
  // The reference side: no workers and at most 128-bit vectors. It needs its own job system and
  // dewarper, as the limit belongs to the device.
  rhi::Device* plainDevice = rhi::createDevice(utils::defaultHeap(), {0, 128});
  gfx::ImageProcessing* plainProcessing = gfx::createImageProcessing(utils::defaultHeap(), plainDevice, 0);
  gfx::ImageProcessingDewarp* plainDewarper = gfx::createImageProcessingDewarp(utils::defaultHeap(), plainProcessing);
  std::vector<uint32_t> noise(256 * 256);
  uint32_t state = 12345;
  // A fixed start value and wrapping 32-bit arithmetic give the same noise in each run. Unlike the
  // position pattern, it makes all four bytes vary, so swapped channels show.
  for (uint32_t& t : noise) t = state = state * 1664525u + 1013904223u;
  // Holds textures of both devices. They must be destroyed before plainDevice is, and before
  // TearDown expects the fixture device's texture pool to be empty.
  std::vector<rhi::Texture*> made;
  const auto make = [&](rhi::Device* d, uint32_t format, uint32_t w, uint32_t h, const void* data) {
    rhi::TextureDesc desc;
    desc.format = format;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = 3;
    desc.initialData = data;
    desc.rowPitch = w * 4;
    made.push_back(rhi::createTexture(d, desc));
    return made.back();
  };
  const float sideways[3] = {1, 0, 0.05f}, ahead[3] = {0.3f, -0.2f, 0.9f};
  for (const uint32_t format : {rhi::FORMAT_B8G8R8A8_UNORM, rhi::FORMAT_R8G8B8A8_UNORM}) {
    rhi::Texture* ours = make(device, format, 256, 256, noise.data());
    rhi::Texture* plain = make(plainDevice, format, 256, 256, noise.data());
    // Kinds 0 and 1 are virtual PTZ views, sideways and ahead; 2 and 3 are panoramas with
    // projection 0 and 1.
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(std::to_string(format) + " view " + std::to_string(kind));
      // 61 = 7 * 8 + 5, so each row ends in five pixels that do not fill a group.
      gfx::RenderTarget* a = target(61, 37);
      gfx::RenderTarget* b = plainProcessing->acquireRenderTarget(make(plainDevice, rhi::FORMAT_B8G8R8A8_UNORM, 61, 37, nullptr), 1);
      // Builds the same job for either side. The helpers fill in the fixture's input, which
      // belongs to the other device in the plain case, so the input is replaced before the job is
      // created.
      const auto submit = [&](gfx::ImageProcessing* p, gfx::ImageProcessingDewarp* d, rhi::Texture* in, gfx::RenderTarget* t) {
        gfx::JobHandle job;
        if (kind < 2) {
          gfx::DewarpVirtualPtzJob v = vptzJob(kind == 0 ? sideways : ahead);
          v.input = in;
          job = d->createVirtualPtzJob(v);
        } else {
          gfx::DewarpPanoramaJob pano = panoramaJob(kind - 2, {1.0f, 0.2f, 0.3f, 0.7f, 1.0f});
          pano.input = in;
          job = d->createPanoramaJob(pano);
        }
        p->submitJob(job, t, {0, 0, 61, 37}, 0);
        p->processInputs();
      };
      submit(processing, dewarper, ours, a);
      submit(plainProcessing, plainDewarper, plain, b);
      const rhi::NativeTexture* n = rhi::getNativeTexture(b->texture);
      size_t differing = 0, grey = 0;
      for (uint32_t y = 0; y < 37; ++y)
        for (uint32_t x = 0; x < 61; ++x) {
          uint32_t want;
          std::memcpy(&want, n->data + y * n->rowPitch + x * 4, 4);
          // Compares whole pixels, alpha included, with no tolerance. Counting rather than
          // asserting reports one figure per view.
          differing += pixel(a, x, y) != want;
          grey += want == kGrey;
        }
      EXPECT_EQ(differing, 0u);
      // Makes sure the sideways view really has grey pixels; without them the mixed rows would go
      // untested.
      if (kind == 0) {
        EXPECT_GT(grey, 100u);
      }
      // This target is not in the fixture's list, so it is released here, before plainProcessing
      // is destroyed; the fixture's own target waits for TearDown.
      plainProcessing->releaseRenderTarget(b);
    }
  }
  gfx::destroyImageProcessingDewarp(plainDewarper);
  gfx::destroyImageProcessing(plainProcessing);
  for (rhi::Texture* t : made) rhi::destroyTexture(t);
  rhi::destroyDevice(plainDevice);
}

// Runs each parameterised test three times: without workers, with three workers, and with vectors
// limited to 128 bits. In the last case the group test compares two devices with equal settings.
INSTANTIATE_TEST_SUITE_P(WorkersAndVectors, DewarpStageTest,
                         ::testing::Values(std::make_pair(0u, 0u), std::make_pair(3u, 0u), std::make_pair(0u, 128u)));

}  // namespace
