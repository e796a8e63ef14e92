#pragma once

#include <cstdint>
#include <memory>

class UIView;

// Tiles of a scroll grid view: their ids, order and views. Implemented by the application; not
// owned by the view. Main thread only.
class ScrollGridViewDataSource {
 public:
  static constexpr uint64_t kNoTile = ~uint64_t{0};

  virtual ~ScrollGridViewDataSource() = default;
  virtual uint32_t numberOfTiles() = 0;
  virtual int32_t tileIdAtIndex(uint32_t index) = 0;
  // kNoTile when the tile no longer exists.
  virtual uint64_t indexOfTileId(int32_t tileId) = 0;
  virtual void configureTile(UIView* tileView, int32_t tileId) = 0;
  virtual void tileWillBeRecycled(UIView* tileView, int32_t tileId) = 0;
  virtual void createTileView(std::shared_ptr<UIView>& out) = 0;
  // ~0 for no limit.
  virtual uint32_t maximumRows() { return ~uint32_t{0}; }
  // 0 cells as high as the view over the rows, 1 cells that fill the height and keep the tile's
  // aspect, 2 cells of the tile size.
  virtual uint32_t layoutMode() { return 0; }
};
