// Colour conversion and dewarping of one frame on the processor device, against libyuv and a
// plain bilinear remap.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/ratio_main.h"
#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

void perPixel(benchmark::State& state, uint64_t pixels) {
  // Items are pixels, so the report also shows a pixel rate.
  state.SetItemsProcessed(int64_t(state.iterations() * pixels));
  // The rate is in billions of pixels a second, and inverting it gives nanoseconds per pixel. A
  // frame of 2,073,600 pixels in 1 ms shows as about 0.48.
  state.counters["ns_per_px"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
  // A fixed seed makes the same bytes in every run, so Ours and Baseline convert identical
  // pictures. Noise also offers no flat areas that a shortcut could profit from.
  std::mt19937 random(seed);
  std::vector<uint8_t> v(bytes);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

// The device, the job system and one target, as a video pane holds them.
struct Pipeline {
  // Defaults and zeros are passed on to the device unchanged. The target is acquired once here, so
  // the timed loops contain no setup for it.
  Pipeline(uint32_t workers, uint32_t targetW, uint32_t targetH, uint32_t kind, uint32_t vectorBits = 0) {
    device = rhi::createDevice(utils::defaultHeap(), {workers, vectorBits});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    rhi::TextureDesc desc;
    desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
    desc.width = targetW;
    desc.height = targetH;
    desc.bindFlags = 3;
    targetTexture = rhi::createTexture(device, desc);
    target = processing->acquireRenderTarget(targetTexture, kind);
  }
  // The render target refers to the texture and both depend on the device, so they are released in
  // the reverse of their creation.
  ~Pipeline() {
    processing->releaseRenderTarget(target);
    rhi::destroyTexture(targetTexture);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
  }
  // The pitch is in bytes, and the caller destroys the texture before the pipeline goes.
  rhi::Texture* texture(uint32_t format, uint32_t w, uint32_t h, const void* data, uint32_t pitch) {
    rhi::TextureDesc desc;
    desc.format = format;
    desc.width = w;
    desc.height = h;
    desc.initialData = data;
    desc.rowPitch = pitch;
    return rhi::createTexture(device, desc);
  }
  rhi::Device* device;
  gfx::ImageProcessing* processing;
  rhi::Texture* targetTexture;
  gfx::RenderTarget* target;
};

// How the source picture reaches the converter: a single NV12 texture, a luma texture with
// interleaved signed chroma, or three separate planes.
enum class Layout { Nv12, LumaSignedChroma, ThreePlanes };

// A plane over the caller's memory, as a decoded picture is handed over.
rhi::Texture* wrapPlane(rhi::Device* device, uint8_t* data, uint32_t w, uint32_t h, uint32_t pitch) {
  // The texture refers to the caller's bytes without owning them, so the buffer has to outlive it.
  rhi::NativeTexture n;
  n.data = data;
  n.rowPitch = pitch;
  n.format = rhi::FORMAT_R8_UNORM;
  n.width = w;
  n.height = h;
  return rhi::createTextureFromD3D(device, &n);
}

void convertFrame(benchmark::State& state, Layout layout, uint32_t workers, uint32_t vectorBits = 0) {
  // NV12, or for three planes Y, U and V one after the other.
  std::vector<uint8_t> picture = noise(kWidth * kHeight * 3 / 2, 1);
  // Luma takes the first 2,073,600 bytes and chroma the remaining 1,036,800, half as many.
  uint8_t* chroma = picture.data() + kWidth * kHeight;
  Pipeline p(workers, kWidth, kHeight, 0, vectorBits);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), p.processing);
  rhi::Texture* planes[3] = {};
  if (layout == Layout::ThreePlanes) {
    planes[0] = wrapPlane(p.device, picture.data(), kWidth, kHeight, kWidth);
    planes[1] = wrapPlane(p.device, chroma, kWidth / 2, kHeight / 2, kWidth / 2);
    // V follows U, which is 960 x 540 = 518,400 bytes, a quarter of the luma. Both planes have a
    // pitch of 960.
    planes[2] = wrapPlane(p.device, chroma + kWidth * kHeight / 4, kWidth / 2, kHeight / 2, kWidth / 2);
  } else if (layout == Layout::LumaSignedChroma) {
    planes[0] = p.texture(rhi::FORMAT_R8_UNORM, kWidth, kHeight, picture.data(), kWidth);
    // A row holds 960 pairs of two bytes, so the pitch is 1920 again. The bytes are the same
    // noise, merely read as signed values.
    planes[1] = p.texture(rhi::FORMAT_R8G8_SNORM, kWidth / 2, kHeight / 2, chroma, kWidth);
  } else {
    planes[0] = p.texture(rhi::FORMAT_NV12, kWidth, kHeight, picture.data(), kWidth);
  }
  // Plane slots the layout does not use stay null.
  const gfx::ConvertJobParams params = {{planes[0], planes[1], planes[2]}, {0, 0, -1, -1}, 0, 1};
  for (auto _ : state) {
    // Submitting queues a job for the whole target and processInputs() runs it, so a pass needs
    // both calls to convert a frame.
    p.processing->submitJob(convert->createConvertJob(params), p.target, {0, 0, int(kWidth), int(kHeight)}, 0);
    p.processing->processInputs();
    // Makes the compiler treat memory as read here, so the pixel writes cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  perPixel(state, uint64_t(kWidth) * kHeight);
  for (rhi::Texture* plane : planes) rhi::destroyTexture(plane);
  // The stage was made from the job system, so it goes before p, whose destructor runs at the end
  // of the scope. The picture is declared before p and outlives them both.
  gfx::destroyImageProcessingConvert(convert);
}

void BM_Nv12ToBgra_Ours(benchmark::State& state) { convertFrame(state, Layout::Nv12, 0); }
void BM_LumaSignedChromaToBgra_Ours(benchmark::State& state) { convertFrame(state, Layout::LumaSignedChroma, 0); }
void BM_Nv12ToBgra_Ours4Threads(benchmark::State& state) { convertFrame(state, Layout::Nv12, 3); }
// Limited to AVX2, to SSSE3 and to plain loops, for processors without the wider instructions.
void BM_Nv12ToBgra_OursAvx2(benchmark::State& state) { convertFrame(state, Layout::Nv12, 0, 256); }
void BM_Nv12ToBgra_OursSsse3(benchmark::State& state) { convertFrame(state, Layout::Nv12, 0, 128); }
void BM_Nv12ToBgra_OursPlain(benchmark::State& state) { convertFrame(state, Layout::Nv12, 0, 64); }
// Y, U and V planes as the decoder hands them over.
void BM_ConvertI420_Ours(benchmark::State& state) { convertFrame(state, Layout::ThreePlanes, 0); }
void BM_ConvertI420_OursAvx2(benchmark::State& state) { convertFrame(state, Layout::ThreePlanes, 0, 256); }

// A 1080p frame shown at half and a quarter of its size, converted at that size (Ours) against
// the full-size conversion by libyuv then halved by 2 x 2 means as often (Baseline).
void convertHalved(benchmark::State& state, uint32_t halvings) {
  std::vector<uint8_t> picture = noise(kWidth * kHeight * 3 / 2, 1);
  // One halving gives 960 x 540 and two give 480 x 270. The target has that size, so no full-size
  // result is written on this side.
  const uint32_t w = kWidth >> halvings, h = kHeight >> halvings;
  Pipeline p(0, w, h, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), p.processing);
  rhi::Texture* nv12 = p.texture(rhi::FORMAT_NV12, kWidth, kHeight, picture.data(), kWidth);
  const gfx::ConvertJobParams params = {{nv12, nullptr, nullptr}, {0, 0, -1, -1}, 1, 1};
  for (auto _ : state) {
    p.processing->submitJob(convert->createConvertJob(params), p.target, {0, 0, int(w), int(h)}, 0);
    p.processing->processInputs();
    benchmark::ClobberMemory();
  }
  // Counted in source pixels, not in those of the smaller target, so the figure can be compared
  // with the baseline and with a full-size conversion.
  perPixel(state, uint64_t(kWidth) * kHeight);
  rhi::destroyTexture(nv12);
  gfx::destroyImageProcessingConvert(convert);
}

