#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_stage.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"

namespace {

struct Bgr {
  int r, g, b;
};

// Parameters: kernel workers and the widest vector instructions the kernels may use.
class ImageProcessingTest : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {
 protected:
  void SetUp() override {
    device = rhi::createDevice(utils::defaultHeap(), {GetParam().first, GetParam().second});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  }
  void TearDown() override {
    for (gfx::RenderTarget* t : targets) processing->releaseRenderTarget(t);
    for (rhi::Texture* t : textures) rhi::destroyTexture(t);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_FRAME_BUFFERS), 0u);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_RESOURCE_DESCRIPTORS), 0u);
    rhi::destroyDevice(device);
  }

  rhi::Texture* texture(uint32_t format, uint32_t w, uint32_t h, const void* data = nullptr, uint32_t pitch = 0) {
    rhi::TextureDesc desc;
    desc.format = format;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = 3;
    desc.initialData = data;
    desc.rowPitch = pitch;
    textures.push_back(rhi::createTexture(device, desc));
    return textures.back();
  }
  // A plane over memory the test holds, rows pitch bytes apart, as decoded pictures are handed over.
  rhi::Texture* wrap(uint32_t format, uint32_t w, uint32_t h, uint8_t* data, uint32_t pitch) {
    rhi::NativeTexture n;
    n.data = data;
    n.rowPitch = pitch;
    n.format = format;
    n.width = w;
    n.height = h;
    textures.push_back(rhi::createTextureFromD3D(device, &n));
    return textures.back();
  }
  gfx::RenderTarget* target(uint32_t w, uint32_t h, uint32_t kind = 1) {
    targets.push_back(processing->acquireRenderTarget(texture(rhi::FORMAT_B8G8R8A8_UNORM, w, h), kind));
    return targets.back();
  }
  Bgr pixel(const gfx::RenderTarget* t, uint32_t x, uint32_t y) {
    const rhi::NativeTexture* n = rhi::getNativeTexture(t->texture);
    const uint8_t* p = n->data + y * n->rowPitch + x * 4;
    return {p[2], p[1], p[0]};
  }
  void run(gfx::JobHandle job, gfx::RenderTarget* t, gfx::JobRect rect) {
    processing->submitJob(job, t, rect, 0);
    processing->processInputs();
  }
  gfx::ConvertJobParams params(rhi::Texture* p1, rhi::Texture* p2, uint32_t space, uint32_t linear = 0) {
    return {{p1, p2, nullptr}, {0, 0, -1, -1}, linear, space};
  }

  rhi::Device* device = nullptr;
  gfx::ImageProcessing* processing = nullptr;
  gfx::ImageProcessingConvert* convert = nullptr;
  std::vector<rhi::Texture*> textures;
  std::vector<gfx::RenderTarget*> targets;
  std::deque<std::vector<uint8_t>> buffers;  // memory of wrapped planes
};

void expectNear(const Bgr& got, const Bgr& want, const char* what) {
  EXPECT_LE(std::abs(got.r - want.r), 1) << what << " r " << got.r << " vs " << want.r;
  EXPECT_LE(std::abs(got.g - want.g), 1) << what << " g " << got.g << " vs " << want.g;
  EXPECT_LE(std::abs(got.b - want.b), 1) << what << " b " << got.b << " vs " << want.b;
}

// Uniform 4 × 2 pictures in each colour space, as NV12 and as a luma plane with a signed chroma
// plane (each byte plus 128), against the values of the matrices.
TEST_P(ImageProcessingTest, Nv12AndSignedChromaPixels) {
  struct Case {
    uint32_t space;
    uint8_t y, u, v;
    Bgr nv12;
    Bgr signedChroma;
  };
  const Case cases[] = {
      {1, 16, 128, 128, {1, 0, 1}, {0, 0, 0}},          {1, 235, 128, 128, {255, 254, 255}, {255, 255, 255}},
      {1, 81, 90, 240, {255, 0, 0}, {255, 0, 0}},        {1, 145, 54, 34, {1, 255, 2}, {0, 255, 0}},
      {1, 41, 240, 110, {1, 0, 255}, {0, 0, 255}},       {1, 0, 0, 0, {0, 135, 0}, {0, 135, 0}},
      {1, 128, 0, 255, {255, 77, 0}, {255, 77, 0}},      {2, 16, 128, 128, {17, 15, 17}, {16, 16, 16}},
      {2, 81, 90, 240, {238, 14, 15}, {238, 14, 14}},    {2, 145, 54, 34, {14, 237, 15}, {13, 238, 14}},
      {2, 255, 255, 255, {255, 121, 255}, {255, 121, 255}}, {2, 128, 0, 255, {255, 81, 0}, {255, 81, 0}},
      {4, 235, 128, 128, {236, 235, 236}, {235, 235, 235}}, {4, 81, 90, 240, {255, 36, 12}, {255, 36, 10}},
      {4, 145, 54, 34, {0, 202, 9}, {0, 203, 8}},        {4, 41, 240, 110, {14, 28, 249}, {13, 28, 249}},
      {4, 128, 0, 255, {255, 92, 0}, {255, 92, 0}},      {0, 235, 128, 128, {255, 255, 255}, {255, 255, 255}},
      {0, 81, 90, 240, {255, 24, 0}, {255, 24, 0}},      {0, 145, 54, 34, {0, 216, 0}, {0, 216, 0}},
      {0, 41, 240, 110, {0, 15, 255}, {0, 15, 255}},     {0, 128, 0, 255, {255, 90, 0}, {255, 90, 0}},
      {3, 81, 90, 240, {255, 24, 0}, {255, 24, 0}},      {3, 0, 0, 0, {0, 77, 0}, {0, 77, 0}},
      {7, 255, 255, 255, {255, 183, 255}, {255, 183, 255}},
  };
  gfx::RenderTarget* out = target(4, 2);
  for (const Case& c : cases) {
    uint8_t nv12[4 * 3];
    std::memset(nv12, c.y, 8);
    for (int i = 0; i < 4; i += 2) {
      nv12[8 + i] = c.u;
      nv12[9 + i] = c.v;
    }
    rhi::Texture* frame = texture(rhi::FORMAT_NV12, 4, 2, nv12, 4);
    run(convert->createConvertJob(params(frame, nullptr, c.space)), out, {0, 0, 4, 2});
    expectNear(pixel(out, 3, 1), c.nv12, "nv12");

    uint8_t luma[8], chroma[4] = {uint8_t(c.u + 128), uint8_t(c.v + 128), uint8_t(c.u + 128), uint8_t(c.v + 128)};
    std::memset(luma, c.y, 8);
    rhi::Texture* y = texture(rhi::FORMAT_R8_UNORM, 4, 2, luma, 4);
    rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, 2, 1, chroma, 4);
    run(convert->createConvertJob(params(y, uv, c.space)), out, {0, 0, 4, 2});
    expectNear(pixel(out, 0, 0), c.signedChroma, "signed chroma");
  }
}

