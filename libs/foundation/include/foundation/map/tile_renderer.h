#pragma once

#include <cstdint>

#include "foundation/map/tile_renderer_view.h"
#include "foundation/utils/callback_list.h"
#include "foundation/utils/inline_vector.h"

namespace rhi {
struct Buffer;
struct Device;
struct PipelineState;
struct ResourceDescriptor;
struct Sampler;
}
namespace utils {
class IHeap;
}

namespace map {

class TileDataProvider;
class TileRendererViewImpl;

struct TileRendererDesc {
  rhi::Device* device;
  TileDataProvider* provider;
};

// Draws the tiles of every enabled view from the provider's slot texture into the views' render
// textures, all from one vertex buffer of 1024 tiles per pass. Main thread only.
class TileRenderer {
 public:
  static constexpr uint32_t MAX_TILES = 1024;
  static constexpr uint32_t VERTEX_STRIDE = 24;

  // Made by createTileRenderer, ended by destroyTileRenderer.
  TileRenderer(utils::IHeap* heap, const TileRendererDesc& desc);
  ~TileRenderer();
  TileRenderer(const TileRenderer&) = delete;
  TileRenderer& operator=(const TileRenderer&) = delete;

  TileRendererView* createView(uint32_t width, uint32_t height);
  // Releases the view's tiles and destroys it.
  void destroyView(TileRendererView* view);
  // Tiles of enabled views left out of a pass because the vertex buffer was full.
  uint64_t droppedTiles() const { return droppedTiles_; }

 private:
  friend TileRenderer* createTileRenderer(utils::IHeap* heap, const TileRendererDesc& desc);
  friend void destroyTileRenderer(TileRenderer* renderer);
  friend void TileRendererUpdate(TileRenderer* renderer);
  static void onTile(void* ctx, const void* event, const utils::CallbackList::Entry& entry);

  utils::IHeap* heap_;
  rhi::Device* device_;
  rhi::Buffer* vertices_ = nullptr;
  rhi::PipelineState* pipeline_ = nullptr;
  rhi::Sampler* sampler_ = nullptr;
  rhi::ResourceDescriptor* slotTexture_ = nullptr;
  float slotScale_ = 1;
  float slotOffset_ = 0;
  TileDataProvider* provider_;
  utils::InlineVector<TileRendererViewImpl*, 32> views_;
  uint64_t droppedTiles_ = 0;
};

// Null when the vertex buffer or the pipeline cannot be made.
TileRenderer* createTileRenderer(utils::IHeap* heap, const TileRendererDesc& desc);
// Every view must have been destroyed before.
void destroyTileRenderer(TileRenderer* renderer);
// Draws the enabled views; once per main-loop pass, after the provider's update.
void TileRendererUpdate(TileRenderer* renderer);

}  // namespace map
