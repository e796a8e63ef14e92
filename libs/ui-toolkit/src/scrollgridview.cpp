/*
 * Lays tiles from a data source out in a horizontally scrolling grid and keeps views only for the
 * columns near the viewport. layoutTiles works out rows, columns, cell size and content size,
 * fills the pool, then calls updateTileIndices and placeVisibleTiles; scrolling runs
 * placeVisibleTiles alone. Views move between attached_, which pairs raw pointers with tile ids
 * and cells, and pool_, which owns spare views; both kinds stay children of the content view.
 * Layout does nothing until a data source is set.
 */
#include "ui/scrollgridview.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/animation/ui_animation_manager.h"

namespace {

constexpr uint32_t kAnimationOptions = 10;
constexpr float kEndFraction = 0.8f;
constexpr float kStagger = 0.2f;

uint32_t ceilDiv(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

// Saturates, so that a division by a cell width of 0 gives the largest count rather than an undefined one.
uint32_t truncPositive(float v) {
  if (!(v > 0.0f)) return 0u;
  return v < 4294967296.0f ? static_cast<uint32_t>(v) : ~uint32_t{0};
}

}  // namespace

ScrollGridView::ScrollGridView(UIPoint origin, UISize size) : UIScrollView(origin, size) {
  setHorizontalScrollEnabled(true);
  setVerticalScrollEnabled(false);
}

// layoutTiles starts animations whose callback captures this, so they must stop before the members
// go.
ScrollGridView::~ScrollGridView() { UIAnimation::manager()->stopAnimationsOf(this); }

UISize ScrollGridView::stride() const {
  // A spacing at or above the cell size still leaves neighbours 1 px apart.
  return {std::max(1.0f, cellSize_.width - spacing_.width), std::max(1.0f, cellSize_.height - spacing_.height)};
}

void ScrollGridView::park(UIView* view) const {
  view->setAlpha(0.0f);
  view->setPosition(parking_);
}

void ScrollGridView::detach(size_t entry) {
  // Copied first, since the erase destroys the entry. The data source is told before the view is
  // parked. The view stays in the content view, so reusing it needs no addSubview.
  const Tile tile = attached_[entry];
  attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(entry));
  if (dataSource_) dataSource_->tileWillBeRecycled(tile.view, tile.id);
  park(tile.view);
  pool_.push_back(tile.view->shared_from_this());
}

void ScrollGridView::setTileSize(const UISize* size) {
  if (!size) return;
  tileSize_ = *size;
  layoutTiles(false);
}

void ScrollGridView::setTileSpacing(UISize spacing) {
  spacing_ = spacing;
  layoutTiles(false);
}

void ScrollGridView::setLayoutParameter(float rowOffset) {
  rowOffset_ = rowOffset;
  layoutTiles(false);
}

void ScrollGridView::setCentered(bool centered) {
  if (centered == centered_) return;
  centered_ = centered;
  layoutTiles(false);
}

void ScrollGridView::reloadData(bool animated) {
  if (!dataSource_) return;
  numTiles_ = dataSource_->numberOfTiles();
  layoutTiles(animated);
}

void ScrollGridView::reloadTile(int32_t tileId) {
  for (const Tile& tile : attached_) {
    if (tile.id == tileId && dataSource_) dataSource_->configureTile(tile.view, tileId);
  }
}

UIView* ScrollGridView::getTileView(int32_t tileId) const {
  for (const Tile& tile : attached_) {
    if (tile.id == tileId) return tile.view;
  }
  return nullptr;
}

void ScrollGridView::recycleTiles() {
  while (!attached_.empty()) detach(attached_.size() - 1);
  layoutTiles(false);
}

void ScrollGridView::beginReorder() {
  if (!dataSource_) return;
  const uint32_t numTiles = dataSource_->numberOfTiles();
  // The count must still be that of the last layout; a data source that has grown or shrunk needs
  // reloadData first.
  FATAL_ASSERT(numTiles == numTiles_);
  UIAnimation::manager()->stopAnimationsOf(this);
}

