/*
 * Arranges views in a grid of cells, with an edit mode that shows the cells, a drop target and a
 * plus sign. Each item pairs a cell block with a weak view reference, so a block can outlast its
 * view. A layout pass refits the grid to the items, derives the cell size and then places the
 * views inside one animation, and onDraw() follows the same animated values. Item blocks include
 * their right and bottom cells, while the grid's own right and bottom lie one past the last cell.
 */
#include "ui/grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/grid_gizmo.h"
#include "ui/grid_pre_event_filter.h"
#include "ui/label.h"

namespace {

constexpr float kLayoutSeconds = 0.35f;
constexpr uint32_t kLayoutOptions = 14;
// Views narrower or lower than this are hidden instead of laid out.
constexpr float kHiddenBelow = 33.0f;
constexpr uint32_t kRemoveTextId = 508;
constexpr EIcon kPlusIcon = static_cast<EIcon>(8);

// A negative alpha keeps the palette colour's own; zero and up replace it.
UIColor palette(int32_t id, float alpha = -1.0f) {
  UIColor c;
  UIStyle::color(&c, id);
  if (alpha >= 0.0f) c.a = alpha;
  return c;
}

UITextContext* viewManagerTextContext() {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

}  // namespace

UIGrid::UIGrid(UIPoint origin, UISize size) : UIView(origin, size) {
  currentPoint_ = {FLT_MAX, FLT_MAX};
  pressPoint_ = {FLT_MAX, FLT_MAX};
  target_ = UIGridCellRect::none();
  selected_.cell = UIGridCellRect::none();
  items_.reserve(MAX_NUMBER_OF_ITEMS);
  setCacheMode(0);
  eventFilter_ = std::make_unique<UIGridPreEventFilter>(this);
  setEventHandler(eventFilter_.get());
  setClipsToBounds(true);
  contentView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, size);
  contentView_->setHierarchyListener(this);
  UIView::addSubview(contentView_);
  gizmo_ = std::make_shared<UIGridGizmo>(UIPoint{0.0f, 0.0f}, size);
  UIView::addSubview(gizmo_);
  gizmo_->setHidden(true);
  updateCellSize();
  removeLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{size.width, 80.0f},
                                           sys::localizedText(sys::currentLanguage(), kRemoveTextId));
  removeLabel_->setTextColor(palette(28));
  removeLabel_->setBorder(15, palette(28), 1.0f);
  removeLabel_->setTextAlignment(2);
  removeLabel_->setVerticalAlignment(2);
  const float insets[4] = {15.0f, 10.0f, 15.0f, 10.0f};
  removeLabel_->setFrameInsets(false, insets);
  removeLabel_->setAlpha(0.0f);
  UIView::addSubview(removeLabel_);
  setDropHandler([this](UIDragAndDropData* data) { return defaultDropHandler(data); });
}

UIGrid::~UIGrid() {
  // The layout animation's completion reads the grid: it ends while the grid is whole.
  UIAnimation::manager()->stopAnimationsOf(this);
  if (plusGlyphLayout_) {
    if (UITextContext* text = viewManagerTextContext()) text->releaseTextLayout(plusGlyphLayout_);
    plusGlyphLayout_ = nullptr;
  }
  setDropHandler({});
  // eventFilter_ dies before the UIView base, and others may still hold the content view, so both
  // links are cut here.
  setEventHandler(nullptr);
  contentView_->setHierarchyListener(nullptr);
}

void UIGrid::cellRectToView(UIRect* out, const UIGridCellRect& block) const {
  cellToViewRect(out, block.offset(grid_.left, grid_.top), cellInset_, true);
}

int32_t UIGrid::getItemCount(bool all) const {
  if (all) return static_cast<int32_t>(items_.size());
  int32_t n = 0;
  for (const Item& item : items_) n += item.view.expired() ? 0 : 1;
  return n;
}

