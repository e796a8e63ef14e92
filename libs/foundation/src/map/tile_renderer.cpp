/*
 * Draws the tiles of all enabled views into each view's own frame buffer, sampling one tile
 * texture shared through the provider. Creation builds the GPU objects and subscribes to tile
 * updates; an arriving tile is passed to every view, which swaps it in for its fallback. The
 * per-frame update writes the quads of all views into one vertex buffer and then issues one render
 * pass per view. Views belong to the renderer's heap and must be destroyed before it.
 */
#include "foundation/map/tile_renderer.h"

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/shaderlib/shader_library.h"
#include "foundation/map/map_shader_library.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/heap.h"
#include "map/tile_renderer_view_impl.h"

namespace map {

namespace {

struct Vertex {
  float x, y, z;
  float u, v, w;
};
// The buffer is sized and bound with VERTEX_STRIDE but filled as an array of Vertex, so the two
// must agree: six floats, 24 bytes.
static_assert(sizeof(Vertex) == TileRenderer::VERTEX_STRIDE);

// One view's share of the common vertex buffer, kept because the draws are recorded only after
// every view has written its vertices and the buffer is unmapped.
struct DrawRecord {
  rhi::FrameBuffer* frameBuffer;
  uint32_t width;
  uint32_t height;
  uint32_t firstVertex;
  uint32_t vertexCount;
};

// Each tile is two separate triangles without an index buffer, hence six vertices.
constexpr uint32_t MAX_VERTICES = TileRenderer::MAX_TILES * 6;

}  // namespace

TileRenderer::TileRenderer(utils::IHeap* heap, const TileRendererDesc& desc)
    : heap_(heap), device_(desc.device), provider_(desc.provider), views_(heap) {}

// Also runs for a renderer whose creation failed half way, so some handles may be null and the
// subscription may never have been made.
TileRenderer::~TileRenderer() {
  FATAL_ASSERT_MSG(views_.empty(), "Tile renderer views must be destroyed first");
  provider_->unsubscribeTileUpdates(nullptr, this);
  rhi::destroyPipelineState(pipeline_);
  rhi::destroyResourceDescriptor(slotTexture_);
  rhi::destroySampler(sampler_);
  rhi::destroyBuffer(vertices_);
}

TileRenderer* createTileRenderer(utils::IHeap* heap, const TileRendererDesc& desc) {
  auto* r = utils::heapNew<TileRenderer>(heap, heap, desc);
  if (!r) return nullptr;
  rhi::BufferDesc buffer;
  buffer.type = rhi::BUFFER_VERTEX;
  buffer.usage = rhi::USAGE_DYNAMIC;
  buffer.cpuAccess = 2;
  buffer.stride = TileRenderer::VERTEX_STRIDE;
  buffer.sizeInBytes = uint64_t(MAX_VERTICES) * TileRenderer::VERTEX_STRIDE;
  r->vertices_ = rhi::createBuffer(desc.device, buffer);
  rhi::Texture* slots = desc.provider->getTileTexture();
  rhi::TextureDesc slotDesc = rhi::getTextureDesc(slots);
  // In a 3D texture each slot is one depth layer, addressed at its centre so that linear filtering
  // does not mix in the neighbouring slot. With a depth of 4 the scale is 0.25 and the offset
  // 0.125, so slot 2 is sampled at 0.625.
  if (slotDesc.type == rhi::TEXTURE_3D) {
    r->slotScale_ = 1.0f / float(slotDesc.depth);
    r->slotOffset_ = 0.5f / float(slotDesc.depth);
  }
  rhi::ResourceDescriptorDesc view;
  view.texture = slots;
  r->slotTexture_ = rhi::createResourceDescriptor(desc.device, view);
  rhi::SamplerDesc sampler;
  sampler.addressU = sampler.addressV = sampler.addressW = rhi::ADDRESS_CLAMP;
  sampler.minFilter = sampler.magFilter = rhi::FILTER_LINEAR;
  sampler.maxAnisotropy = 1;
  r->sampler_ = rhi::createSampler(desc.device, sampler);
  r->pipeline_ = gfx::ShaderLibrary::createPipeline(mapShaderLibrary(), desc.device, "tilerender/2d", 0);
  // The subscription comes last in the chain, so it is attempted only when every resource exists.
  if (!r->vertices_ || !r->slotTexture_ || !r->sampler_ || !r->pipeline_ ||
      !desc.provider->subscribeTileUpdates(&TileRenderer::onTile, r)) {
    utils::heapDelete(heap, r);
    return nullptr;
  }
  return r;
}

void destroyTileRenderer(TileRenderer* renderer) {
  if (renderer) utils::heapDelete(renderer->heap_, renderer);
}

TileRendererView* TileRenderer::createView(uint32_t width, uint32_t height) {
  auto* view = utils::heapNew<TileRendererViewImpl>(heap_, heap_, device_, provider_);
  if (!view) return nullptr;
  // If the texture cannot be made here the view is still returned; it has no frame buffer and the
  // update skips it.
  view->resize(width, height);
  if (!views_.push_back(view)) {
    utils::heapDelete(heap_, view);
    return nullptr;
  }
  return view;
}

// A view that is not in this renderer's list is ignored and not deleted.
void TileRenderer::destroyView(TileRendererView* view) {
  for (size_t i = 0; i < views_.size(); ++i) {
    if (views_[i] == view) {
      views_.erase(i);
      utils::heapDelete(heap_, static_cast<TileRendererViewImpl*>(view));
      return;
    }
  }
}

void TileRenderer::onTile(void* ctx, const void* event, const utils::CallbackList::Entry&) {
  auto* self = static_cast<TileRenderer*>(ctx);
  TileSlot* slot = static_cast<const TileUpdateEvent*>(event)->slots;
  for (TileRendererViewImpl* view : self->views_) view->tileArrived(slot);
}

void TileRendererUpdate(TileRenderer* r) {
  sys::ProfileZone zone("map::TileRendererUpdate");
  utils::InlineVector<DrawRecord, 32> records(r->heap_);
  rhi::CommandBuffer* cmd = nullptr;
  Vertex* out = nullptr;
  uint32_t written = 0;
  for (TileRendererViewImpl* view : r->views_) {
    if (!view->enabled() || !view->frameBuffer()) continue;
    // The command buffer is opened and the vertices mapped on the first drawable view, so a frame
    // without one records nothing.
    if (!cmd) {
      cmd = rhi::openCommandBuffer(rhi::getCommandBuffer(r->device_));
      out = static_cast<Vertex*>(rhi::mapBuffer(cmd, r->vertices_, rhi::MAP_READ_WRITE));
    }
    const uint32_t first = written;
    const TileRendererViewImpl::Entry* entries = view->entries();
    for (size_t i = 0; i < view->entryCount(); ++i) {
      // Once the buffer is full, the rest of this view is counted as dropped: stopping at entry 7
      // of 10 adds 3. Later views then drop all their entries but still get a record.
      if (written + 6 > MAX_VERTICES) {
        r->droppedTiles_ += view->entryCount() - i;
        break;
      }
      const TileRendererViewImpl::Entry& e = entries[i];
      static constexpr float FULL[4] = {0, 0, 1, 1};
      const float* uv = FULL;
      uint16_t slotIdx = 0;
      // The tile's own slot wins over the parent's quarter; an entry with neither samples the
      // whole of slot 0.
      if (e.slot) {
        slotIdx = e.slot->slotIdx;
      } else if (e.fallback) {
        slotIdx = e.fallback->slotIdx;
        uv = e.fallbackRect;
      }
      const float w = float(slotIdx) * r->slotScale_ + r->slotOffset_;
      const float* q = e.quad;
      const Vertex corners[6] = {
          {q[0], q[1], 0, uv[0], uv[1], w}, {q[2], q[1], 0, uv[2], uv[1], w}, {q[0], q[3], 0, uv[0], uv[3], w},
          {q[0], q[3], 0, uv[0], uv[3], w}, {q[2], q[1], 0, uv[2], uv[1], w}, {q[2], q[3], 0, uv[2], uv[3], w},
      };
      for (const Vertex& v : corners) out[written++] = v;
    }
    records.push_back({view->frameBuffer(), view->width(), view->height(), first, written - first});
  }
  if (!cmd) return;
  rhi::unmapBuffer(cmd, r->vertices_);
  rhi::setPipelineState(cmd, r->pipeline_);
  rhi::setSamplers(cmd, rhi::STAGE_PIXEL, &r->sampler_, 1);
  rhi::setResourceDescriptors(cmd, rhi::STAGE_PIXEL, &r->slotTexture_, 1);
  rhi::setVertexBuffer(cmd, r->vertices_);
  for (const DrawRecord& record : records) {
    rhi::setViewport(cmd, {0, 0, float(record.width), float(record.height), 0, 1});
    rhi::beginRenderPass(cmd, record.frameBuffer);
    // The pass is begun even without vertices, because its load action is what clears the view's
    // texture.
    if (record.vertexCount) rhi::draw(cmd, record.firstVertex, record.vertexCount, 1);
    rhi::endRenderPass(cmd, record.frameBuffer);
  }
}

}  // namespace map
