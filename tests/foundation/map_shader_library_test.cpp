/*
 * Checks the map shader library in two ways: by which pass a technique selects for a level, and by
 * the pixels its techniques draw. The drawing tests fill a two-slot texture with slotTexture,
 * build two quads that each pick a slot, render them through draw and compare the returned pixels
 * with expectHalves. The device lives for one test, and everything created on it is destroyed
 * before TearDown.
 */
#include "foundation/map/map_shader_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/utils/heap.h"

namespace {

using gfx::ShaderLibrary;

// Level 0 takes the legacy pass, while the higher levels tried here take the plain one. Technique
// names are case-sensitive, as the failed lookup of "tilerender/2D" shows.
TEST(MapShaderLibrary, LegacyPassesForLevelZero) {
  const ShaderLibrary* library = map::mapShaderLibrary();
  struct Case {
    const char* technique;
    uint32_t level;
    const char* pass;
  };
  const Case cases[] = {{"tilerender/2d", 0, "hlsl::2d_legacy"}, {"tilerender/2d", 1, "hlsl::2d"},
                        {"tilerender/2d", 2, "hlsl::2d"},        {"tilerender/3d", 0, "hlsl::3d_legacy"},
                        {"tilerender/3d", 2, "hlsl::3d"}};
  for (const Case& c : cases) {
    const gfx::ShaderLibraryTechnique* t = ShaderLibrary::findTechnique(library, c.technique);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(ShaderLibrary::selectPass(library, t, c.level, 0x1B, 0)->name, c.pass) << c.technique << c.level;
  }
  EXPECT_EQ(ShaderLibrary::findTechnique(library, "tilerender/2D"), nullptr);
}

// Six packed floats, 24 bytes; draw uses this size as the vertex buffer stride, so the layout must
// match what the techniques read.
struct Vertex {
  float x, y, z, u, v, w;
};

// Two tiles side by side, the left from slot 1 (white), the right from slot 0 (red), drawn in grey.
class TileDrawTest : public ::testing::Test {
 protected:
  void SetUp() override { device = rhi::createDevice(utils::defaultHeap(), {}); }
  void TearDown() override { rhi::destroyDevice(device); }

