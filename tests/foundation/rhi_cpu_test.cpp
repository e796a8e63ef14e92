#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/utils/heap.h"

namespace {

class RhiTest : public ::testing::Test {
 protected:
  void SetUp() override { device = rhi::createDevice(utils::defaultHeap(), {}); }
  void TearDown() override { rhi::destroyDevice(device); }

  rhi::Texture* texture2d(uint32_t format, uint32_t w, uint32_t h, uint32_t bind = rhi::BIND_SHADER_RESOURCE) {
    rhi::TextureDesc desc;
    desc.format = format;
    desc.width = w;
    desc.height = h;
    desc.bindFlags = bind;
    return rhi::createTexture(device, desc);
  }

  rhi::Device* device = nullptr;
};

TEST_F(RhiTest, FormatTable) {
  struct Case {
    uint32_t format;
    const char* name;
    uint32_t bytes;
  };
  const Case cases[] = {
      {0, "UNKNOWN", 0},           {1, "R8_UNORM", 1},          {6, "R8G8_SNORM", 2},
      {9, "R8G8B8A8_UNORM", 4},    {13, "B8G8R8A8_UNORM", 4},   {18, "R16_FLOAT", 2},
      {23, "R16G16_FLOAT", 4},     {28, "R16G16B16A16_FLOAT", 8}, {31, "R32_FLOAT", 4},
      {34, "R32G32_FLOAT", 8},     {35, "R32G32B32_FLOAT", 12}, {38, "R32G32B32A32_FLOAT", 16},
      {39, "D16_UNORM", 2},        {40, "D24_UNORM_S8_UINT", 4}, {42, "D32_FLOAT_S8X24_UINT", 8},
      {43, "NV12", 0},             {44, "YUY2", 0},
  };
  EXPECT_EQ(rhi::FORMAT_COUNT, 45u);
  for (const Case& c : cases) {
    EXPECT_STREQ(rhi::formatInfo(c.format).name, c.name) << c.format;
    EXPECT_EQ(rhi::formatInfo(c.format).bytesPerPixel, c.bytes) << c.format;
  }
  EXPECT_DEATH(rhi::formatInfo(45), "Mapping to RHI format not possible!");
}

TEST_F(RhiTest, DeviceInfoIsTheMostCapableClass) {
  rhi::DeviceInfo info = rhi::getDeviceInfo(device);
  EXPECT_EQ(info.flag1, 1);
  EXPECT_EQ(info.featureMask, 0x1Bu);
  EXPECT_EQ(info.deviceLevel, 2u);
  EXPECT_EQ(info.maxTexture2D, 16384u);
  EXPECT_EQ(info.maxTexture3D, 2048u);
  EXPECT_EQ(info.maxTextureCube, 16384u);
}

TEST_F(RhiTest, TextureShapes) {
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_R8G8B8A8_UNORM;
  desc.width = 1024;
  desc.height = 16;
  desc.mipLevels = 1;
  rhi::Texture* one = rhi::createTexture(device, desc);
  EXPECT_EQ(rhi::getTextureMipCount(one), 1u);
  desc.mipLevels = 0;
  rhi::Texture* chain = rhi::createTexture(device, desc);
  EXPECT_EQ(rhi::getTextureMipCount(chain), 9u);
  desc.mipLevels = 1;
  desc.type = rhi::TEXTURE_CUBE;
  rhi::Texture* cube = rhi::createTexture(device, desc);
  EXPECT_EQ(rhi::getNativeTexture(cube), nullptr);
  desc.type = rhi::TEXTURE_2D_ARRAY;
  desc.arraySize = 3;
  rhi::Texture* array = rhi::createTexture(device, desc);
  ASSERT_NE(rhi::getNativeTexture(array), nullptr);
  EXPECT_EQ(rhi::getNativeTexture(array)->arraySize, 3u);
  desc.type = rhi::TEXTURE_1D;
  rhi::Texture* line = rhi::createTexture(device, desc);
  desc.type = rhi::TEXTURE_3D;
  desc.depth = 4;
  rhi::Texture* volume = rhi::createTexture(device, desc);
  EXPECT_EQ(rhi::getNativeTexture(line), nullptr);
  EXPECT_EQ(rhi::getNativeTexture(volume), nullptr);
  EXPECT_EQ(rhi::getNativeTexture(nullptr), nullptr);
  EXPECT_EQ(rhi::getTextureDesc(volume).depth, 4u);
  for (rhi::Texture* t : {one, chain, cube, array, line, volume}) rhi::destroyTexture(t);
  rhi::destroyTexture(nullptr);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
  desc.type = 6;
  EXPECT_DEATH(rhi::createTexture(device, desc), "Unsupported texture type");
}

TEST_F(RhiTest, InitialDataAndNv12Layout) {
  uint8_t pixels[4 * 2 + 4 * 1];  // 4 × 2 luma, then one row of interleaved chroma
  for (uint32_t i = 0; i < sizeof(pixels); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_NV12;
  desc.width = 4;
  desc.height = 2;
  desc.initialData = pixels;
  desc.rowPitch = 4;
  rhi::Texture* t = rhi::createTexture(device, desc);
  const rhi::NativeTexture* n = rhi::getNativeTexture(t);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->format, rhi::FORMAT_NV12);
  EXPECT_EQ(n->rowPitch % 64, 0u);
  EXPECT_EQ(std::memcmp(n->data, pixels, 4), 0);
  EXPECT_EQ(std::memcmp(n->data + n->rowPitch, pixels + 4, 4), 0);
  EXPECT_EQ(std::memcmp(n->data + 2 * n->rowPitch, pixels + 8, 4), 0);  // chroma after the luma rows
  rhi::destroyTexture(t);
}

TEST_F(RhiTest, WrappedDecoderTextures) {
  std::vector<uint8_t> memory(64 * 24);
  rhi::NativeTexture picture;
  picture.data = memory.data();
  picture.rowPitch = 64;
  picture.format = rhi::FORMAT_NV12;
  picture.width = 64;
  picture.height = 16;
  rhi::Texture* wrapped = rhi::createTextureFromD3D(device, &picture);
  EXPECT_EQ(rhi::getTextureDesc(wrapped).format, 43u);
  EXPECT_EQ(rhi::getTextureDesc(wrapped).type, rhi::TEXTURE_2D);
  EXPECT_EQ(rhi::getNativeTexture(wrapped)->data, memory.data());
  picture.format = rhi::FORMAT_R8_UNORM;
  picture.arraySize = 2;
  rhi::Texture* array = rhi::createTextureFromD3D(device, &picture);
  EXPECT_EQ(rhi::getTextureDesc(array).type, rhi::TEXTURE_2D_ARRAY);
  rhi::destroyTexture(wrapped);
  rhi::destroyTexture(array);
  picture.format = 45;
  EXPECT_DEATH(rhi::createTextureFromD3D(device, &picture), "Mapping to RHI format not possible!");
  EXPECT_DEATH(rhi::createTextureFromD3D(device, nullptr), "texId");
}

TEST_F(RhiTest, TexturePoolExhaustionIsFatalAndDestroyingMakesRoom) {
  std::vector<rhi::Texture*> textures;
  for (uint32_t i = 0; i < rhi::MAX_TEXTURES; ++i) textures.push_back(texture2d(rhi::FORMAT_R8_UNORM, 1, 1));
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), rhi::MAX_TEXTURES);
  EXPECT_DEATH(texture2d(rhi::FORMAT_R8_UNORM, 1, 1), "Freelist is out of memory");
  rhi::destroyTexture(textures.back());
  textures.back() = texture2d(rhi::FORMAT_R8_UNORM, 1, 1);
  EXPECT_NE(textures.back(), nullptr);
  for (rhi::Texture* t : textures) rhi::destroyTexture(t);
}