void UIGrid::setLayoutFlag(bool flag) {
  if (flag == layoutFlag_) return;
  setNeedsLayout(false);
  layoutFlag_ = flag;
}

void UIGrid::setGridSize(int32_t columns, int32_t rows) {
  // Right and bottom are exclusive, so these are the counts themselves; they are at least 1,
  // because updateCellSize() divides by them and asserts.
  grid_ = {0, 0, std::max(columns, 1), std::max(rows, 1)};
  target_ = UIGridCellRect::none();
  setNeedsLayout(false);
}

bool UIGrid::didBecomeFirstResponder(std::shared_ptr<UIView>&) { return editing_; }

// Item blocks are inclusive, hence the one cell added at the right and bottom. With 100 by 100
// cells, a grid at 0, 0 and an inset of 4, block {1, 0, 2, 0} spans 100 to 301 and 0 to 101, then
// shrinks to {104, 4, 297, 97}.
void UIGrid::cellToViewRect(UIRect* out, const UIGridCellRect& b, float inset, bool useTarget) const {
  const float cw = useTarget ? cellWidth_.target() : cellWidth_.current();
  const float ch = useTarget ? cellHeight_.target() : cellHeight_.current();
  const float gl = static_cast<float>(grid_.left);
  const float gt = static_cast<float>(grid_.top);
  UIRect r{(static_cast<float>(b.left) - gl) * cw, (static_cast<float>(b.top) - gt) * ch,
           (static_cast<float>(b.right) - gl + 1.0f) * cw + 1.0f, (static_cast<float>(b.bottom) - gt + 1.0f) * ch + 1.0f};
  // A rectangle too small for the inset keeps its size, so it cannot turn inside out.
  if (r.right - r.left > 2.0f * inset && r.bottom - r.top > 2.0f * inset) {
    r = {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
  }
  *out = {std::floor(r.left + 0.5f), std::floor(r.top + 0.5f), std::floor(r.right + 0.5f), std::floor(r.bottom + 0.5f)};
}

void UIGrid::updateCellSize() {
  const int32_t columns = grid_.right - grid_.left;
  const int32_t rows = grid_.bottom - grid_.top;
  FATAL_ASSERT_MSG(rows > 0 && columns > 0, "rows > 0 && colums > 0");
  const UISize& content = *contentView_->getSize();
  cellWidth_ = content.width / static_cast<float>(columns);
  cellHeight_ = content.height / static_cast<float>(rows);
}

// Turns inclusive blocks into one exclusive rectangle. An empty list gives one cell, while a list
// with only expired views gives a zero rectangle unless includeEmpty is set.
UIGridCellRect UIGrid::itemsBounds(bool includeEmpty) const {
  if (items_.empty()) return {0, 0, 1, 1};
  bool any = false;
  UIGridCellRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Item& item : items_) {
    if (!includeEmpty && item.view.expired()) continue;
    any = true;
    b.left = std::min(b.left, item.cell.left);
    b.top = std::min(b.top, item.cell.top);
    b.right = std::max(b.right, item.cell.right);
    b.bottom = std::max(b.bottom, item.cell.bottom);
  }
  if (!any) return {0, 0, 0, 0};
  return {b.left, b.top, b.right + 1, b.bottom + 1};
}