TEST_P(ImageProcessingTest, Yuy2TakesY0ThenY1) {
  struct Case {
    uint32_t space;
    uint8_t y0, u, y1, v;
    Bgr first, second;
  };
  const Case cases[] = {
      {1, 16, 128, 235, 128, {1, 0, 1}, {255, 254, 255}},
      {1, 81, 90, 145, 240, {255, 0, 0}, {255, 74, 75}},
      {4, 41, 240, 128, 110, {14, 28, 249}, {101, 115, 255}},
      {2, 200, 30, 60, 200, {255, 182, 28}, {161, 42, 0}},
  };
  gfx::RenderTarget* out = target(4, 1);
  for (const Case& c : cases) {
    const uint8_t packed[8] = {c.y0, c.u, c.y1, c.v, c.y0, c.u, c.y1, c.v};
    rhi::Texture* frame = texture(rhi::FORMAT_YUY2, 4, 1, packed, 8);
    run(convert->createConvertJob(params(frame, nullptr, c.space, 1)), out, {0, 0, 4, 1});
    for (uint32_t x = 0; x < 4; x += 2) {
      expectNear(pixel(out, x, 0), c.first, "Y0");
      expectNear(pixel(out, x + 1, 0), c.second, "Y1");
    }
  }
}

// The one-to-one path and the general sampling path (taken by focus peeking with no colour) must
// agree on any picture, at any offset, on one thread or many.
TEST_P(ImageProcessingTest, DirectAndSampledPathsAgree) {
  const uint32_t w = 200, h = 120;
  std::mt19937 random(7);
  std::vector<uint8_t> luma(w * h), chroma(w * h / 2);
  for (uint8_t& b : luma) b = uint8_t(random());
  for (uint8_t& b : chroma) b = uint8_t(random());
  rhi::Texture* y = texture(rhi::FORMAT_R8_UNORM, w, h, luma.data(), w);
  rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, w / 2, h / 2, chroma.data(), w);
  gfx::RenderTarget* direct = target(w, h);
  gfx::RenderTarget* sampled = target(w, h);
  gfx::ConvertJobParams p = params(y, uv, 1);
  p.sourceRect = {3, 5, 3 + 150, 5 + 101};  // odd offset: the first pixel shares no pair
  const float none[3] = {0, 0, 0};
  processing->submitJob(convert->createConvertJob(p), direct, {7, 2, 157, 103}, 0);
  processing->submitJob(convert->createFocusPeekingJob(p, none), sampled, {7, 2, 157, 103}, 0);
  processing->processInputs();
  for (uint32_t yy = 2; yy < 103; ++yy)
    for (uint32_t xx = 7; xx < 157; ++xx) {
      Bgr a = pixel(direct, xx, yy), b = pixel(sampled, xx, yy);
      ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 2) << xx << "," << yy;
    }
  // The target pixel maps onto the source texel with the same offset.
  const uint8_t* row = luma.data() + (5 + 10) * w + 3 + 20;
  uint8_t grey[8];
  std::memset(grey, row[0], 8);
  const uint8_t c = chroma[((5 + 10) / 2) * w + ((3 + 20) / 2) * 2], d = chroma[((5 + 10) / 2) * w + ((3 + 20) / 2) * 2 + 1];
  const uint8_t neutral[4] = {c, d, c, d};
  rhi::Texture* y1 = texture(rhi::FORMAT_R8_UNORM, 4, 2, grey, 4);
  rhi::Texture* uv1 = texture(rhi::FORMAT_R8G8_SNORM, 2, 1, neutral, 4);
  gfx::RenderTarget* single = target(4, 2);
  run(convert->createConvertJob(params(y1, uv1, 1)), single, {0, 0, 4, 2});
  Bgr expected = pixel(single, 0, 0), got = pixel(direct, 7 + 20, 2 + 10);
  EXPECT_EQ(got.r, expected.r);
  EXPECT_EQ(got.g, expected.g);
  EXPECT_EQ(got.b, expected.b);
}

// A 4:2:0 picture of any size in two forms: three planes (Y, U, V) with row pitches beyond their
// widths and noise in the padding, and NV12 (for odd sizes a luma plane with an unsigned chroma
// plane of the same layout).
struct PlanarPicture {
  PlanarPicture(uint32_t w, uint32_t h, uint32_t seed)
      : w(w), h(h), cw((w + 1) / 2), ch((h + 1) / 2), yPitch(w + 13), uPitch(cw + 5), vPitch(cw + 9) {
    std::mt19937 random(seed);
    auto noise = [&](std::vector<uint8_t>& v, size_t bytes) {
      v.resize(bytes);
      for (uint8_t& b : v) b = uint8_t(random());
    };
    noise(y, size_t(yPitch) * h);
    noise(u, size_t(uPitch) * ch);
    noise(v, size_t(vPitch) * ch);
    // Luma rows, then the interleaved chroma rows, each row tightly packed.
    nv12.resize(size_t(w) * h + size_t(cw) * 2 * ch);
    for (uint32_t row = 0; row < h; ++row) std::memcpy(&nv12[size_t(row) * w], &y[size_t(row) * yPitch], w);
    uint8_t* uv = &nv12[size_t(w) * h];
    for (uint32_t row = 0; row < ch; ++row)
      for (uint32_t i = 0; i < cw; ++i) {
        uv[(size_t(row) * cw + i) * 2] = u[size_t(row) * uPitch + i];
        uv[(size_t(row) * cw + i) * 2 + 1] = v[size_t(row) * vPitch + i];
      }
  }
  uint32_t w, h, cw, ch, yPitch, uPitch, vPitch;
  std::vector<uint8_t> y, u, v, nv12;
};