TEST_F(RhiTest, FrameBufferPoolExhaustionIsFatal) {
  rhi::Texture* target = texture2d(rhi::FORMAT_B8G8R8A8_UNORM, 4, 4, 3);
  rhi::FrameBufferDesc desc;
  desc.colorAttachments[0].texture = target;
  desc.colorAttachmentCount = 1;
  std::vector<rhi::FrameBuffer*> frameBuffers;
  for (uint32_t i = 0; i < rhi::MAX_FRAME_BUFFERS; ++i) frameBuffers.push_back(rhi::createFrameBuffer(device, desc));
  EXPECT_DEATH(rhi::createFrameBuffer(device, desc), "Freelist is out of memory");
  for (rhi::FrameBuffer* f : frameBuffers) rhi::destroyFrameBuffer(f);
  rhi::destroyTexture(target);
}

TEST_F(RhiTest, AppendedVertexAttributesFollowThePreviousOne) {
  const rhi::VertexAttribute attributes[] = {
      {"POSITION", 0, rhi::FORMAT_R32G32B32A32_FLOAT, 0, rhi::APPEND_ALIGNED_OFFSET},
      {"TEXCOORD", 0, rhi::FORMAT_R32G32_FLOAT, 0, rhi::APPEND_ALIGNED_OFFSET},
      {"COLOR", 0, rhi::FORMAT_R8G8B8A8_UNORM, 0, 40},
      {"NORMAL", 0, rhi::FORMAT_R32G32B32_FLOAT, 0, rhi::APPEND_ALIGNED_OFFSET},
  };
  rhi::PipelineStateDesc desc;
  desc.attributes = attributes;
  desc.attributeCount = 4;
  rhi::PipelineState* state = rhi::createPipelineState(device, desc);
  EXPECT_EQ(rhi::getVertexAttributeOffset(state, 0), 0u);
  EXPECT_EQ(rhi::getVertexAttributeOffset(state, 1), 16u);
  EXPECT_EQ(rhi::getVertexAttributeOffset(state, 2), 40u);
  EXPECT_EQ(rhi::getVertexAttributeOffset(state, 3), 44u);
  rhi::destroyPipelineState(state);
}