// Returns whether the grid changed. Items filling {0, 0, 2, 2} with margin 1 give {-1, -1, 3, 3};
// from a grid starting at 0, 0 the origin shift is then -1, -1, which onDraw() uses to slide cells
// from old places to new.
bool UIGrid::fitGridToItems(int32_t margin, bool includeEmpty) {
  UIGridCellRect b = itemsBounds(includeEmpty || !layoutFlag_);
  const UIGridCellRect b0 = b;
  const bool nonEmpty = b.top <= b.bottom && b.left <= b.right;
  if (margin > 0 && nonEmpty) {
    b = {b.left - margin, b.top - margin, b.right + margin, b.bottom + margin};
  } else if (margin < 0 && nonEmpty) {
    const int32_t m = -margin;
    // Trimming is skipped when it would eat half the size or more: 4 rows allow 1 off each side,
    // not 2.
    if (m < (b.bottom - b.top) / 2 && m < (b.right - b.left) / 2) b = {b.left + m, b.top + m, b.right - m, b.bottom - m};
  } else if (margin > 0) {
    b = {-margin, -margin, margin, margin};
  }
  if (b.right <= b.left || b.bottom <= b.top) {
    if (items_.empty()) {
      b = {0, 0, 1, 1};
    } else {
      UIGridCellRect all = items_[0].cell;
      for (const Item& item : items_) all = all.united(item.cell);
      b = {all.left, all.top, all.left + 1, all.top + 1};
    }
  }
  if (b.bottom - b.top > maxRows_) {
    // Too many rows give up the upper margin first, unless the grid already starts there. With 4
    // rows at most, a grid top of 0 and -1 to 5 wanted for items in rows 0 to 3, the result is 0
    // to 4.
    if (b.top != grid_.top) b.top = b0.top;
    b.bottom = b.top + maxRows_;
  }
  if (b.right - b.left > maxColumns_) {
    if (b.left != grid_.left) b.left = b0.left;
    b.right = b.left + maxColumns_;
  }
  if (b == grid_) return false;
  originShift_[0] = static_cast<float>(b.left - grid_.left);
  originShift_[1] = static_cast<float>(b.top - grid_.top);
  grid_ = b;
  return true;
}

// Moves the origin to 0, 0 and carries the cells along, so their places within the grid stay the
// same: grid {-1, -1, 3, 3} becomes {0, 0, 4, 4} and a block at 0, 0 moves to 1, 1.
void UIGrid::rebaseGrid() {
  if (grid_.left != 0 || grid_.top != 0) {
    const int32_t dx = -grid_.left;
    const int32_t dy = -grid_.top;
    for (Item& item : items_) item.cell = item.cell.offset(dx, dy);
    if (!selected_.cell.isEmpty()) selected_.cell = selected_.cell.offset(dx, dy);
    if (!target_.isEmpty()) target_ = target_.offset(dx, dy);
    grid_ = grid_.offset(dx, dy);
  }
  selectItem(-1, false);
}

void UIGrid::sortItems() {
  // Signed 64-bit keys: blocks from callers may lie left of or above the grid.
  const int64_t s = static_cast<int64_t>(grid_.right) - grid_.left + 1;
  // Row-major order: with 3 columns the factor is 4, so column 2 of row 0 gives 2 and column 0 of
  // row 1 gives 4. Items with equal keys keep their order.
  std::stable_sort(items_.begin(), items_.end(), [s](const Item& a, const Item& b) {
    return static_cast<int64_t>(a.cell.top) * s + a.cell.left < static_cast<int64_t>(b.cell.top) * s + b.cell.left;
  });
}

void UIGrid::layoutItem(const Item& item, float inset, bool fit) {
  std::shared_ptr<UIView> view = item.view.lock();
  if (!view) return;
  UIRect full;
  cellToViewRect(&full, item.cell, inset, true);
  UIRect r = full;
  const UISize& own = *view->getSize();
  if (fit && own.width > 0.0f && own.height > 0.0f) {
    const float a = own.height / own.width;
    // Fits the view's proportions into the cell: a square view in a 200 by 100 cell becomes 100 by
    // 100, moved in by 50. A view without a size of its own fills the cell.
    if (r.width() > 0.0f && r.height() / r.width() > a) {
      const float h = r.width() * a;
      r.top += (r.height() - h) / 2.0f;
      r.bottom = r.top + h;
    } else if (a > 0.0f) {
      const float w = r.height() / a;
      r.left += (r.width() - w) / 2.0f;
      r.right = r.left + w;
    }
  }
  if (r.width() < kHiddenBelow || r.height() < kHiddenBelow) {
    view->setHidden(true);
    return;
  }
  view->setHidden(false);
  view->setSize(r.size());
  // Read back because the view may settle on another size than asked; centring uses what it took.
  // A grid with a single row puts the view at the top instead.
  const UISize& actual = *view->getSize();
  const float x = r.left + (r.width() - actual.width) / 2.0f;
  const float y = grid_.bottom - grid_.top > 1 ? r.top + (r.height() - actual.height) / 2.0f : full.top;
  view->setPosition({x, y});
}