// The same picture as three planes and as NV12 gives the same pixels on every path: one to one,
// scaled by point and linearly, and with focus peeking; at odd sizes too.
TEST_P(ImageProcessingTest, ThreePlanesConvertAsNv12) {
  struct Case {
    const char* what;
    uint32_t w, h;
    gfx::JobRect source;
    uint32_t targetW, targetH;
    gfx::JobRect rect;
    uint32_t linear;
    bool peeking;
  };
  const Case cases[] = {
      {"one to one", 200, 120, {0, 0, -1, -1}, 200, 120, {0, 0, 200, 120}, 0, false},
      {"odd offsets", 200, 120, {3, 5, 153, 106}, 160, 110, {7, 2, 157, 103}, 0, false},
      {"scaled by point", 200, 120, {0, 0, -1, -1}, 333, 77, {0, 0, 333, 77}, 0, false},
      {"scaled linearly", 200, 120, {10, 4, 190, 116}, 333, 77, {0, 0, 333, 77}, 1, false},
      {"peeking", 200, 120, {0, 0, -1, -1}, 200, 120, {0, 0, 200, 120}, 0, true},
      {"peeking scaled linearly", 200, 120, {0, 0, -1, -1}, 150, 90, {0, 0, 150, 90}, 1, true},
      {"odd size", 201, 121, {0, 0, -1, -1}, 201, 121, {0, 0, 201, 121}, 0, false},
      {"odd size, last row and column", 201, 121, {1, 1, 201, 121}, 200, 120, {0, 0, 200, 120}, 0, false},
      {"odd size scaled linearly", 201, 121, {0, 0, -1, -1}, 97, 163, {0, 0, 97, 163}, 1, false},
      {"odd size peeking", 201, 121, {0, 0, -1, -1}, 201, 121, {0, 0, 201, 121}, 0, true},
  };
  const float colour[3] = {1, 0.5f, 0.25f};
  uint32_t seed = 11;
  for (const Case& c : cases) {
    PlanarPicture picture(c.w, c.h, seed++);
    rhi::Texture* y = wrap(rhi::FORMAT_R8_UNORM, c.w, c.h, picture.y.data(), picture.yPitch);
    rhi::Texture* u = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.u.data(), picture.uPitch);
    rhi::Texture* v = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.v.data(), picture.vPitch);
    gfx::ConvertJobParams three = {{y, u, v}, c.source, c.linear, 1};
    gfx::ConvertJobParams two = three;
    if (c.w % 2 == 0 && c.h % 2 == 0) {
      two.planes[0] = texture(rhi::FORMAT_NV12, c.w, c.h, picture.nv12.data(), c.w);
      two.planes[1] = two.planes[2] = nullptr;
    } else {
      two.planes[0] = texture(rhi::FORMAT_R8_UNORM, c.w, c.h, picture.nv12.data(), c.w);
      two.planes[1] = texture(rhi::FORMAT_R8G8_UNORM, picture.cw, picture.ch, &picture.nv12[size_t(c.w) * c.h],
                              picture.cw * 2);
      two.planes[2] = nullptr;
    }
    gfx::RenderTarget* fromThree = target(c.targetW, c.targetH);
    gfx::RenderTarget* fromTwo = target(c.targetW, c.targetH);
    processing->submitJob(c.peeking ? convert->createFocusPeekingJob(three, colour) : convert->createConvertJob(three),
                          fromThree, c.rect, 0);
    processing->submitJob(c.peeking ? convert->createFocusPeekingJob(two, colour) : convert->createConvertJob(two),
                          fromTwo, c.rect, 0);
    processing->processInputs();
    ASSERT_TRUE(processing->hasResult(fromThree)) << c.what;
    uint32_t differing = 0, firstX = 0, firstY = 0;
    for (uint32_t yy = 0; yy < c.targetH; ++yy)
      for (uint32_t xx = 0; xx < c.targetW; ++xx) {
        Bgr a = pixel(fromThree, xx, yy), b = pixel(fromTwo, xx, yy);
        if (a.r != b.r || a.g != b.g || a.b != b.b) {
          if (differing++ == 0) firstX = xx, firstY = yy;
        }
      }
    EXPECT_EQ(differing, 0u) << c.what << ": first at " << firstX << "," << firstY;
    // The job drew: the cleared target does not stay black inside the rectangle.
    Bgr centre = pixel(fromThree, uint32_t(c.rect.left + c.rect.right) / 2, uint32_t(c.rect.top + c.rect.bottom) / 2);
    EXPECT_GT(centre.r + centre.g + centre.b, 0) << c.what;
  }
}

