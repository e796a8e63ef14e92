/*
 * Tests how a map view picks a zoom level, lays out its tiles, falls back to coarser ones and
 * draws them. A test creates views through the fixture, calls update() with the place of the world
 * in the view, and inspects the resulting entries directly. TileRendererUpdate() then draws the
 * enabled views, and the pixels are read back from the CPU texture. Tests that need tiles to stay
 * unloaded hold a zoom level at the proxy and release it before they end.
 */
#include "build_paths.h"

#include "foundation/map/tile_renderer.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/map/tile_key.h"
#include "map/tile_renderer_view_impl.h"
#include "tile_provider_fixture.h"

namespace {

using map::TileKey;
using map::TileRendererViewImpl;

// Level z cuts the world into 2^z columns. A world of 800 pixels gets level 2 and one of 1600 gets
// level 3, both with tiles of 200 pixels. With a minimum of 300, 800 pixels drop to level 1, since
// level 2 would give only 200. The result stays within 1 and 19: a world of 100 pixels still gets
// 1, and 1e12 gets no more than 4e8 does.
TEST(TileRendererZoom, WorldWidthChoosesTheLevel) {
  struct Case {
    double worldPixels;
    float minTile;
    uint32_t zoom;
  } cases[] = {
      {800, 800 / 11.0f, 2}, {385, 800 / 11.0f, 1}, {384, 800 / 11.0f, 1}, {1600, 800 / 11.0f, 3},
      {4e8, 800 / 11.0f, 19}, {1e12, 800 / 11.0f, 19}, {800, 300.0f, 1}, {100, 800 / 11.0f, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TileRendererViewImpl::chooseZoom(c.worldPixels, c.minTile), c.zoom) << c.worldPixels;
  }
}

class TileRendererTest : public TileProviderFixture {
 protected:
  void SetUp() override {
    TileProviderFixture::SetUp();
    create();
    renderer_ = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
    ASSERT_NE(renderer_, nullptr);
  }
  void TearDown() override {
    // Views go before their renderer, and the renderer before the device and provider that the
    // base class destroys.
    for (map::TileRendererView* v : views_) renderer_->destroyView(v);
    map::destroyTileRenderer(renderer_);
    TileProviderFixture::TearDown();
  }
  // The view is recorded for TearDown(), which destroys it, so a test must not destroy it itself.
  TileRendererViewImpl* view(uint32_t w, uint32_t h) {
    views_.push_back(renderer_->createView(w, h));
    return static_cast<TileRendererViewImpl*>(views_.back());
  }
  // The key alone is not enough, because a wrapped world can show one tile at several places; xmin
  // is the left edge as a fraction of the view width. Returns null when no entry matches both.
  static const TileRendererViewImpl::Entry* find(const TileRendererViewImpl* v, TileKey key, float xmin) {
    for (size_t i = 0; i < v->entryCount(); ++i) {
      const auto& e = v->entries()[i];
      if (e.key == key.value() && std::abs(e.quad[0] - xmin) < 1e-6f) return &e;
    }
    return nullptr;
  }
  // Updates the view each pass until every entry has its tile.
  bool loadAll(TileRendererViewImpl* v, const map::TileViewState& state) {
    return pumpUntil([&] {
      v->update(state, false);
      for (size_t i = 0; i < v->entryCount(); ++i) {
        if (!v->entries()[i].slot) return false;
      }
      // Without this an update that places no tiles would pass as fully loaded.
      return v->entryCount() > 0;
    });
  }
  // The red channel of the render texture, row by row.
  static std::vector<uint8_t> grey(TileRendererViewImpl* v) {
    const rhi::NativeTexture* t = rhi::getNativeTexture(v->renderTexture());
    std::vector<uint8_t> out(size_t(t->width) * t->height);
    for (uint32_t y = 0; y < t->height; ++y) {
      // Rows in the texture are rowPitch bytes apart, which need not equal width * 4, while the
      // output is packed without gaps.
      for (uint32_t x = 0; x < t->width; ++x) out[size_t(y) * t->width + x] = t->data[uint64_t(y) * t->rowPitch + x * 4];
    }
    return out;
  }
  // Compares with the golden picture (rewritten instead when VIRESKA_UPDATE_GOLDEN is set).
  static void expectGolden(const std::vector<uint8_t>& picture, uint32_t w, uint32_t h, const std::string& name) {
    std::string path = std::string(VIRESKA_TEST_DATA_DIR) + "/map/" + name;
    // After writing, the code goes on to read the file back and compare, so an update run also
    // checks the encoded picture.
    if (std::getenv("VIRESKA_UPDATE_GOLDEN")) {
      ASSERT_EQ(lodepng::encode(path, picture, w, h, LCT_GREY, 8), 0u);
    }
    std::vector<uint8_t> golden;
    unsigned gw = 0, gh = 0;
    ASSERT_EQ(lodepng::decode(golden, gw, gh, path, LCT_GREY, 8), 0u) << path;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    size_t differing = 0;
    // Allows a difference of 2 per pixel: 100 against 102 passes, 100 against 103 counts. Counting
    // first gives one failure per picture instead of one per pixel.
    for (size_t i = 0; i < picture.size(); ++i) differing += std::abs(int(picture[i]) - int(golden[i])) > 2;
    EXPECT_EQ(differing, 0u) << name;
  }