  // Renders the vertices into a new 8 x 4 target and returns its 32 pixels row by row. The slots
  // texture stays with the caller, so one texture can serve several draws. A null viewTransform
  // means that no constant buffer is created or bound; otherwise it must point to 16 floats.
  std::vector<uint32_t> draw(const char* technique, rhi::Texture* slots, const Vertex* vertices, uint32_t count,
                             const float* viewTransform) {
    rhi::TextureDesc td;
    td.format = rhi::FORMAT_R8G8B8A8_UNORM;
    td.width = 8;
    td.height = 4;
    td.bindFlags = 3;
    rhi::Texture* target = rhi::createTexture(device, td);
    rhi::FrameBufferDesc fd;
    fd.colorAttachments[0].texture = target;
    fd.colorAttachments[0].loadAction = rhi::LOAD_CLEAR;
    fd.colorAttachments[0].clearColor[3] = 1;
    fd.colorAttachmentCount = 1;
    rhi::FrameBuffer* fb = rhi::createFrameBuffer(device, fd);
    rhi::BufferDesc bd;
    bd.stride = sizeof(Vertex);
    bd.sizeInBytes = sizeof(Vertex) * count;
    bd.initialData = vertices;
    rhi::Buffer* vb = rhi::createBuffer(device, bd);
    // Reset so that the stride and size of the vertex buffer do not carry over into the constant
    // buffer.
    bd = {};
    bd.type = rhi::BUFFER_CONSTANT;
    bd.sizeInBytes = 64;
    bd.initialData = viewTransform;
    rhi::Buffer* cb = viewTransform ? rhi::createBuffer(device, bd) : nullptr;
    rhi::PipelineState* pipeline = ShaderLibrary::createPipeline(map::mapShaderLibrary(), device, technique, 0);
    rhi::ResourceDescriptor* view = rhi::createResourceDescriptor(device, {0, slots});
    rhi::SamplerDesc sd;
    rhi::Sampler* sampler = rhi::createSampler(device, sd);
    rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device));
    rhi::setPipelineState(cmd, pipeline);
    rhi::setSamplers(cmd, rhi::STAGE_PIXEL, &sampler, 1);
    rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, &view, 1);
    rhi::setVertexBuffer(cmd, vb);
    if (cb) rhi::setConstantBuffers(cmd, rhi::STAGE_VERTEX, 0, &cb, 1, nullptr);
    rhi::setViewport(cmd, {0, 0, 8, 4, 0, 1});
    rhi::beginRenderPass(cmd, fb);
    rhi::draw(cmd, 0, count, 1);
    rhi::endRenderPass(cmd, fb);
    // The pixels are read from the texture's memory right after the pass, with no submit or wait
    // between, so this relies on a device that has finished drawing by then. Rows are copied
    // singly because rowPitch may exceed the 32 bytes of eight pixels.
    const rhi::NativeTexture* n = rhi::getNativeTexture(target);
    std::vector<uint32_t> pixels(32);
    for (uint32_t y = 0; y < 4; ++y) std::memcpy(&pixels[y * 8], n->data + y * n->rowPitch, 32);
    // Only now may the target go, since n->data points into it.
    rhi::destroyResourceDescriptor(view);
    rhi::destroySampler(sampler);
    rhi::destroyPipelineState(pipeline);
    rhi::destroyBuffer(vb);
    rhi::destroyBuffer(cb);
    rhi::destroyFrameBuffer(fb);
    rhi::destroyTexture(target);
    return pixels;
  }

  // Builds the same two 4 x 4 images either as array slices or as depth slices of a volume, so
  // both kinds can be held to the same expected pixels. The caller destroys the texture.
  rhi::Texture* slotTexture(uint32_t type) {
    std::vector<uint32_t> texels(2 * 4 * 4);
    // In little-endian memory this value is the bytes FF 00 00 FF, which is opaque red in
    // R8G8B8A8.
    for (int i = 0; i < 16; ++i) texels[i] = 0xFF0000FFu;       // slot 0: red
    for (int i = 16; i < 32; ++i) texels[i] = 0xFFFFFFFFu;      // slot 1: white
    rhi::TextureDesc desc;
    desc.type = type;
    desc.format = rhi::FORMAT_R8G8B8A8_UNORM;
    desc.width = desc.height = 4;
    desc.arraySize = type == rhi::TEXTURE_2D_ARRAY ? 2 : 1;
    desc.depth = type == rhi::TEXTURE_3D ? 2 : 1;
    rhi::Texture* t = rhi::createTexture(device, desc);
    rhi::CommandBuffer* cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(device));
    rhi::TextureRegion region;
    region.width = region.height = 4;
    for (uint32_t slot = 0; slot < 2; ++slot) {
      // A volume addresses the slot through z, an array through arraySlice; the unused coordinate
      // keeps its default.
      if (type == rhi::TEXTURE_3D) {
        region.z = slot;
      } else {
        region.arraySlice = slot;
      }
      // A row is 4 texels of 4 bytes, 16 bytes, and a slice is 4 such rows, 64 bytes. Each slot
      // starts 16 texels after the previous one.
      rhi::updateTexture(cmd, t, region, texels.data() + slot * 16, 16, 64);
    }
    return t;
  }

  // Writes two triangles, six vertices, so out needs room for six. The texture coordinates run
  // from 0 at (x0, y0) to 1 at (x1, y1), and w, the same on all corners, picks the slot.
  static void quad(Vertex* out, float x0, float x1, float y0, float y1, float w) {
    const Vertex q[6] = {{x0, y0, 0, 0, 0, w}, {x1, y0, 0, 1, 0, w}, {x0, y1, 0, 0, 1, w},
                         {x0, y1, 0, 0, 1, w}, {x1, y0, 0, 1, 0, w}, {x1, y1, 0, 1, 1, w}};
    std::memcpy(out, q, sizeof(q));
  }

  static void expectHalves(const std::vector<uint32_t>& pixels) {
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        // Red gives 0.2126 * 255 = 54.2, stored as 54, so the right half must be exactly
        // 0xFF363636.
        uint32_t grey = x < 4 ? 255 : 54;  // white, and red as luminance 0.2126
        EXPECT_EQ(pixels[y * 8 + x], 0xFF000000u | grey << 16 | grey << 8 | grey) << x << "," << y;
      }
  }

  rhi::Device* device = nullptr;
};

TEST_F(TileDrawTest, ArraySlotsAndVolumeSlotsInGrey) {
  Vertex v[12];
  rhi::Texture* array = slotTexture(rhi::TEXTURE_2D_ARRAY);
  // Positions for the 2D technique run from 0 to 1 across the target, so the edge at 0.5 falls
  // between pixels 3 and 4. For an array w is the slot index itself.
  quad(v, 0, 0.5f, 0, 1, 1);
  quad(v + 6, 0.5f, 1, 0, 1, 0);
  expectHalves(draw("tilerender/2d", array, v, 12, nullptr));
  rhi::Texture* volume = slotTexture(rhi::TEXTURE_3D);
  // Slot 1 of 2 gives 1.5 / 2 = 0.75 and slot 0 gives 0.25. These are the slice centres, where
  // even linear filtering mixes in nothing from the other slice.
  quad(v, 0, 0.5f, 0, 1, 0.75f);  // (slot + 0.5) / depth
  quad(v + 6, 0.5f, 1, 0, 1, 0.25f);
  expectHalves(draw("tilerender/2d", volume, v, 12, nullptr));
  // The view transform places clip-space positions; the identity keeps them.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Clip space runs from -1 to 1 with y pointing up, so y0 is 1 to put the top of the image at the
  // top of the target.
  quad(v, -1, 0, 1, -1, 1);
  quad(v + 6, 0, 1, 1, -1, 0);
  expectHalves(draw("tilerender/3d", array, v, 12, identity));
  rhi::destroyTexture(array);
  rhi::destroyTexture(volume);
}

}  // namespace