// One to one with linear filtering (the video view's conversion) gives the sampled path's pixels
// within rounding, for NV12, three planes and signed chroma in every colour space: pictures of even
// and odd sizes in planes of even size (as decoded pictures sit in their pool's bins), at odd
// offsets, and odd planes. Focus peeking with no colour draws through the sampled path.
TEST_P(ImageProcessingTest, LinearOneToOneGivesTheSampledPixels) {
  struct Case {
    uint32_t planeW, planeH;
    gfx::JobRect source;  // right < left: the whole plane
    gfx::JobRect rect;
  };
  const Case cases[] = {
      {64, 48, {0, 0, -1, -1}, {0, 0, 64, 48}},     {2, 2, {0, 0, -1, -1}, {0, 0, 2, 2}},
      {200, 120, {0, 0, 199, 119}, {0, 0, 199, 119}}, {200, 120, {0, 0, 97, 33}, {0, 0, 97, 33}},
      {200, 120, {3, 5, 154, 106}, {7, 2, 158, 103}}, {1920, 1088, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
      {202, 122, {1, 1, 202, 122}, {0, 0, 201, 121}}, {201, 121, {0, 0, -1, -1}, {0, 0, 201, 121}},
  };
  const float none[3] = {0, 0, 0};
  uint32_t seed = 23;
  for (const Case& c : cases) {
    PlanarPicture picture(c.planeW, c.planeH, seed++);
    const bool even = c.planeW % 2 == 0 && c.planeH % 2 == 0;
    std::vector<uint8_t> signedChroma(size_t(picture.cw) * 2 * picture.ch);
    for (size_t i = 0; i < signedChroma.size(); ++i) signedChroma[i] = picture.nv12[size_t(c.planeW) * c.planeH + i] ^ 0x80;
    rhi::Texture* y = wrap(rhi::FORMAT_R8_UNORM, c.planeW, c.planeH, picture.y.data(), picture.yPitch);
    rhi::Texture* u = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.u.data(), picture.uPitch);
    rhi::Texture* v = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.v.data(), picture.vPitch);
    rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, picture.cw, picture.ch, signedChroma.data(), picture.cw * 2);
    rhi::Texture* nv12 = even ? texture(rhi::FORMAT_NV12, c.planeW, c.planeH, picture.nv12.data(), c.planeW) : nullptr;
    const struct {
      const char* what;
      rhi::Texture* planes[3];
    } forms[] = {{"three planes", {y, u, v}}, {"signed chroma", {y, uv, nullptr}}, {"NV12", {nv12, nullptr, nullptr}}};
    for (const auto& form : forms) {
      if (!form.planes[0]) continue;
      for (uint32_t space : {0u, 1u, 2u, 4u, 5u}) {
        SCOPED_TRACE(std::string(form.what) + " " + std::to_string(c.planeW) + " x " + std::to_string(c.planeH) +
                     " space " + std::to_string(space));
        const gfx::ConvertJobParams p = {{form.planes[0], form.planes[1], form.planes[2]}, c.source, 1, space};
        const uint32_t tw = uint32_t(c.rect.right), th = uint32_t(c.rect.bottom);
        gfx::RenderTarget* ours = target(tw, th);
        gfx::RenderTarget* sampled = target(tw, th);
        processing->submitJob(convert->createConvertJob(p), ours, c.rect, 0);
        processing->submitJob(convert->createFocusPeekingJob(p, none), sampled, c.rect, 0);
        processing->processInputs();
        int worst = 0;
        uint32_t worstX = 0, worstY = 0;
        for (uint32_t yy = uint32_t(c.rect.top); yy < th; ++yy)
          for (uint32_t xx = uint32_t(c.rect.left); xx < tw; ++xx) {
            const Bgr a = pixel(ours, xx, yy), b = pixel(sampled, xx, yy);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            if (d > worst) worst = d, worstX = xx, worstY = yy;
          }
        // libyuv's fixed-point matrices land saturated colours up to four steps off (BT.601 at
        // limited range holds its blue factor 2.017 at 2.0); a wrong chroma sample, phase or matrix
        // is off by tens.
        EXPECT_LE(worst, 4) << "at " << worstX << "," << worstY;
        processing->releaseRenderTarget(ours);
        processing->releaseRenderTarget(sampled);
        targets.resize(targets.size() - 2);
      }
    }
  }
}

// The conversion of a picture's source rectangle into rect, with bilinear chroma or by point, as a
// device whose widest vector instructions are vectorBits gives it: the target's bytes, row after row.
std::vector<uint8_t> convertedAt(uint32_t vectorBits, const PlanarPicture& picture, const std::vector<uint8_t>& signedChroma,
                                 uint32_t form, const gfx::JobRect& source, const gfx::JobRect& rect,
                                 uint32_t linear = 1, uint32_t workers = 0) {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {workers, vectorBits});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  const auto make = [&](uint32_t format, uint32_t w, uint32_t h, const void* data, uint32_t pitch) {
    rhi::TextureDesc desc;
    desc.format = format;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = 3;
    desc.initialData = data;
    desc.rowPitch = pitch;
    return rhi::createTexture(device, desc);
  };
  rhi::Texture* planes[3] = {};
  if (form == 0) {
    planes[0] = make(rhi::FORMAT_NV12, picture.w, picture.h, picture.nv12.data(), picture.w);
  } else {
    planes[0] = make(rhi::FORMAT_R8_UNORM, picture.w, picture.h, picture.y.data(), picture.yPitch);
    if (form == 1) {
      planes[1] = make(rhi::FORMAT_R8G8_SNORM, picture.cw, picture.ch, signedChroma.data(), picture.cw * 2);
    } else {
      planes[1] = make(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.u.data(), picture.uPitch);
      planes[2] = make(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.v.data(), picture.vPitch);
    }
  }
  rhi::Texture* out = make(rhi::FORMAT_B8G8R8A8_UNORM, uint32_t(rect.right), uint32_t(rect.bottom), nullptr, 0);
  gfx::RenderTarget* target = processing->acquireRenderTarget(out, 1);
  const gfx::ConvertJobParams params = {{planes[0], planes[1], planes[2]}, source, linear, 1};
  processing->submitJob(convert->createConvertJob(params), target, rect, 0);
  processing->processInputs();
  const rhi::NativeTexture* n = rhi::getNativeTexture(out);
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < rect.bottom; ++y) bytes.insert(bytes.end(), n->data + y * n->rowPitch, n->data + y * n->rowPitch + rect.right * 4);
  processing->releaseRenderTarget(target);
  for (rhi::Texture* t : {planes[0], planes[1], planes[2], out})
    if (t) rhi::destroyTexture(t);
  gfx::destroyImageProcessingConvert(convert);
  gfx::destroyImageProcessing(processing);
  rhi::destroyDevice(device);
  return bytes;
}

// The vector forms of the conversion with bilinear chroma, one to one and shrunk by halvings, give
// the plain form's bytes: NV12 (the chroma interleaved), signed chroma and three planes; rows of
// lengths around the vector steps, rectangles at offsets, the plane's last row (read up to its
// last byte).
TEST(ImageProcessingVectorFormsTest, LinearConversionIsThePlainFormBytes) {
  struct Case {
    uint32_t planeW, planeH;
    gfx::JobRect source, rect;
  };
  const Case cases[] = {
      {64, 48, {0, 0, -1, -1}, {0, 0, 64, 48}},      {66, 4, {0, 0, -1, -1}, {0, 0, 66, 4}},
      {98, 6, {0, 0, -1, -1}, {0, 0, 98, 6}},        {200, 120, {3, 5, 154, 106}, {7, 2, 158, 103}},
      {202, 122, {1, 1, 202, 122}, {0, 0, 201, 121}}, {1280, 720, {0, 0, -1, -1}, {0, 0, 1280, 720}},
      {34, 2, {0, 0, -1, -1}, {0, 0, 34, 2}},
      // Shrunk by 2, 4 and 8: blocks of the vector steps and the rest.
      {1280, 720, {0, 0, -1, -1}, {0, 0, 320, 180}},  {640, 360, {0, 0, -1, -1}, {0, 0, 320, 180}},
      {200, 120, {2, 4, 194, 116}, {0, 0, 48, 28}},   {202, 122, {2, 2, 202, 122}, {0, 0, 25, 15}},
      {152, 8, {0, 0, -1, -1}, {0, 0, 38, 2}},        {88, 8, {0, 0, -1, -1}, {0, 0, 22, 2}},
  };
  uint32_t seed = 77;
  for (const Case& c : cases) {
    PlanarPicture picture(c.planeW, c.planeH, seed++);
    std::vector<uint8_t> signedChroma(size_t(picture.cw) * 2 * picture.ch);
    for (size_t i = 0; i < signedChroma.size(); ++i) signedChroma[i] = picture.nv12[size_t(c.planeW) * c.planeH + i] ^ 0x80;
    for (uint32_t form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::to_string(c.planeW) + " x " + std::to_string(c.planeH) + " form " + std::to_string(form));
      const std::vector<uint8_t> plain = convertedAt(64, picture, signedChroma, form, c.source, c.rect);
      EXPECT_TRUE(convertedAt(256, picture, signedChroma, form, c.source, c.rect) == plain);
      EXPECT_TRUE(convertedAt(512, picture, signedChroma, form, c.source, c.rect) == plain);
    }
  }
}