  map::TileRenderer* renderer_ = nullptr;
  std::vector<map::TileRendererView*> views_;
};

TEST_F(TileRendererTest, SidesAreAtLeast64AndTheSameSizeKeepsTheTexture) {
  struct Case {
    uint32_t w, h, expectW, expectH;
  } cases[] = {{0, 0, 64, 64}, {10, 300, 64, 300}, {800, 600, 800, 600}};
  for (const Case& c : cases) {
    TileRendererViewImpl* v = view(c.w, c.h);
    EXPECT_EQ(v->width(), c.expectW);
    EXPECT_EQ(v->height(), c.expectH);
    rhi::Texture* before = v->renderTexture();
    ASSERT_NE(before, nullptr);
    // Passes the requested size again, not the raised one: 10 by 300 ends as 64 by 300 both times
    // and must keep its texture.
    v->resize(c.w, c.h);
    EXPECT_EQ(v->renderTexture(), before);
  }
}

TEST_F(TileRendererTest, ColumnsLeftOfTheWorldWrapAndANarrowWorldIsWidened) {
  proxy_.holdZoom(2);
  TileRendererViewImpl* v = view(800, 600);
  // The world a quarter view right of the left edge: column -1 shows tile column 3.
  EXPECT_EQ(v->update({0.25, 0, 1.25, 0}, false), 2);
  // The world is 800 pixels wide, so level 2 tiles are 200 pixels: four columns across 800 and
  // three rows down 600. One tile is 0.25 of the width but 200 / 600 of the height, hence the
  // division by 0.75 below.
  EXPECT_EQ(v->entryCount(), 4u * 3u);
  const auto* wrapped = find(v, TileKey(2, 3, 0), 0.0f);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_FLOAT_EQ(wrapped->quad[2], 0.25f);
  EXPECT_FLOAT_EQ(wrapped->quad[3], 0.25f / 0.75f);
  EXPECT_NE(find(v, TileKey(2, 0, 2), 0.25f), nullptr);
  // Half a view wide around 0.5: made one view wide from 0 to 1.
  v->update({0.25, 0, 0.75, 0}, false);
  EXPECT_NE(find(v, TileKey(2, 0, 0), 0.0f), nullptr);
  EXPECT_NE(find(v, TileKey(2, 3, 0), 0.75f), nullptr);
  EXPECT_EQ(v->entryCount(), 4u * 3u);
  proxy_.releaseHeld();
}

TEST_F(TileRendererTest, ACoarserTileIsShownUntilTheFinerOneArrives) {
  const map::TileViewState world = {0, 0, 1, 0};
  proxy_.holdZoom(2);
  TileRendererViewImpl* mapView = view(800, 600);
  EXPECT_EQ(mapView->update(world, false), 2);
  map::TileRendererUpdate(renderer_);
  for (uint8_t g : grey(mapView)) ASSERT_TRUE(g >= 100 && g <= 104) << "checkerboard while nothing is loaded";

  // A small view loads the four tiles of zoom level 1.
  TileRendererViewImpl* overview = view(385, 300);
  ASSERT_EQ(overview->update(world, false), 1);
  ASSERT_TRUE(loadAll(overview, world));
  overview->setEnabled(false);

  // The first update ran before any coarser tile was loaded. This one finds level 1 in place while
  // level 2 is still held, so each entry gets a fallback and no slot.
  mapView->update(world, false);
  for (size_t i = 0; i < mapView->entryCount(); ++i) {
    const auto& e = mapView->entries()[i];
    TileKey key(e.key);
    ASSERT_EQ(e.slot, nullptr);
    ASSERT_NE(e.fallback, nullptr);
    // A parent covers two by two children, so halving the indices finds it and their lowest bits
    // choose the quarter. Tile column 3, row 1 uses parent column 1, row 0, with the rectangle
    // starting at 0.5 across and ending at 1.0 down.
    EXPECT_EQ(e.fallback->key, TileKey(1, key.tileX() / 2, key.tileY() / 2).value());
    EXPECT_FLOAT_EQ(e.fallbackRect[0], (key.tileX() & 1) ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(e.fallbackRect[3], (key.tileY() & 1) ? 1.0f : 0.5f);
  }
  map::TileRendererUpdate(renderer_);
  expectGolden(grey(mapView), 800, 600, "tiles_parent_quarters_800x600.png");

  proxy_.releaseHeld();
  ASSERT_TRUE(loadAll(mapView, world));
  map::TileRendererUpdate(renderer_);
  expectGolden(grey(mapView), 800, 600, "tiles_loaded_800x600.png");
  EXPECT_EQ(renderer_->droppedTiles(), 0u);
}

TEST_F(TileRendererTest, AWorldShorterThanTheViewRepeatsItsRows) {
  TileRendererViewImpl* v = view(400, 800);
  const map::TileViewState world = {0, 0, 1, 0};
  ASSERT_TRUE(loadAll(v, world));
  // The world is 400 pixels square in a view 800 high. Level 1 tiles are 200 pixels, so two
  // columns and four rows give 8 entries, and rows 2 and 3 repeat tile rows 0 and 1. Repeated
  // updates must neither add nor lose entries.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(v->update(world, false), 1);
    ASSERT_EQ(v->entryCount(), 8u);
    for (uint32_t row = 0; row < 4; ++row) {
      for (uint32_t col = 0; col < 2; ++col) {
        bool found = false;
        for (size_t i = 0; i < v->entryCount(); ++i) {
          const auto& e = v->entries()[i];
          found |= e.key == TileKey(1, col, row % 2).value() && std::abs(e.quad[1] - row * 0.25f) < 1e-6f &&
                   std::abs(e.quad[0] - col * 0.5f) < 1e-6f && e.slot;
        }
        EXPECT_TRUE(found) << "pass " << pass << " row " << row << " column " << col;
      }
    }
  }
}

// A view state that is not finite, or so far out that its tile columns leave the integers, places
// nothing: the update neither loops for ever choosing a zoom nor converts it to an index, and the
// tiles of the last good state stay.
TEST_F(TileRendererTest, AStateOutsideTheNumbersKeepsTheLastTiles) {
  proxy_.holdZoom(2);
  TileRendererViewImpl* v = view(800, 600);
  ASSERT_EQ(v->update({0, 0, 1, 0}, false), 2);
  const size_t entries = v->entryCount();
  const double nan = std::nan(""), inf = HUGE_VAL;
  // The last two states are finite and test the range instead. Doubles near 1e300 are about
  // 1.5e284 apart, so adding 1e290 does move the right edge and the world keeps a positive width.
  const map::TileViewState states[] = {
      {nan, 0, 1, 0}, {0, nan, 1, 0}, {0, 0, nan, 0}, {nan, nan, nan, nan}, {-inf, 0, inf, 0},
      {0, 0, inf, 0},  {0, -inf, 1, 0}, {-1e300, 0, -1e300 + 1e290, 0}, {0, 1e30, 1, 0},
  };
  for (const map::TileViewState& state : states) {
    EXPECT_EQ(v->update(state, false), 2) << state.left << " " << state.top << " " << state.right;
    EXPECT_EQ(v->entryCount(), entries);
  }
  proxy_.releaseHeld();
}

TEST_F(TileRendererTest, ADisabledViewKeepsItsPictureAndItsTiles) {
  TileRendererViewImpl* v = view(800, 600);
  const map::TileViewState world = {0, 0, 1, 0};
  ASSERT_TRUE(loadAll(v, world));
  map::TileRendererUpdate(renderer_);
  std::vector<uint8_t> before = grey(v);
  v->setEnabled(false);
  map::TileSlot* held = v->entries()[0].slot;
  int32_t references = held->refCount;
  map::TileRendererUpdate(renderer_);
  EXPECT_EQ(grey(v), before);
  EXPECT_EQ(held->refCount, references);
  // Rules out that the equal counts above were both zero, which would mean the view held no
  // reference.
  EXPECT_GT(references, 0);
  v->setEnabled(true);
  v->update({0.5, 0, 1.5, 0}, false);  // shifted: the picture changes
  map::TileRendererUpdate(renderer_);
  EXPECT_NE(grey(v), before);
}

TEST_F(TileRendererTest, ViewsBeyondTheVertexBufferAreClampedWithACount) {
  proxy_.holdZoom(1);
  constexpr uint32_t VIEWS = 300;  // four tiles each
  for (uint32_t i = 0; i < VIEWS; ++i) ASSERT_EQ(view(64, 64)->update({0, 0, 1, 0}, false), 1);
  map::TileRendererUpdate(renderer_);
  // 300 views of four tiles ask for 1200, and those above MAX_TILES are counted as dropped,
  // although none has loaded. VIEWS * 4 has to stay above MAX_TILES, or this unsigned subtraction
  // wraps.
  EXPECT_EQ(renderer_->droppedTiles(), VIEWS * 4 - map::TileRenderer::MAX_TILES);
  proxy_.releaseHeld();
}

}  // namespace