void ScrollGridView::layoutTiles(bool animated) {
  if (!dataSource_) return;
  const UISize& view = *getSize();
  const float w = view.width;
  const float h = view.height;
  cellSize_ = tileSize_;
  const uint32_t n = dataSource_->numberOfTiles();
  numTiles_ = n;
  const uint32_t mode = dataSource_->layoutMode();
  const uint32_t maxRows = dataSource_->maximumRows();
  if (mode == 0 || mode == 2) {
    const UISize s = stride();
    // With a 300 x 300 viewport, strides of 100, a limit of 2 rows and 7 tiles: c0 is 3, fit is 2
    // and needed is 3, so rows_ becomes 2 and columns_ 3 + 1 = 4, wider than the viewport, which
    // then scrolls.
    const uint32_t c0 = std::max(1u, truncPositive(w / s.width));
    // A row limit of 0 still gives one row: the column count divides by the rows.
    const uint32_t fit = std::min(std::max(1u, truncPositive(h / s.height)), std::max(1u, maxRows));
    uint32_t needed = std::max(1u, ceilDiv(n, c0));
    // An even number of full rows gets one more when odd rows are shifted: 6 tiles at 3 across ask
    // for 3 rows instead of 2, still subject to fit and to the widening below.
    if (rowOffset_ != 0.0f && needed % 2 == 0 && n % c0 == 0) ++needed;
    rows_ = std::min(needed, fit);
    // The remainder itself is added, not the rounded-up quotient.
    columns_ = n / rows_ + n % rows_;
    const uint32_t f = truncPositive(w / cellSize_.width);
    // Widens a grid that leaves room for more columns: 9 tiles in 3 rows of 3, with cells 100 wide
    // in a viewport of 400, become 4 columns and ceilDiv(9, 4) = 3 rows.
    if (columns_ < f && f <= n) {
      columns_ = f;
      rows_ = ceilDiv(n, f);
    }
    if (mode == 0) cellSize_.height = h / static_cast<float>(rows_);
    gridOffset_ = {};
    if (centered_) {
      // Each step is a cell less the spacing, but the last cell counts in full, so the spacing is
      // added back once: 3 cells of 100 with spacing 10 span 280.
      const float gridWidth = (cellSize_.width - spacing_.width) * static_cast<float>(columns_) + spacing_.width;
      if (gridWidth < w) gridOffset_.x = (w - gridWidth) / 2.0f;
      const float gridHeight = (cellSize_.height - spacing_.height) * static_cast<float>(rows_) + spacing_.height;
      if (gridHeight < h) gridOffset_.y = (h - gridHeight) / 2.0f;
    }
  } else if (mode == 1 && tileSize_.width > 0.0f && tileSize_.height > 0.0f) {
    const uint32_t c0 = std::max(1u, truncPositive(w / tileSize_.width));
    const uint32_t fit = std::min(std::max(1u, truncPositive(h / tileSize_.height)), std::max(1u, maxRows));
    rows_ = std::min(std::max(1u, ceilDiv(n, c0)), fit);
    // Rounded up, so that every tile has a cell.
    columns_ = ceilDiv(n, rows_);
    cellSize_.height = h / static_cast<float>(rows_);
    cellSize_.width = cellSize_.height * tileSize_.width / tileSize_.height;
    const uint32_t f = truncPositive(w / cellSize_.width);
    if (columns_ < f && f <= n) {
      columns_ = f;
      rows_ = ceilDiv(n, f);
    }
  }
  parking_ = {(w - cellSize_.width) / 2.0f, (h - cellSize_.height) / 2.0f};
  float extraWidth = 0.0f;
  if (columns_ > 0 && rowOffset_ != 0.0f) {
    const float perColumn = static_cast<float>(n) / static_cast<float>(columns_);
    // Makes room for the shifted row, from two full rows upwards: 6 tiles in 3 columns is exactly
    // 2 and qualifies, 5 tiles do not. Cells of 100 with an offset of 30 add 80.
    if (perColumn > 2.0f || (perColumn == 2.0f && n % columns_ == 0)) {
      extraWidth = cellSize_.width / 2.0f + std::fabs(rowOffset_);
    }
  }
  setContentSize({(cellSize_.width - spacing_.width) * static_cast<float>(columns_) + spacing_.width + extraWidth, h});
  // Read after setContentSize, which may pull the offset back into range. Offsets are negative
  // once scrolled, hence the sign.
  const float scrollX = -getContentOffset().x;
  const uint32_t visible = std::min(columns_, truncPositive((w + scrollX) / stride().width) + 1);
  const size_t needed = static_cast<size_t>(rows_) * visible;
  // Trims only past twice the need, then down to the need, so small layout changes do not remove
  // and recreate views each time.
  if (pool_.size() > 2 * needed) {
    while (pool_.size() > needed) {
      std::shared_ptr<UIView> v = std::move(pool_.back());
      pool_.pop_back();
      FATAL_ASSERT(v->getParentView() == getContentView());
      v->removeFromParent(false);
    }
  }
  while (pool_.size() < needed) {
    std::shared_ptr<UIView> v;
    dataSource_->createTileView(v);
    // A data source that gives no view ends the fill; the pool would never reach the needed size.
    if (!v) break;
    park(v.get());
    pool_.push_back(v);
    addSubview(v);
  }
  if (!animated) {
    // Order matters: placeVisibleTiles first recycles by stored cell, so stale cells would drop
    // tiles that are still visible.
    updateTileIndices();
    placeVisibleTiles();
    return;
  }
  UIAnimation::animate(
      UIAnimation::manager(), kAnimationSeconds,
      [this](UIAnimationController*) {
        updateTileIndices();
        placeVisibleTiles();
      },
      {}, UIEasing::cubicOut, kAnimationOptions, this);
}