void halvedBaseline(benchmark::State& state, uint32_t halvings) {
  std::vector<uint8_t> nv12 = noise(kWidth * kHeight * 3 / 2, 1);
  // Four bytes a pixel at full size, and a quarter of the bytes for each halving: 8,294,400, then
  // 2,073,600, then 518,400.
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4), half(out.size() / 4), quarter(half.size() / 4);
  for (auto _ : state) {
    libyuv::NV12ToARGB(nv12.data(), kWidth, nv12.data() + kWidth * kHeight, kWidth, out.data(), kWidth * 4, kWidth,
                       kHeight);
    // Strides are in bytes: 960 pixels of four bytes make kWidth * 2. At an exact 2:1 ratio the
    // box filter takes the mean of each 2 x 2 block.
    libyuv::ARGBScale(out.data(), kWidth * 4, kWidth, kHeight, half.data(), kWidth * 2, kWidth / 2, kHeight / 2,
                      libyuv::kFilterBox);
    // The quarter is made from the half and not from the full picture, so its cost comes on top of
    // the first scaling.
    if (halvings > 1)
      libyuv::ARGBScale(half.data(), kWidth * 2, kWidth / 2, kHeight / 2, quarter.data(), kWidth, kWidth / 4,
                        kHeight / 4, libyuv::kFilterBox);
    benchmark::ClobberMemory();
  }
  perPixel(state, uint64_t(kWidth) * kHeight);
}