// The vector forms of the one-to-one conversion by point give the plain form's bytes, on one thread
// and on several: NV12, signed chroma and three planes; rows of lengths around the steps of the
// two-row kernel (16 pairs), of the one-row kernel (8 pairs) and single pixels; rectangles at odd
// offsets, whose first row shares its chroma row with the row above it; targets larger than a
// processor's share of the cache (written with streaming stores where both rows of a pair can be),
// from an even and from an odd first pixel.
TEST(ImageProcessingVectorFormsTest, PointConversionIsThePlainFormBytes) {
  struct Case {
    uint32_t planeW, planeH;
    gfx::JobRect source, rect;
  };
  const Case cases[] = {
      {64, 48, {0, 0, -1, -1}, {0, 0, 64, 48}},        {66, 4, {0, 0, -1, -1}, {0, 0, 66, 4}},
      {98, 6, {0, 0, -1, -1}, {0, 0, 98, 6}},          {30, 4, {0, 0, -1, -1}, {0, 0, 30, 4}},
      {34, 2, {0, 0, -1, -1}, {0, 0, 34, 2}},          {48, 4, {0, 0, -1, -1}, {0, 0, 48, 4}},
      {50, 3, {0, 0, -1, -1}, {0, 0, 50, 3}},          {200, 120, {3, 5, 154, 106}, {7, 2, 158, 103}},
      {202, 122, {1, 1, 202, 122}, {0, 0, 201, 121}},  {201, 121, {0, 0, -1, -1}, {0, 0, 201, 121}},
      {1920, 1088, {0, 0, -1, -1}, {0, 0, 1920, 1088}}, {1920, 1088, {0, 0, 1910, 1087}, {2, 1, 1912, 1088}},
      {1920, 1088, {1, 1, 1914, 1088}, {3, 0, 1916, 1087}}, {1920, 1088, {0, 1, 1913, 1088}, {3, 0, 1916, 1087}},
  };
  uint32_t seed = 91;
  for (const Case& c : cases) {
    PlanarPicture picture(c.planeW, c.planeH, seed++);
    std::vector<uint8_t> signedChroma(size_t(picture.cw) * 2 * picture.ch);
    for (size_t i = 0; i < signedChroma.size(); ++i) signedChroma[i] = picture.nv12[size_t(c.planeW) * c.planeH + i] ^ 0x80;
    for (uint32_t form = 0; form < 3; ++form) {
      if (form == 0 && (c.planeW % 2 || c.planeH % 2)) continue;  // NV12 planes have even sizes
      SCOPED_TRACE(std::to_string(c.planeW) + " x " + std::to_string(c.planeH) + " form " + std::to_string(form));
      const std::vector<uint8_t> plain = convertedAt(64, picture, signedChroma, form, c.source, c.rect, 0);
      for (uint32_t bits : {128u, 256u, 512u}) {
        EXPECT_TRUE(convertedAt(bits, picture, signedChroma, form, c.source, c.rect, 0) == plain) << bits << " bits";
      }
      EXPECT_TRUE(convertedAt(256, picture, signedChroma, form, c.source, c.rect, 0, 3) == plain) << "3 workers";
    }
  }
}

// A picture of B8G8R8A8 pixels halved by 2 x 2 means, as a paint that shrinks it by more than 2
// draws from.
std::vector<Bgr> halved(const std::vector<Bgr>& in, uint32_t w, uint32_t h) {
  std::vector<Bgr> out(size_t(w / 2) * (h / 2));
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) {
      const Bgr& a = in[size_t(2 * y) * w + 2 * x];
      const Bgr& b = in[size_t(2 * y) * w + 2 * x + 1];
      const Bgr& c = in[size_t(2 * y + 1) * w + 2 * x];
      const Bgr& d = in[size_t(2 * y + 1) * w + 2 * x + 1];
      out[size_t(y) * (w / 2) + x] = {(a.r + b.r + c.r + d.r + 2) / 4, (a.g + b.g + c.g + d.g + 2) / 4,
                                      (a.b + b.b + c.b + d.b + 2) / 4};
    }
  return out;
}

