#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/scroll_grid_view_data_source.h"
#include "ui/scrollview.h"

// A horizontally scrolling grid of equal tiles from a data source: only the visible columns
// have tile views, taken from a pool and given back when they scroll out; odd rows can be shifted
// sideways (a honeycomb), and layout changes and removals animate. Main thread only; made with
// std::make_shared.
class ScrollGridView : public UIScrollView {
 public:
  static constexpr float kAnimationSeconds = 0.44f;

  ScrollGridView(UIPoint origin, UISize size);
  ~ScrollGridView() override;

  void onViewportResized(const UISize& contentSize) override;
  void onContentOffsetChanged(const UIPoint& delta, const UIPoint& velocity) override;

  void setDataSource(ScrollGridViewDataSource* dataSource) { dataSource_ = dataSource; }
  void setTileSize(const UISize* size);
  void setTileSpacing(UISize spacing);
  // The horizontal shift of every odd row.
  void setLayoutParameter(float rowOffset);
  void setCentered(bool centered);
  void reloadData(bool animated);
  void reloadTile(int32_t tileId);
  UIView* getTileView(int32_t tileId) const;
  void recycleTiles();
  void beginReorder();
  // Style 0 at once, 1 fading, 2 fading while it slides up out of the view.
  void removeTile(int32_t tileId, uint32_t style);
  void layoutTiles(bool animated);

  uint32_t getColumnCount() const { return columns_; }
  uint32_t getRowCount() const { return rows_; }
  const UISize& getCellSize() const { return cellSize_; }
  const UIPoint& getGridOffset() const { return gridOffset_; }
  size_t getAttachedCount() const { return attached_.size(); }
  size_t getPoolSize() const { return pool_.size(); }

 private:
  struct Tile {
    UIView* view;
    int32_t id;
    int32_t column;
    int32_t row;
  };

  UISize stride() const;
  void park(UIView* view) const;
  // Gives an attached tile's view back to the pool.
  void detach(size_t entry);
  void updateTileIndices();
  void placeVisibleTiles();
  void recycleOutside(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow);
  std::shared_ptr<UIView> takeFromPool();

  ScrollGridViewDataSource* dataSource_ = nullptr;
  UISize tileSize_{240.0f, 240.0f};
  UIPoint gridOffset_;
  bool centered_ = true;
  UIPoint parking_;
  UISize cellSize_{240.0f, 240.0f};
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  uint32_t numTiles_ = 0;
  float placementLimit_ = FLT_MAX;
  float rowOffset_ = 0.0f;
  UISize spacing_;
  std::vector<Tile> attached_;
  std::vector<std::shared_ptr<UIView>> pool_;
};