void UIGrid::layoutSubviews(const UILayoutChange&) {
  const UISize size = *getSize();
  float contentHeight = size.height;
  if (editing_) {
    const float labelHeight = removeLabel_->getSize()->height;
    removeLabel_->setCenter({size.width * 0.5f, size.height - labelHeight});
    // The label gets a strip of twice its height and sits in its middle: at 600 high with an 80
    // label, the content ends at 440 and the label spans 480 to 560.
    contentHeight = size.height - 2.0f * labelHeight;
  }
  contentView_->setSize({size.width, contentHeight});
  gizmo_->setEnabled(false);
  gizmo_->resetLook();
  UIAnimation::animate(
      UIAnimation::manager(), kLayoutSeconds,
      [this, contentHeight](UIAnimationController*) {
        if (editing_) interactionReady_ = false;
        editFraction_ = editing_ || dragAndDropActive_ ? 1.0f : 0.0f;
        // The order counts: the cell size follows from the fitted grid, and layoutItem() reads
        // both.
        fitGridToItems(editing_ ? 1 : 0, editing_ || dragAndDropActive_);
        updateCellSize();
        removeLabel_->setAlpha(editing_ ? 1.0f : 0.0f);
        for (const Item& item : items_) layoutItem(item, cellInset_, aspectFit_);
        updateGizmoFrame();
        if (std::shared_ptr<UIView> view = selected_.view.lock(); view && !selected_.cell.isEmpty()) {
          const UISize s0 = *view->getSize();
          const UIPoint p0 = *view->getPosition();
          if (selectionSize_ > s0.width && s0.width > 0.0f) {
            view->setSize({selectionSize_, std::min(selectionSize_ * s0.height / s0.width, contentHeight)});
          }
          const UISize s1 = *view->getSize();
          // A view at the left edge keeps its left edge, one at the right edge its right edge.
          const float spanX = static_cast<float>(grid_.right - grid_.left) * cellWidth_.current() - s0.width;
          const float spanY = static_cast<float>(grid_.bottom - grid_.top) * cellHeight_.current() - s0.height;
          // The position as a share of the free travel: a view at 300 of 300, growing from 100 to
          // 160 wide, moves to 240, so its right edge stays at 400.
          const float fx = spanX > 0.0f ? p0.x / spanX : 0.0f;
          const float fy = spanY > 0.0f ? p0.y / spanY : 0.0f;
          view->setPosition({p0.x + fx * (s0.width - s1.width), p0.y + fy * (s0.height - s1.height)});
        }
        for (const Item& item : items_) {
          std::shared_ptr<UIView> view = item.view.lock();
          if (!view) continue;
          if (!editing_) {
            view->setAlpha(1.0f);
          } else if (!item.isGridItem) {
            view->setAlpha(0.0f);
          }
        }
      },
      [this](uint32_t result, UIAnimationController*) {
        if (editing_ && result != EAS_Replaced) {
          const bool changed = fitGridToItems(1, true);
          if (changed) setNeedsLayout(false);
          // Cleared after the fit, which writes a new shift whenever it changes the grid.
          originShift_[0] = originShift_[1] = 0.0f;
          interactionReady_ = true;
          if (changed) target_ = UIGridCellRect::none();
        }
        for (const Item& item : items_) {
          std::shared_ptr<UIView> view = item.view.lock();
          if (!view) continue;
          // Views laid out below the visible size stay hidden.
          UIRect r;
          cellToViewRect(&r, item.cell, cellInset_, true);
          if (r.width() >= kHiddenBelow && r.height() >= kHiddenBelow) view->setHidden(false);
          view->setNeedsLayout(false);
        }
      },
      UIEasing::cubicInOut, kLayoutOptions, this);
}