// Shrunk by 2, 4 and 8 with linear filtering (the video view's conversion for a pane that shows its
// picture small) gives the one-to-one picture's 2 x 2 means as often, within rounding: NV12, three
// planes and signed chroma in every colour space, whole planes, rectangles at even offsets into
// targets at offsets, blocks at every edge of the plane (chroma read clamped). The picture is noise
// within the colours every matrix reaches unclamped, so that averaging before and after the matrix
// agree; a wrong chroma phase or weight is off by tens on it.
TEST_P(ImageProcessingTest, ShrunkByHalvingsGivesTheMeansOfTheOneToOnePicture) {
  struct Case {
    uint32_t planeW, planeH;
    gfx::JobRect source;  // right < left: the whole plane
    int32_t x, y;         // the target rectangle's origin
  };
  const Case cases[] = {
      {64, 48, {0, 0, -1, -1}, 0, 0},    {200, 120, {2, 4, 194, 116}, 3, 1}, {202, 122, {2, 2, 202, 122}, 0, 0},
      {640, 368, {0, 0, 640, 360}, 0, 0}, {48, 32, {0, 0, 48, 32}, 5, 2},
  };
  uint32_t seed = 41;
  for (const Case& c : cases) {
    PlanarPicture picture(c.planeW, c.planeH, seed++);
    auto squeeze = [](uint8_t& b, int lo, int hi) { b = uint8_t(lo + b % (hi - lo + 1)); };
    for (uint8_t& b : picture.y) squeeze(b, 64, 184);
    for (uint8_t& b : picture.u) squeeze(b, 104, 152);
    for (uint8_t& b : picture.v) squeeze(b, 104, 152);
    for (uint32_t row = 0; row < c.planeH; ++row)
      std::memcpy(&picture.nv12[size_t(row) * c.planeW], &picture.y[size_t(row) * picture.yPitch], c.planeW);
    uint8_t* uv = &picture.nv12[size_t(c.planeW) * c.planeH];
    for (uint32_t row = 0; row < picture.ch; ++row)
      for (uint32_t i = 0; i < picture.cw; ++i) {
        uv[(size_t(row) * picture.cw + i) * 2] = picture.u[size_t(row) * picture.uPitch + i];
        uv[(size_t(row) * picture.cw + i) * 2 + 1] = picture.v[size_t(row) * picture.vPitch + i];
      }
    std::vector<uint8_t> signedChroma(size_t(picture.cw) * 2 * picture.ch);
    for (size_t i = 0; i < signedChroma.size(); ++i) signedChroma[i] = uv[i] ^ 0x80;
    rhi::Texture* y = wrap(rhi::FORMAT_R8_UNORM, c.planeW, c.planeH, picture.y.data(), picture.yPitch);
    rhi::Texture* u = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.u.data(), picture.uPitch);
    rhi::Texture* v = wrap(rhi::FORMAT_R8_UNORM, picture.cw, picture.ch, picture.v.data(), picture.vPitch);
    rhi::Texture* uvSigned = texture(rhi::FORMAT_R8G8_SNORM, picture.cw, picture.ch, signedChroma.data(), picture.cw * 2);
    rhi::Texture* nv12 = texture(rhi::FORMAT_NV12, c.planeW, c.planeH, picture.nv12.data(), c.planeW);
    const struct {
      const char* what;
      rhi::Texture* planes[3];
    } forms[] = {{"three planes", {y, u, v}}, {"signed chroma", {y, uvSigned, nullptr}}, {"NV12", {nv12, nullptr, nullptr}}};
    const uint32_t sw = c.source.right < c.source.left ? c.planeW : uint32_t(c.source.right - c.source.left);
    const uint32_t sh = c.source.bottom < c.source.top ? c.planeH : uint32_t(c.source.bottom - c.source.top);
    for (const auto& form : forms) {
      for (uint32_t space : {0u, 1u, 2u, 4u, 5u}) {
        const gfx::ConvertJobParams p = {{form.planes[0], form.planes[1], form.planes[2]}, c.source, 1, space};
        gfx::RenderTarget* whole = target(sw, sh);
        run(convert->createConvertJob(p), whole, {0, 0, int32_t(sw), int32_t(sh)});
        std::vector<Bgr> reference(size_t(sw) * sh);
        for (uint32_t yy = 0; yy < sh; ++yy)
          for (uint32_t xx = 0; xx < sw; ++xx) reference[size_t(yy) * sw + xx] = pixel(whole, xx, yy);
        for (uint32_t levels = 1; levels <= 3; ++levels) {
          SCOPED_TRACE(std::string(form.what) + " " + std::to_string(c.planeW) + " x " + std::to_string(c.planeH) +
                       " space " + std::to_string(space) + " shrunk by " + std::to_string(1 << levels));
          reference = halved(reference, sw >> (levels - 1), sh >> (levels - 1));
          const uint32_t tw = sw >> levels, th = sh >> levels;
          gfx::RenderTarget* shrunk = target(uint32_t(c.x) + tw, uint32_t(c.y) + th);
          run(convert->createConvertJob(p), shrunk, {c.x, c.y, c.x + int32_t(tw), c.y + int32_t(th)});
          int worst = 0;
          uint32_t worstX = 0, worstY = 0;
          for (uint32_t yy = 0; yy < th; ++yy)
            for (uint32_t xx = 0; xx < tw; ++xx) {
              const Bgr a = pixel(shrunk, uint32_t(c.x) + xx, uint32_t(c.y) + yy), b = reference[size_t(yy) * tw + xx];
              const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
              if (d > worst) worst = d, worstX = xx, worstY = yy;
            }
          EXPECT_LE(worst, 3) << "at " << worstX << "," << worstY;
          processing->releaseRenderTarget(shrunk);
          targets.pop_back();
        }
        processing->releaseRenderTarget(whole);
        targets.erase(std::find(targets.begin(), targets.end(), whole));
      }
    }
  }
}

// The pixels of the last column and row of an odd-sized picture take the last chroma samples, on
// the one-to-one path; chroma planes smaller than the picture needs are read clamped to their edge.
TEST_P(ImageProcessingTest, ThreePlanesAtTheEdgesOfOddPictures) {
  struct Case {
    uint32_t x, y;  // pixel of a 3 × 3 picture
    uint32_t chromaW, chromaH;
    uint32_t sampleX, sampleY;  // the chroma sample it shows
  };
  const Case cases[] = {
      {2, 0, 2, 2, 1, 0}, {0, 2, 2, 2, 0, 1}, {2, 2, 2, 2, 1, 1}, {1, 1, 2, 2, 0, 0},
      {2, 2, 1, 1, 0, 0}, {2, 0, 1, 2, 0, 0}, {0, 2, 2, 1, 0, 0},
  };
  const uint8_t luma = 120;
  const uint8_t uSamples[2][2] = {{60, 200}, {90, 30}}, vSamples[2][2] = {{100, 50}, {220, 140}};
  gfx::RenderTarget* reference = target(4, 2);
  for (const Case& c : cases) {
    // Exactly as large as the planes: reading beyond them shows under the address sanitizer.
    std::vector<uint8_t>& y = buffers.emplace_back(9, luma);
    std::vector<uint8_t>& u = buffers.emplace_back(c.chromaW * c.chromaH);
    std::vector<uint8_t>& v = buffers.emplace_back(c.chromaW * c.chromaH);
    for (uint32_t row = 0; row < c.chromaH; ++row)
      for (uint32_t i = 0; i < c.chromaW; ++i) {
        u[row * c.chromaW + i] = uSamples[row][i];
        v[row * c.chromaW + i] = vSamples[row][i];
      }
    gfx::ConvertJobParams p = {{wrap(rhi::FORMAT_R8_UNORM, 3, 3, y.data(), 3),
                                wrap(rhi::FORMAT_R8_UNORM, c.chromaW, c.chromaH, u.data(), c.chromaW),
                                wrap(rhi::FORMAT_R8_UNORM, c.chromaW, c.chromaH, v.data(), c.chromaW)},
                               {0, 0, -1, -1}, 0, 1};
    gfx::RenderTarget* out = target(3, 3);
    run(convert->createConvertJob(p), out, {0, 0, 3, 3});

    const uint8_t cu = uSamples[c.sampleY][c.sampleX], cv = vSamples[c.sampleY][c.sampleX];
    const uint8_t nv12[12] = {luma, luma, luma, luma, luma, luma, luma, luma, cu, cv, cu, cv};
    run(convert->createConvertJob(params(texture(rhi::FORMAT_NV12, 4, 2, nv12, 4), nullptr, 1)), reference,
        {0, 0, 4, 2});
    Bgr got = pixel(out, c.x, c.y), want = pixel(reference, 0, 0);
    EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
        << c.x << "," << c.y << " of chroma " << c.chromaW << "x" << c.chromaH;
  }
}