void ScrollGridView::updateTileIndices() {
  for (size_t i = 0; i < attached_.size();) {
    const uint64_t index = dataSource_->indexOfTileId(attached_[i].id);
    // Zero columns, as with no tiles, recycles everything and avoids dividing by 0. detach shifts
    // the next entry into i, so i stays put.
    if (index == ScrollGridViewDataSource::kNoTile || columns_ == 0) {
      detach(i);
      continue;
    }
    attached_[i].column = static_cast<int32_t>(index % columns_);
    attached_[i].row = static_cast<int32_t>(index / columns_);
    ++i;
  }
}

void ScrollGridView::recycleOutside(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow) {
  for (size_t i = 0; i < attached_.size();) {
    const Tile& t = attached_[i];
    if (t.column < firstColumn || t.column > lastColumn || t.row < firstRow || t.row > lastRow) {
      detach(i);
    } else {
      ++i;
    }
  }
}

std::shared_ptr<UIView> ScrollGridView::takeFromPool() {
  if (pool_.empty()) {
    std::shared_ptr<UIView> v;
    dataSource_->createTileView(v);
    if (!v) return v;
    addSubview(v);
    return v;
  }
  std::shared_ptr<UIView> v = std::move(pool_.back());
  pool_.pop_back();
  return v;
}

