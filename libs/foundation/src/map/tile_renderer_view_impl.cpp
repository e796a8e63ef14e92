/*
 * Keeps the set of tiles that covers one viewport and the provider slots they hold. An update
 * picks a zoom level from the size of the world on screen, releases entries that no longer fit,
 * then walks the visible tile range, reusing or acquiring an entry for each position and placing
 * its quad. A missing tile borrows a quarter of its parent until tileArrived fills the slot. Every
 * slot or fallback pointer in an entry is a reference that releaseEntry must give back.
 */
#include "map/tile_renderer_view_impl.h"

#include <algorithm>
#include <cmath>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_key.h"

namespace map {

namespace {

constexpr uint32_t MAX_LEVEL = 20;
constexpr double UPPER_TILE_PIXELS = 384;
// Tile indices are handed on as 32-bit integers.
constexpr double MAX_TILE_INDEX = 2147483647.0;

// Rounds down for negative values too, where a plain conversion would go towards zero: -0.5 gives
// -1, not 0.
int64_t floorDiv(double a) { return int64_t(std::floor(a)); }
int64_t ceilDiv(double a) { return int64_t(std::ceil(a)); }

}  // namespace

TileRendererViewImpl::TileRendererViewImpl(utils::IHeap* heap, rhi::Device* device, TileDataProvider* provider)
    : heap_(heap), device_(device), provider_(provider), entries_(heap) {}

TileRendererViewImpl::~TileRendererViewImpl() {
  // The slots go back to the provider here, so it must outlive the view.
  for (const Entry& e : entries_) releaseEntry(e);
  rhi::destroyFrameBuffer(frameBuffer_);
  rhi::destroyTexture(texture_);
}

void TileRendererViewImpl::releaseEntry(const Entry& entry) {
  if (entry.slot) provider_->releaseTile(entry.slot);
  if (entry.fallback) provider_->releaseTile(entry.fallback);
}

void TileRendererViewImpl::resize(uint32_t width, uint32_t height) {
  uint32_t w = std::max(width, MIN_SIDE), h = std::max(height, MIN_SIDE);
  if (!texture_ || width_ != w || height_ != h) {
    rhi::destroyFrameBuffer(frameBuffer_);
    rhi::destroyTexture(texture_);
    frameBuffer_ = nullptr;
    rhi::TextureDesc desc;
    desc.type = rhi::TEXTURE_2D;
    desc.format = rhi::FORMAT_R8G8B8A8_UNORM;
    desc.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
    desc.width = w;
    desc.height = h;
    texture_ = rhi::createTexture(device_, desc);
    // The size is recorded only on success. After a first failure width_ stays 0, which update
    // tests for, and the null texture makes the next resize try again.
    if (texture_) {
      width_ = w;
      height_ = h;
      rhi::FrameBufferDesc fb;
      fb.colorAttachments[0].texture = texture_;
      fb.colorAttachments[0].loadAction = rhi::LOAD_CLEAR;
      fb.colorAttachments[0].storeAction = rhi::STORE_KEEP;
      fb.colorAttachments[0].clearColor[3] = 1;
      fb.colorAttachmentCount = 1;
      frameBuffer_ = rhi::createFrameBuffer(device_, fb);
    }
  }
  // The longer side sets the smallest tile: an 1100 by 800 view gives 1100 / 11 = 100 pixels.
  minTileSize_ = float(std::max(w, h)) / float(divisor_);
}

// Halves the tile size per level until it is at most 384 pixels or the minimum, and returns the
// last level whose tiles were still above the minimum, within 1 to 19. For 1024 world pixels and a
// minimum of 128 the sizes are 1024, 512 and 256; the search stops at 256 with level 3 and returns
// 2.
uint32_t TileRendererViewImpl::chooseZoom(double worldPixels, float minTileSize) {
  uint32_t level = 0;
  for (uint32_t k = 0;; ++k) {
    double t = worldPixels / double(uint64_t(std::pow(2.0, double(k))));
    if (t > minTileSize) level = k + 1;
    if (t <= UPPER_TILE_PIXELS || t <= minTileSize || level >= MAX_LEVEL) break;
  }
  return std::max(level, 2u) - 1;
}

uint16_t TileRendererViewImpl::update(const TileViewState& state, bool cacheOnly) {
  TileViewState next = state;
  // The world is never shown narrower than the viewport; it is widened about its centre, so 0.2 to
  // 0.6 becomes -0.1 to 0.9.
  if (next.right - next.left < 1.0) {
    double centre = (next.left + next.right) * 0.5;
    next.left = centre - 0.5;
    next.right = centre + 0.5;
  }
  // A view whose render texture was never made has no size to place tiles in.
  if (width_ == 0) {
    state_ = next;
    return 1;
  }
  const double left = next.left, top = next.top, worldWidth = next.right - next.left;
  // A state that is not finite has no zoom (the search would never end) and no tile range; one
  // whose range leaves the 32-bit indices has none either. The last good tiles stay.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(worldWidth)) return zoom_;
  const uint32_t zoom = chooseZoom(double(width_) * worldWidth, minTileSize_);
  const int64_t n = int64_t(1) << zoom;
  const double s = worldWidth / double(n);
  const double aspect = double(height_) / double(width_);
  // Viewport edges in tile units; s is a tile's side in viewport widths, so the bottom edge lies
  // at aspect, not 1. A square 512-pixel view with left -0.5 and right 1.5 gets zoom 2 and s =
  // 0.5, so its columns run from 1 up to but not including 3.
  const double range[4] = {(0 - left) / s, (1 - left) / s, (0 - top) / s, (aspect - top) / s};
  for (double edge : range) {
    if (!(std::fabs(edge) < MAX_TILE_INDEX)) return zoom_;
  }
  state_ = next;
  zoom_ = uint16_t(zoom);
  const int64_t xBegin = floorDiv(range[0]), xEnd = ceilDiv(range[1]);
  const int64_t yBegin = floorDiv(range[2]), yEnd = ceilDiv(range[3]);

  for (size_t i = 0; i < entries_.size();) {
    Entry& e = entries_[i];
    TileKey key(e.key);
    int64_t x = key.tileX(), y = key.tileY();
    // Entries still waiting for their own tile are dropped as well and acquired afresh below. A
    // passCount of 2 or more marks an entry whose key was needed again further on, so of several
    // copies only the last survives.
    if (key.zoomLevel() == zoom && x >= xBegin && x < xEnd && y >= yBegin && y < yEnd && e.passCount < 2 && e.slot) {
      e.passCount = 0;
      ++i;
    } else {
      releaseEntry(e);
      entries_.eraseUnordered(i);
    }
  }
  provider_->cancelRequestsOutside(this, zoom, int32_t(xBegin), int32_t(yBegin), int32_t(xEnd), int32_t(yEnd));

  const int64_t xMid = (xBegin + xEnd) / 2, yMid = (yBegin + yEnd) / 2;
  for (int64_t y = yBegin; y < yEnd; ++y) {
    for (int64_t x = xBegin; x < xEnd; ++x) {
      // The second modulo brings negative positions into range: with n = 4, x = -1 gives -1, then
      // 3. Tiles thus repeat beyond the world's edges.
      const auto tx = uint32_t(((x % n) + n) % n), ty = uint32_t(((y % n) + n) % n);
      const TileKey key(zoom, tx, ty);
      Entry* taken = nullptr;
      for (Entry& e : entries_) {
        if (e.key != key.value()) continue;
        // Zero means not yet placed in this update. An entry already placed cannot serve a second
        // position, since it has only one quad.
        if (e.passCount == 0) {
          taken = &e;
          break;
        }
        ++e.passCount;
      }
      if (!taken) {
        Entry fresh = {key.value(), nullptr, nullptr, {0, 0, 1, 1}, {}, 0};
        const int64_t dx = x - xMid, dy = y - yMid;
        // The priority is the negated squared distance from the middle of the range: 0 at the
        // centre, -5 for a tile two across and one down.
        fresh.slot = provider_->acquireTile(this, key, int32_t(-(dx * dx + dy * dy)), false, cacheOnly);
        if (!fresh.slot && zoom > 1) {
          fresh.fallback = provider_->acquireTile(this, TileKey(zoom - 1, tx / 2, ty / 2), 0, true, false);
          if (fresh.fallback) {
            // The parity of the indices picks the quarter: tile 5, 2 has parent 2, 1 and uses u
            // from 0.5 to 1 and v from 0 to 0.5.
            const float u = (tx & 1) ? 0.5f : 0.0f, v = (ty & 1) ? 0.5f : 0.0f;
            fresh.fallbackRect[0] = u;
            fresh.fallbackRect[1] = v;
            fresh.fallbackRect[2] = u + 0.5f;
            fresh.fallbackRect[3] = v + 0.5f;
          }
        }
        if (!entries_.push_back(fresh)) {
          releaseEntry(fresh);
          continue;
        }
        taken = &entries_.back();
      }
      ++taken->passCount;
      // Placement uses the unwrapped x and y, so each repeat of a tile lands in its own position.
      // Dividing by aspect turns y into viewport heights.
      const double xmin = double(x) * s + left, ymin = (double(y) * s + top) / aspect;
      taken->quad[0] = float(xmin);
      taken->quad[1] = float(ymin);
      taken->quad[2] = float(xmin + s);
      taken->quad[3] = float(ymin + s / aspect);
    }
  }
  provider_->processPendingRequests();
  return uint16_t(zoom);
}

void TileRendererViewImpl::tileArrived(TileSlot* slot) {
  for (Entry& e : entries_) {
    // The fallback is kept and its reference held until the entry is released; drawing prefers the
    // slot.
    if (e.key == slot->key && !e.slot) {
      e.slot = slot;
      ++slot->refCount;
    }
  }
}

}  // namespace map
