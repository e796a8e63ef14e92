#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"
#include "ui/grid_cell_rect.h"
#include "ui/grid_layout.h"

class UITextContext;
struct UITextFormat;
class UITextLayout;

namespace app {

// A wall layout drawn small: its cells as filled blocks in a column of the view's height, a
// "*" beside the wall's own layout while it matches no saved one. A row of the grid layout
// panel's list. Main thread only; made with std::make_shared.
class GridLayoutSchematicView : public UIView {
 public:
  static constexpr float kInset = 2.0f;
  static constexpr UIColor kUnsavedColor{0.635f, 0.729f, 0.824f, 1.0f};
  static constexpr int32_t kColor = 1;
  static constexpr int32_t kStarColor = 30;
  static constexpr float kStarSize = 10.0f;

  GridLayoutSchematicView();
  ~GridLayoutSchematicView() override;

  void onDraw(UIDrawContext* ctx) override;

  // Copies and normalises the cells, then redraws.
  void setCells(const GridLayout& cells);
  void updateBounds();
  const GridLayout& cells() const { return cells_; }
  const UIGridCellRect& gridBounds() const { return gridBounds_; }
  bool isUnsaved() const { return unsaved_; }
  void setUnsaved(bool unsaved);
  // Animatable: an assignment inside an animation block moves there over the animation.
  void setColor(const UIColor& color);
  const UIColor& color() const { return color_.target(); }
  const UIColor& drawnColor() const { return color_.current(); }

 private:
  GridLayout cells_;
  animatable<UIColor> color_;
  UIGridCellRect gridBounds_ = UIGridCellRect::none();
  float insets_[4] = {kInset, kInset, kInset, kInset};
  bool unsaved_ = false;
  // The "*" laid out once for the text context and font it was made with.
  std::shared_ptr<UITextLayout> starLayout_;
  UITextContext* starContext_ = nullptr;
  UITextFormat* starFormat_ = nullptr;
};

// Same number of blocks with the same bytes in the same order.
bool sameCells(const GridLayout& a, const GridLayout& b);

}  // namespace app