void ScrollGridView::placeVisibleTiles() {
  if (!dataSource_ || columns_ == 0 || rows_ == 0) return;
  const UISize s = stride();
  const float sx = -getContentOffset().x;
  const float sy = -getContentOffset().y;
  const float w = getSize()->width;
  int32_t firstColumn = std::max(0, static_cast<int32_t>(sx / s.width));
  const int32_t firstRow = std::max(0, static_cast<int32_t>(sy / s.height));
  int32_t lastColumn =
      std::min(static_cast<int32_t>(columns_) - 1, static_cast<int32_t>(std::floor((w + sx) / s.width)));
  const int32_t lastRow = static_cast<int32_t>(rows_) - 1;
  // A positive offset pushes odd rows right, so the column before the first may show in them; a
  // negative one does the same at the far end.
  if (rowOffset_ > 0.0f && firstColumn > 0) --firstColumn;
  if (rowOffset_ < 0.0f) lastColumn = std::min(lastColumn + 1, static_cast<int32_t>(columns_) - 1);
  recycleOutside(firstColumn, firstRow, lastColumn, lastRow);
  UIAnimationController* controller = UIAnimation::manager()->currentController();
  if (controller) controller->setEndFraction(kEndFraction);
  float begin = 0.0f;
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    const float shift = (r % 2 == 1) ? rowOffset_ : 0.0f;
    for (int32_t c = firstColumn; c <= lastColumn; ++c) {
      const uint32_t index = static_cast<uint32_t>(r) * columns_ + static_cast<uint32_t>(c);
      if (index >= numTiles_) continue;
      if (controller) {
        controller->setBeginFraction(begin);
        begin += kStagger / static_cast<float>(numTiles_);
      }
      const int32_t id = dataSource_->tileIdAtIndex(index);
      UIView* view = nullptr;
      // A tile that already has a view keeps it and only gets a new cell, so a reorder moves views
      // instead of configuring them again.
      for (Tile& tile : attached_) {
        if (tile.id == id) {
          tile.column = c;
          tile.row = r;
          view = tile.view;
        }
      }
      if (!view) {
        std::shared_ptr<UIView> fresh = takeFromPool();
        if (!fresh) continue;
        view = fresh.get();
        view->setAlpha(1.0f);
        attached_.push_back({view, id, c, r});
        dataSource_->configureTile(view, id);
      }
      if (controller) controller->setPaused(true);
      view->setSize(cellSize_);
      if (controller) controller->setPaused(false);
      view->setPosition({(cellSize_.width - spacing_.width) * static_cast<float>(c) + gridOffset_.x + shift,
                         (cellSize_.height - spacing_.height) * static_cast<float>(r) + gridOffset_.y});
    }
  }
}

// Ids above the removed one drop by one, with the view tag kept equal: removing 4 turns 5 into 4.
// Each entry is visited once, so that new 4 is not taken for the removed tile. The other tiles
// stay in place until the next layout.
void ScrollGridView::removeTile(int32_t tileId, uint32_t style) {
  std::shared_ptr<UIView> removed;
  for (size_t i = 0; i < attached_.size();) {
    Tile& tile = attached_[i];
    if (tile.id == tileId) {
      removed = tile.view->shared_from_this();
      // Not done through detach, which parks the view at once and would leave nothing to animate.
      attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(i));
      if (dataSource_) dataSource_->tileWillBeRecycled(removed.get(), tileId);
      pool_.push_back(removed);
      continue;
    }
    if (tile.id > tileId) {
      --tile.id;
      tile.view->setTag(static_cast<uint64_t>(tile.id));
    }
    ++i;
  }
  if (!removed) return;
  if (style == 0) {
    park(removed.get());
    return;
  }
  UIView* view = removed.get();
  const UIPoint target =
      style == 2 ? UIPoint{view->getPosition()->x, -view->getSize()->height} : parking_;
  // The completion holds the view until the animation ends.
  UIAnimation::animate(
      UIAnimation::manager(), kAnimationSeconds,
      [view, target](UIAnimationController*) {
        view->setAlpha(0.0f);
        view->setPosition(target);
      },
      [removed](uint32_t, UIAnimationController*) {}, UIEasing::cubicOut, kAnimationOptions, view);
}

void ScrollGridView::onViewportResized(const UISize&) { layoutTiles(false); }

// The base class calls this from drags and run-loop steps. Row and column counts do not depend on
// the offset, so placing is enough.
void ScrollGridView::onContentOffsetChanged(const UIPoint&, const UIPoint&) {
  if (getContentOffset().x < placementLimit_) placeVisibleTiles();
}