void UIGrid::onHierarchyChanged(int change, UIView*) {
  if (change == HC_Removed) UIAnimation::manager()->stopAnimationsOf(this);
}

void UIGrid::onDraw(UIDrawContext* ctx) {
  const float e = editFraction_.current();
  if (!editing_ && e == 0.0f) return;
  // Share of the animation done; equal ends count as finished, which avoids a division by zero.
  const auto progress = [](const animatable<float>& v) {
    return v.target() == v.start() ? 1.0f : (v.current() - v.start()) / (v.target() - v.start());
  };
  // With a shift of -1 and a cell width animating to 100, this runs from 0 to 100: cell -1 slides
  // in from the left and what lay in column 0 ends in column 1.
  const float ox = -(progress(cellWidth_) * originShift_[0] * cellWidth_.target());
  const float oy = -(progress(cellHeight_) * originShift_[1] * cellHeight_.target());
  const float cw = cellWidth_.current();
  const float ch = cellHeight_.current();
  const float columns = static_cast<float>(grid_.right - grid_.left);
  const float rows = static_cast<float>(grid_.bottom - grid_.top);
  if (editing_) {
    const UIColor outline = palette(28);
    for (int32_t i = static_cast<int32_t>(originShift_[0]); static_cast<float>(i) < columns + originShift_[0]; ++i) {
      for (int32_t j = static_cast<int32_t>(originShift_[1]); static_cast<float>(j) < rows + originShift_[1]; ++j) {
        const float x = static_cast<float>(i) * cw + ox;
        const float y = static_cast<float>(j) * ch + oy;
        ctx->strokeRect({x + 4.0f, y + 4.0f, x + cw - 4.0f, y + ch - 4.0f}, outline, 1.0f);
      }
    }
  }
  if (e == 0.0f) return;
  const int32_t sx = static_cast<int32_t>(originShift_[0]);
  const int32_t sy = static_cast<int32_t>(originShift_[1]);
  // The fraction scales the alpha, so the fill fades in and out with editing or a drag.
  const UIColor fill = palette(19, palette(19).a * e);
  for (const Item& item : items_) {
    UIRect r;
    cellToViewRect(&r, item.cell.offset(sx, sy), 2.0f, false);
    ctx->fillRect({r.left + ox, r.top + oy, r.right + ox, r.bottom + oy}, fill, 0.0f);
  }
  if (target_.isEmpty()) return;
  UIRect t;
  cellToViewRect(&t, target_.offset(sx, sy), 8.0f, false);
  t = {t.left + ox, t.top + oy, t.right + ox, t.bottom + oy};
  ctx->fillRect(t, palette(19, palette(19).a * e * 0.5f), 0.0f);
  // The plus sign marks a target at rest; during a drag only the fill shows.
  if (dragState_ != DS_None) return;
  UITextContext* text = viewManagerTextContext();
  if (!text) return;
  if (!plusGlyphLayout_) {
    UITextLayoutParams params;
    params.maxWidth = 40.0f;
    params.maxHeight = 40.0f;
    const char16_t* glyph = iconGlyph(kPlusIcon);
    uint32_t length = 0;
    while (glyph[length]) ++length;
    // Made once and kept for later draws; the destructor gives it back to the text context.
    plusGlyphLayout_ = text->createTextLayout(glyph, length, text->getTextFormat(8, 0.0f), &params);
  }
  if (plusGlyphLayout_) {
    ctx->drawTextLayout(plusGlyphLayout_, {(t.left + t.right) * 0.5f - 10.0f, (t.top + t.bottom) * 0.5f - 10.0f},
                        UIStyle::WHITE);
  }
}