TEST_F(RhiTest, BuffersAndRecordingLimits) {
  uint8_t initial[16];
  for (int i = 0; i < 16; ++i) initial[i] = static_cast<uint8_t>(i);
  rhi::BufferDesc desc;
  desc.type = rhi::BUFFER_INDEX;
  desc.stride = 3;
  desc.sizeInBytes = 16;
  desc.initialData = initial;
  rhi::Buffer* buffer = rhi::createBuffer(device, desc);
  rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device));
  auto* memory = static_cast<uint8_t*>(rhi::mapBuffer(cmd, buffer, rhi::MAP_READ));
  EXPECT_EQ(memory[15], 15);
  const uint8_t range[2] = {0xAA, 0xBB};
  rhi::updateBuffer(cmd, buffer, range, 2, 4);
  EXPECT_EQ(memory[3], 3);
  EXPECT_EQ(memory[4], 0xAA);
  EXPECT_EQ(memory[5], 0xBB);
  EXPECT_EQ(memory[6], 6);
  uint8_t whole[16] = {};
  rhi::updateBuffer(cmd, buffer, whole, 16, 0);
  EXPECT_EQ(memory[4], 0);
  rhi::unmapBuffer(cmd, buffer);
  rhi::setIndexBuffer(cmd, nullptr);
  EXPECT_DEATH(rhi::setIndexBuffer(cmd, buffer), "Invalid stride only 2 or 4 byte indices are supported!");
  rhi::Buffer* many[16] = {};
  EXPECT_DEATH(rhi::setConstantBuffers(cmd, rhi::STAGE_PIXEL, 0, many, 16, nullptr), "numBuffers < MAX_NUM_BUFFERS");
  rhi::ResourceDescriptor* views[16] = {};
  EXPECT_DEATH(rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, views, 16),
               "numTextureDescriptors < MAX_NUM_TEXTURE_DESCRS");
  rhi::Sampler* samplers[16] = {};
  EXPECT_DEATH(rhi::setSamplers(cmd, rhi::STAGE_PIXEL, samplers, 16), "numSamplers < MAX_NUM_SAMPLERS");
  desc.sizeInBytes = 0;
  EXPECT_DEATH(rhi::createBuffer(device, desc), "bufferDesc.sizeInBytes > 0");
  rhi::destroyBuffer(buffer);
}

