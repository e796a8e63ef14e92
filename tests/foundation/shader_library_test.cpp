/*
 * Exercises technique lookup, pass selection and pipeline creation in the shader library.
 * Selection runs on a small hand-built library, while lookup by name runs on the built-in image
 * processing library with a real device. The last test corrupts one pass of the hand-built library
 * to show that a wrong render state size ends the process.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/utils/heap.h"

namespace {

using gfx::ShaderLibrary;

// A two-pass technique in the shape of the tile techniques: a level-1 pass before its legacy pass.
struct TwoPassLibrary {
  gfx::SLRenderState states[1] = {};
  gfx::ShaderLibraryTechnique technique = {"tilerender/2d", 0, 2, 0xFFFFFFFFu};
  gfx::ShaderLibraryPass passes[2] = {
      {"hlsl::2d", 0, 0xFFFFFFFFu, 0, 0, 0, 1, 0, sizeof(gfx::SLRenderState), 0, 0, 0, 0, 0},
      {"hlsl::2d_legacy", 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, sizeof(gfx::SLRenderState), 0, 0, 0, 0, 0},
  };
  // The returned library points into this object's arrays, so the TwoPassLibrary has to outlive
  // it.
  ShaderLibrary library() const {
    return {&technique, 1, passes, 2, nullptr, 0, nullptr, 0, reinterpret_cast<const uint8_t*>(states), sizeof(states)};
  }
};

TEST(ShaderLibrary, PassSelectionByDeviceLevelAndFeatures) {
  TwoPassLibrary data;
  ShaderLibrary library = data.library();
  const gfx::ShaderLibraryTechnique* t = ShaderLibrary::findTechnique(&library, "tilerender/2d");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(ShaderLibrary::selectPass(&library, t, 0, 0x0A, 0)->name, "hlsl::2d_legacy");
  EXPECT_STREQ(ShaderLibrary::selectPass(&library, t, 1, 0x1B, 0)->name, "hlsl::2d");
  // Level 2 still gets the level-1 pass, so a pass's level is a minimum and not an exact match.
  EXPECT_STREQ(ShaderLibrary::selectPass(&library, t, 2, 0x1B, 0)->name, "hlsl::2d");
  data.passes[1].requiredFeatures = 0x4;
  library = data.library();
  // Nothing is left at level 0: the first pass needs level 1, and the legacy pass now needs bit
  // 0x4, which 0x0A (binary 1010) does not contain.
  EXPECT_EQ(ShaderLibrary::selectPass(&library, t, 0, 0x0A, 0), nullptr);
  EXPECT_EQ(ShaderLibrary::selectPass(&library, t, 1, 0x1B, 1), nullptr);
}

TEST(ShaderLibrary, ImageProcessingTechniquesByName) {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  const ShaderLibrary* library = gfx::imageProcessingShaderLibrary();
  struct Case {
    const char* name;
    bool found;
    bool foundWithFlag1;
  };
  // The rows that must fail show that names match exactly: "NV12_to_rgb" differs from a valid name
  // only in case, and "blit_rgb" is just the beginning of "blit_rgba".
  const Case cases[] = {
      {"blit_rgba", true, true},          {"nv12_to_rgb", true, false},    {"yuy2_to_rgb", true, false},
      {"focuspeeking_nv12", true, false}, {"dewarp_vptz", true, false},    {"dewarp_pano180", true, false},
      {"dewarp_pano360", true, false},    {"i420_to_rgb", true, false},    {"focuspeeking_i420", true, false},
      {"focuspeeking_rgb", false, false}, {"NV12_to_rgb", false, false}, {"blit_rgb", false, false},
  };
  for (const Case& c : cases) {
    rhi::PipelineState* plain = ShaderLibrary::createPipeline(library, device, c.name, 0);
    rhi::PipelineState* flagged = ShaderLibrary::createPipeline(library, device, c.name, 1);
    EXPECT_EQ(plain != nullptr, c.found) << c.name;
    EXPECT_EQ(flagged != nullptr, c.foundWithFlag1) << c.name;
    if (plain) {
      EXPECT_EQ(rhi::getVertexAttributeOffset(plain, 1), 16u) << c.name;
    }
    // Rows without a pipeline pass null here, so the loop relies on null being accepted.
    rhi::destroyPipelineState(plain);
    rhi::destroyPipelineState(flagged);
  }
  // Has to run while the device still exists. Zero means that the failed creations left no pool
  // entry behind either.
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_PIPELINE_STATES), 0u);
  rhi::destroyDevice(device);
}

TEST(ShaderLibrary, RenderStateOfTheWrongSizeIsFatal) {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  TwoPassLibrary data;
  data.passes[0].renderStateSizeInBytes = 96;
  ShaderLibrary library = data.library();
  // The death check runs the call in a child process, so the parent carries on and still has to
  // destroy its own device.
  EXPECT_DEATH(ShaderLibrary::createPassPipeline(&library, device, &data.passes[0]),
               "Struct size mismatch - bug in rhisc!");
  rhi::destroyDevice(device);
}

}  // namespace