void BM_Nv12ToBgraHalf_Ours(benchmark::State& state) { convertHalved(state, 1); }
void BM_Nv12ToBgraHalf_Baseline(benchmark::State& state) { halvedBaseline(state, 1); }
void BM_Nv12ToBgraQuarter_Ours(benchmark::State& state) { convertHalved(state, 2); }
void BM_Nv12ToBgraQuarter_Baseline(benchmark::State& state) { halvedBaseline(state, 2); }

void BM_Nv12ToBgra_Baseline(benchmark::State& state) {
  std::vector<uint8_t> nv12 = noise(kWidth * kHeight * 3 / 2, 1);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    // Both strides are 1920, since a row of 960 interleaved chroma pairs is as long as a luma row.
    libyuv::NV12ToARGB(nv12.data(), kWidth, nv12.data() + kWidth * kHeight, kWidth, out.data(), kWidth * 4, kWidth,
                       kHeight);
    benchmark::ClobberMemory();
  }
  perPixel(state, uint64_t(kWidth) * kHeight);
}

void BM_ConvertI420_Baseline(benchmark::State& state) {
  std::vector<uint8_t> picture = noise(kWidth * kHeight * 3 / 2, 1);
  const uint8_t* u = picture.data() + kWidth * kHeight;
  // U and V lie one after the other behind the luma, the same arrangement convertFrame uses for
  // three planes.
  const uint8_t* v = u + kWidth * kHeight / 4;
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    libyuv::I420ToARGB(picture.data(), kWidth, u, kWidth / 2, v, kWidth / 2, out.data(), kWidth * 4, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  perPixel(state, uint64_t(kWidth) * kHeight);
}

// ---- Dewarping a 2560 × 1920 fisheye into a 1920 × 1080 view ---------------------------------

constexpr uint32_t kFisheyeW = 2560, kFisheyeH = 1920;

std::vector<uint32_t> fisheyePicture() {
  // Blue follows x, green follows y and red is their exclusive or, each in its low eight bits. The
  // texel at x = 5, y = 3 is 0xFF060305. Neighbours differ, so a wrong coordinate or weight would
  // change the result.
  std::vector<uint32_t> texels(size_t(kFisheyeW) * kFisheyeH);
  for (uint32_t y = 0; y < kFisheyeH; ++y)
    for (uint32_t x = 0; x < kFisheyeW; ++x)
      texels[size_t(y) * kFisheyeW + x] = 0xFF000000u | ((x ^ y) & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
  return texels;
}

// Builds the one view that both sides of the comparison use, so their geometry agrees when the pan
// is equal.
gfx::DewarpVirtualPtzJob viewJob(rhi::Texture* input, float pan) {
  gfx::DewarpVirtualPtzJob job = {};
  job.input = input;
  job.sourceRect[2] = job.sourceRect[3] = -1;
  // With the lower bounds left at 0, the sub-view covers the full 0 to 1 range in both directions.
  job.subViewBounds[2] = job.subViewBounds[3] = 1;
  dewarp::initDewarpParams(&job.calibration, float(kFisheyeW) / kFisheyeH);
  // The horizontal part has length 0.5 for every pan and the third component is fixed, so changing
  // the pan swings the view around without tilting it.
  const float forward[3] = {0.5f * std::cos(pan), 0.5f * std::sin(pan), 0.8f};
  // The factor 16 / 9 matches the 1920 x 1080 target.
  dewarp::setCameraDirection(&job.camera, forward, 0.5f * 16.0f / 9.0f, 0);
  dewarp::setCameraFov(1.4f, &job.camera);
  dewarp::buildLinearLensTable(&job.lens, 2, 0.5f);
  return job;
}

void dewarpFrame(benchmark::State& state, bool moving) {
  std::vector<uint32_t> picture = fisheyePicture();
  Pipeline p(0, kWidth, kHeight, 1);
  gfx::ImageProcessingDewarp* dewarper = gfx::createImageProcessingDewarp(utils::defaultHeap(), p.processing);
  rhi::Texture* input = p.texture(rhi::FORMAT_B8G8R8A8_UNORM, kFisheyeW, kFisheyeH, picture.data(), kFisheyeW * 4);
  float pan = 0.3f;
  for (auto _ : state) {
    // The pan is an angle in radians. Moving it in every pass makes each job differ from the one
    // before, so nothing kept for an unchanged view can be used again.
    if (moving) pan += 0.001f;
    // The job is built anew even when the view stands still, so both variants carry the same cost
    // for viewJob.
    p.processing->submitJob(dewarper->createVirtualPtzJob(viewJob(input, pan)), p.target,
                            {0, 0, int(kWidth), int(kHeight)}, 0);
    p.processing->processInputs();
    benchmark::ClobberMemory();
  }
  perPixel(state, uint64_t(kWidth) * kHeight);
  rhi::destroyTexture(input);
  gfx::destroyImageProcessingDewarp(dewarper);
}

// A view whose parameters stay the same from frame to frame.
void BM_Dewarp_Ours(benchmark::State& state) { dewarpFrame(state, false); }
// A view that pans a little every frame.
void BM_DewarpMoving_Ours(benchmark::State& state) { dewarpFrame(state, true); }

// The same view as a bilinear remap through a table of source coordinates made beforehand.
void BM_Dewarp_Baseline(benchmark::State& state) {
  std::vector<uint32_t> picture = fisheyePicture();
  // Just the camera, calibration and lens are read from this job, so it needs no input texture.
  // The pan equals the one dewarpFrame starts with.
  gfx::DewarpVirtualPtzJob job = viewJob(nullptr, 0.3f);
  std::vector<float> table(size_t(kWidth) * kHeight * 2);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Samples the middle of the output pixel: column 0 maps to 0.5 / 1920 and not to 0.
      const float v[2] = {(x + 0.5f) / kWidth, (y + 0.5f) / kHeight};
      float image[2];
      dewarp::viewToFisheye(v, job.camera, job.calibration, &job.lens, image);
      // Converts from the 0 to 1 range to texel indices, where whole numbers are texel centres. A
      // value of 0.5 becomes 1279.5, halfway between texels 1279 and 1280.
      table[(size_t(y) * kWidth + x) * 2] = image[0] * kFisheyeW - 0.5f;
      table[(size_t(y) * kWidth + x) * 2 + 1] = image[1] * kFisheyeH - 0.5f;
    }
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    const float* t = table.data();
    for (size_t i = 0; i < out.size(); ++i, t += 2) {
      float fx = t[0], fy = t[1];
      // floor and not a plain cast, which rounds towards zero: -0.3 has to become -1 so that the
      // next test sees it as outside.
      int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
      // The blend reads one texel to the right and one row down, so the last usable x0 is 2558 and
      // the last y0 is 1918. The test has to come before the row pointer is formed.
      if (x0 < 0 || y0 < 0 || x0 + 1 >= int(kFisheyeW) || y0 + 1 >= int(kFisheyeH)) {
        // Pixels that look past the picture get a fixed opaque light grey.
        out[i] = 0xFFF2F2F2u;
        continue;
      }
      // The fractions become weights from 0 to 255 in steps of 1/256, so a fraction of 0.25 gives
      // 64.
      uint32_t wx = uint32_t((fx - x0) * 256), wy = uint32_t((fy - y0) * 256);
      const uint32_t* row = picture.data() + size_t(y0) * kFisheyeW + x0;
      // a and b are neighbours in the upper row, c and d those directly below them.
      uint32_t a = row[0], b = row[1], c = row[kFisheyeW], d = row[kFisheyeW + 1];
      // Two channels at a time in 16-bit lanes.
      auto lerp = [](uint32_t p, uint32_t q, uint32_t wp, uint32_t wq) {
        // The weights add up to 256, so a lane reaches at most 255 * 256 + 128 = 65408 and does
        // not carry into the next. The 128 rounds: 200 and 100 with weights 192 and 64 give 44928,
        // and shifted by 8 that is 175.
        uint32_t even = ((p & 0x00FF00FFu) * wp + (q & 0x00FF00FFu) * wq + 0x00800080u) >> 8 & 0x00FF00FFu;
        // The other two channels are shifted down before the multiplication, which leaves the
        // results in their final bits. Masking is enough and no shift back is needed.
        uint32_t odd = (((p >> 8) & 0x00FF00FFu) * wp + ((q >> 8) & 0x00FF00FFu) * wq + 0x00800080u) & 0xFF00FF00u;
        return even | odd;
      };
      // Blends along x in both rows first, then between the rows along y.
      uint32_t result = lerp(lerp(a, b, 256 - wx, wx), lerp(c, d, 256 - wx, wx), 256 - wy, wy);
      out[i] = result;
    }
    benchmark::ClobberMemory();
  }
  // Counts output pixels, as dewarpFrame does, and leaves the making of the table out of the time.
  perPixel(state, uint64_t(kWidth) * kHeight);
}

}  // namespace

BENCHMARK(BM_Nv12ToBgra_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgra_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaSignedChromaToBgra_Ours)->Unit(benchmark::kMillisecond);
// Part of the work runs on worker threads, which the main thread's processor time would leave out,
// so this one is measured in wall time.
BENCHMARK(BM_Nv12ToBgra_Ours4Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nv12ToBgra_OursAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgra_OursSsse3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgra_OursPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertI420_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertI420_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertI420_OursAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgraHalf_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgraHalf_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgraQuarter_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nv12ToBgraQuarter_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dewarp_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dewarp_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DewarpMoving_Ours)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