// Draws an opaque source over a cleared target through the library's blit technique.
TEST_F(RhiTest, ClearDrawAndScissor) {
  rhi::Texture* target = texture2d(rhi::FORMAT_B8G8R8A8_UNORM, 8, 4, 3);
  uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  rhi::TextureDesc sd;
  sd.format = rhi::FORMAT_B8G8R8A8_UNORM;
  sd.width = 2;
  sd.height = 2;
  sd.initialData = white;
  sd.rowPitch = 8;
  rhi::Texture* source = rhi::createTexture(device, sd);
  rhi::PipelineState* blit = gfx::ShaderLibrary::createPipeline(gfx::imageProcessingShaderLibrary(), device, "blit_rgba", 0);
  ASSERT_NE(blit, nullptr);
  rhi::FrameBufferDesc fd;
  fd.colorAttachments[0].texture = target;
  fd.colorAttachments[0].loadAction = rhi::LOAD_CLEAR;
  fd.colorAttachments[0].clearColor[2] = 1;  // blue
  fd.colorAttachments[0].clearColor[3] = 1;
  fd.colorAttachmentCount = 1;
  rhi::FrameBuffer* fb = rhi::createFrameBuffer(device, fd);
  rhi::ResourceDescriptor* view = rhi::createResourceDescriptor(device, {0, source});
  rhi::SamplerDesc samplerDesc;
  rhi::Sampler* sampler = rhi::createSampler(device, samplerDesc);
  rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device));
  const rhi::NativeTexture* t = rhi::getNativeTexture(target);
  auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, t->data + y * t->rowPitch + x * 4, 4);
    return v;
  };
  struct Case {
    int32_t sx, sy, sw, sh;  // scissor
    uint32_t inside, outside;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},      // width 0: no scissor, the viewport is all
      {0, 0, 2, 4, 0xFFFFFFFFu, 0xFF0000FFu},      // the left two columns only
  };
  for (const Case& c : cases) {
    rhi::beginRenderPass(cmd, fb);
    rhi::setPipelineState(cmd, blit);
    rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, &view, 1);
    rhi::setSamplers(cmd, rhi::STAGE_PIXEL, &sampler, 1);
    rhi::setViewport(cmd, {0, 0, 8, 4, 0, 1});
    rhi::setScissor(cmd, c.sx, c.sy, c.sw, c.sh);
    rhi::draw(cmd, 0, 6, 1);
    rhi::endRenderPass(cmd, fb);
    EXPECT_EQ(pixel(0, 0), c.inside);
    EXPECT_EQ(pixel(7, 3), c.outside);
  }
  // A pass without a draw still clears.
  rhi::beginRenderPass(cmd, fb);
  rhi::endRenderPass(cmd, fb);
  EXPECT_EQ(pixel(0, 0), 0xFF0000FFu);
  rhi::setScissor(cmd, 0, 0, 0, 0);
  rhi::generateMips(cmd, target);
  rhi::destroyResourceDescriptor(view);
  rhi::destroySampler(sampler);
  rhi::destroyFrameBuffer(fb);
  rhi::destroyPipelineState(blit);
  rhi::destroyTexture(source);
  rhi::destroyTexture(target);
}

TEST_F(RhiTest, MipChainAndTextureUpdates) {
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_R8_UNORM;
  desc.width = 8;
  desc.height = 8;
  desc.mipLevels = 0;  // 8 → 4 → 2: two levels
  rhi::Texture* t = rhi::createTexture(device, desc);
  ASSERT_EQ(rhi::getTextureMipCount(t), 2u);
  std::vector<uint8_t> texels(64);
  for (int i = 0; i < 64; ++i) texels[i] = (i % 8) < 4 ? 100 : 200;
  rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device));
  rhi::TextureRegion region;
  region.width = 8;
  region.height = 8;
  rhi::updateTexture(cmd, t, region, texels.data(), 8, 64);
  rhi::generateMips(cmd, t);
  const rhi::NativeTexture* n = rhi::getNativeTexture(t);
  EXPECT_EQ(n->data[7], 200);
  const uint8_t* level1 = n->data + n->rowPitch * 8;
  EXPECT_EQ(level1[0], 100);
  EXPECT_EQ(level1[3], 200);
  rhi::destroyTexture(t);
}