TEST_P(ImageProcessingTest, ScalingSamplesLinearlyOrByPoint) {
  // A 2 × 1 picture, black then white, doubled in width.
  const uint8_t luma[4] = {16, 235, 16, 235};
  const uint8_t chroma[2] = {0, 0};  // U = V = 128 in the signed form
  rhi::Texture* y = texture(rhi::FORMAT_R8_UNORM, 2, 2, luma, 2);
  rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, 1, 1, chroma, 2);
  gfx::RenderTarget* out = target(4, 1);
  run(convert->createConvertJob(params(y, uv, 1, 0)), out, {0, 0, 4, 1});
  EXPECT_EQ(pixel(out, 1, 0).g, 0);
  EXPECT_EQ(pixel(out, 2, 0).g, 255);
  run(convert->createConvertJob(params(y, uv, 1, 1)), out, {0, 0, 4, 1});
  EXPECT_EQ(pixel(out, 0, 0).g, 0);
  EXPECT_NEAR(pixel(out, 1, 0).g, 64, 1);  // a quarter of the way across
  EXPECT_NEAR(pixel(out, 2, 0).g, 191, 1);
  EXPECT_EQ(pixel(out, 3, 0).g, 255);
}

TEST_P(ImageProcessingTest, FocusPeekingMarksEdgesAndNotFlatAreas) {
  const uint32_t w = 16, h = 8;
  std::vector<uint8_t> luma(w * h), chroma(w * h / 2, 0);
  for (uint32_t yy = 0; yy < h; ++yy)
    for (uint32_t xx = 0; xx < w; ++xx) luma[yy * w + xx] = xx < 8 ? 60 : 200;
  rhi::Texture* y = texture(rhi::FORMAT_R8_UNORM, w, h, luma.data(), w);
  rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, w / 2, h / 2, chroma.data(), w);
  gfx::RenderTarget* plain = target(w, h);
  gfx::RenderTarget* peeked = target(w, h);
  const float red[3] = {1, 0, 0};
  processing->submitJob(convert->createConvertJob(params(y, uv, 1)), plain, {0, 0, int(w), int(h)}, 0);
  processing->submitJob(convert->createFocusPeekingJob(params(y, uv, 1), red), peeked, {0, 0, int(w), int(h)}, 0);
  processing->processInputs();
  Bgr flat = pixel(plain, 2, 4), flatPeeked = pixel(peeked, 2, 4);
  EXPECT_EQ(flatPeeked.r, flat.r);
  EXPECT_EQ(flatPeeked.g, flat.g);
  Bgr edge = pixel(plain, 7, 4), edgePeeked = pixel(peeked, 7, 4);
  EXPECT_EQ(edgePeeked.r, 255);
  EXPECT_EQ(edgePeeked.g, edge.g);  // green and blue keep their value where the colour has none
  EXPECT_GT(edgePeeked.r, edge.r + 100);
}

TEST_P(ImageProcessingTest, SourceRectangleAndTargetKinds) {
  const uint8_t luma[8] = {16, 16, 235, 235, 16, 16, 235, 235};
  const uint8_t chroma[4] = {0, 0, 0, 0};
  rhi::Texture* y = texture(rhi::FORMAT_R8_UNORM, 4, 2, luma, 4);
  rhi::Texture* uv = texture(rhi::FORMAT_R8G8_SNORM, 2, 1, chroma, 4);
  gfx::ConvertJobParams p = params(y, uv, 1);
  p.sourceRect = {2, 0, 4, 2};  // the white half only
  gfx::RenderTarget* cleared = target(4, 2, 0);
  gfx::RenderTarget* kept = target(4, 2, 1);
  EXPECT_FALSE(processing->hasResult(cleared));
  processing->submitJob(convert->createConvertJob(p), cleared, {0, 0, 2, 2}, 0);
  processing->submitJob(convert->createConvertJob(p), kept, {0, 0, 2, 2}, 0);
  processing->processInputs();
  EXPECT_TRUE(processing->hasResult(cleared));
  EXPECT_EQ(pixel(cleared, 0, 0).g, 255);
  EXPECT_EQ(pixel(cleared, 3, 1).r, 255);  // outside the job: the clear colour, opaque red
  EXPECT_EQ(pixel(cleared, 3, 1).g, 0);
  EXPECT_EQ(pixel(kept, 3, 1).r, 0);       // kept as it was
  p.sourceRect = {0, 0, -1, -1};
  run(convert->createConvertJob(p), kept, {0, 0, 4, 2});
  EXPECT_EQ(pixel(kept, 0, 0).g, 0);
  EXPECT_EQ(pixel(kept, 3, 0).g, 255);
}

INSTANTIATE_TEST_SUITE_P(WorkersAndVectors, ImageProcessingTest,
                         ::testing::Values(std::make_pair(0u, 0u), std::make_pair(3u, 0u), std::make_pair(0u, 256u),
                                           std::make_pair(0u, 128u), std::make_pair(0u, 64u)));