TEST_F(RhiTest, CairoSurfaceSharesTheTextureBytes) {
  rhi::Texture* bgra = texture2d(rhi::FORMAT_B8G8R8A8_UNORM, 16, 8, 3);
  cairo_surface_t* surface = rhi::createD2DBitmapFromTexture(nullptr, bgra);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_data(surface), rhi::getNativeTexture(bgra)->data);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 16);
  EXPECT_EQ(cairo_image_surface_get_stride(surface), int(rhi::getNativeTexture(bgra)->rowPitch));
  cairo_surface_destroy(surface);
  rhi::Texture* luma = texture2d(rhi::FORMAT_R8_UNORM, 16, 8);
  EXPECT_EQ(rhi::createD2DBitmapFromTexture(nullptr, luma), nullptr);
  rhi::destroyTexture(luma);
  rhi::destroyTexture(bgra);
}

// Decoder threads make and drop textures while the main thread does the same.
TEST_F(RhiTest, CreateAndDestroyFromManyThreads) {
  auto churn = [this] {
    for (int i = 0; i < 500; ++i) {
      rhi::Texture* t = texture2d(rhi::FORMAT_R8_UNORM, 32, 32);
      rhi::ResourceDescriptor* d = rhi::createResourceDescriptor(device, {0, t});
      rhi::destroyResourceDescriptor(d);
      rhi::destroyTexture(t);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(churn);
  churn();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_RESOURCE_DESCRIPTORS), 0u);
}

// Decode threads of many streams wrap and drop their pictures' planes at once, with the pool at
// its limit: every slot is out at the peak, so a slot lost by the free list makes a take fatal,
// and one handed out twice shows another thread's plane in a record. Afterwards the pool hands
// out all its records once more, and not one more.
TEST_F(RhiTest, TexturesFromManyThreadsAtTheLimitAreNeitherLostNorSharedAndExhaustionStaysFatal) {
  constexpr uint32_t THREADS = 8, HELD = 24, ROUNDS = 400;
  std::vector<rhi::Texture*> resident;
  for (uint32_t i = 0; i < rhi::MAX_TEXTURES - THREADS * HELD; ++i) resident.push_back(texture2d(rhi::FORMAT_R8_UNORM, 1, 1));
  std::vector<uint8_t> planes(THREADS * HELD);
  std::atomic<uint32_t> mismatches{0};
  auto stream = [&](uint32_t thread) {
    rhi::Texture* held[HELD] = {};
    for (uint32_t round = 0; round < ROUNDS; ++round) {
      // Each thread holds from one to all of its records and checks them before it lets go.
      const uint32_t count = 1 + (round * 7 + thread) % HELD;
      for (uint32_t i = 0; i < count; ++i) {
        rhi::NativeTexture plane;
        plane.data = &planes[thread * HELD + i];
        plane.rowPitch = 1;
        plane.format = rhi::FORMAT_R8_UNORM;
        plane.width = thread + 1;
        plane.height = round + 1;
        held[i] = rhi::createTextureFromD3D(device, &plane);
      }
      for (uint32_t i = 0; i < count; ++i) {
        const rhi::NativeTexture* n = rhi::getNativeTexture(held[i]);
        if (n->data != &planes[thread * HELD + i] || n->width != thread + 1 || n->height != round + 1) ++mismatches;
        rhi::destroyTexture(held[i]);
      }
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t < THREADS; ++t) threads.emplace_back(stream, t);
  stream(0);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), rhi::MAX_TEXTURES - THREADS * HELD);
  for (uint32_t i = 0; i < THREADS * HELD; ++i) resident.push_back(texture2d(rhi::FORMAT_R8_UNORM, 1, 1));
  std::sort(resident.begin(), resident.end());
  EXPECT_EQ(std::adjacent_find(resident.begin(), resident.end()), resident.end());
  EXPECT_DEATH(texture2d(rhi::FORMAT_R8_UNORM, 1, 1), "Freelist is out of memory");
  for (rhi::Texture* t : resident) rhi::destroyTexture(t);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
}

}  // namespace