// Counts what the job system asks of it.
class CountingStage : public gfx::ImageProcessingStage {
 public:
  void begin(rhi::CommandBuffer*) override { ++begins; }
  void process(rhi::CommandBuffer*, gfx::JobHandle handle) override { processed.push_back(handle); }
  void releaseJob(gfx::JobHandle handle) override { released.push_back(handle); }
  void end(rhi::CommandBuffer*) override {}
  void reload() override { ++reloads; }
  int begins = 0;
  int reloads = 0;
  std::vector<gfx::JobHandle> processed, released;
};

class JobSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = rhi::createDevice(utils::defaultHeap(), {});
    processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
    rhi::TextureDesc desc;
    desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
    desc.width = desc.height = 4;
    desc.bindFlags = 3;
    texture = rhi::createTexture(device, desc);
  }
  void TearDown() override {
    gfx::destroyImageProcessing(processing);
    rhi::destroyTexture(texture);
    rhi::destroyDevice(device);
  }
  rhi::Device* device = nullptr;
  gfx::ImageProcessing* processing = nullptr;
  rhi::Texture* texture = nullptr;
};

TEST_F(JobSystemTest, StagesJobsAndTargets) {
  CountingStage stage;
  uint16_t handle = processing->registerStage(&stage);
  ASSERT_NE(handle, 0);
  gfx::RenderTarget* a = processing->acquireRenderTarget(texture, 1);
  gfx::RenderTarget* b = processing->acquireRenderTarget(texture, 1);
  gfx::JobHandle j1 = handle | 1u << 16, j2 = handle | 2u << 16, j3 = handle | 3u << 16;
  processing->submitJob(j1, a, {0, 0, 4, 4}, 0);
  processing->submitJob(j2, b, {0, 0, 4, 4}, 0);
  processing->submitJob(j3, a, {0, 0, 4, 4}, 0);
  processing->submitJob(gfx::NO_JOB, a, {0, 0, 4, 4}, 0);
  processing->releaseRenderTarget(a);  // drops j1 and j3
  processing->processInputs();
  EXPECT_EQ(stage.processed, std::vector<gfx::JobHandle>{j2});
  EXPECT_EQ(stage.released, (std::vector<gfx::JobHandle>{j1, j3}));
  EXPECT_TRUE(processing->hasResult(b));
  processing->processInputs();  // the list was emptied
  EXPECT_EQ(stage.processed.size(), 1u);
  for (uint32_t i = 0; i < gfx::ImageProcessing::MAX_JOBS + 5; ++i) processing->submitJob(j2, b, {0, 0, 4, 4}, 0);
  processing->processInputs();
  EXPECT_EQ(stage.processed.size(), 1u + gfx::ImageProcessing::MAX_JOBS);
  EXPECT_EQ(stage.released.size(), 2u + 5u);  // the dropped submissions go back to their stage
  processing->reloadResources();
  EXPECT_EQ(stage.reloads, 1);
  processing->releaseRenderTarget(b);
  processing->releaseRenderTarget(nullptr);
  processing->unregisterStage(handle);
}

TEST_F(JobSystemTest, SeventeenthStageGetsNoHandle) {
  CountingStage stages[17];
  for (int i = 0; i < 16; ++i) EXPECT_EQ(processing->registerStage(&stages[i]), i + 1);
  EXPECT_EQ(processing->registerStage(&stages[16]), 0);
  processing->unregisterStage(5);
  EXPECT_EQ(processing->registerStage(&stages[16]), 5);
  for (uint16_t h = 1; h <= 16; ++h) processing->unregisterStage(h);
}

TEST_F(JobSystemTest, RenderTargetsRunOutFatally) {
  std::vector<gfx::RenderTarget*> all;
  for (uint32_t i = 0; i < gfx::ImageProcessing::MAX_RENDER_TARGETS; ++i)
    all.push_back(processing->acquireRenderTarget(texture, 0));
  EXPECT_DEATH(processing->acquireRenderTarget(texture, 0), "Out of render targets!");
  for (gfx::RenderTarget* t : all) processing->releaseRenderTarget(t);
}

TEST_F(JobSystemTest, ConvertJobRecordsRunOut) {
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ConvertJobParams p = {{texture, nullptr, nullptr}, {0, 0, -1, -1}, 0, 0};
  std::vector<gfx::JobHandle> jobs;
  for (uint32_t i = 0; i < gfx::ImageProcessingConvert::MAX_CONVERT_JOBS; ++i) jobs.push_back(convert->createConvertJob(p));
  EXPECT_EQ(convert->createConvertJob(p), gfx::NO_JOB);
  processing->releaseJob(jobs[0]);
  EXPECT_NE(convert->createConvertJob(p), gfx::NO_JOB);
  gfx::destroyImageProcessingConvert(convert);
}

// A conversion record goes back once: processed, or dropped with its target or by releaseJob.
TEST_F(JobSystemTest, ConvertJobRecordGoesBackOnce) {
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::RenderTarget* target = processing->acquireRenderTarget(texture, 1);
  gfx::ConvertJobParams p = {{texture, nullptr, nullptr}, {0, 0, -1, -1}, 0, 0};
  const gfx::JobHandle processed = convert->createConvertJob(p);
  processing->submitJob(processed, target, {0, 0, 4, 4}, 0);
  processing->processInputs();
  EXPECT_DEATH(processing->releaseJob(processed), "Conversion job record released twice");
  const gfx::JobHandle dropped = convert->createConvertJob(p);
  processing->submitJob(dropped, target, {0, 0, 4, 4}, 0);
  processing->releaseJob(dropped);
  EXPECT_DEATH(processing->releaseJob(dropped), "Conversion job record released twice");
  processing->submitJob(convert->createFocusPeekingJob(p, nullptr), target, {0, 0, 4, 4}, 0);
  processing->releaseRenderTarget(target);  // drops the queued job and gives its record back
  processing->processInputs();
  // Every record is back once: the whole pool can be taken again, and not one record more.
  for (uint32_t i = 0; i < gfx::ImageProcessingConvert::MAX_CONVERT_JOBS; ++i)
    ASSERT_NE(convert->createConvertJob(p), gfx::NO_JOB) << i;
  EXPECT_EQ(convert->createConvertJob(p), gfx::NO_JOB);
  gfx::destroyImageProcessingConvert(convert);
}

}  // namespace
