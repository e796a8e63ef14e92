#pragma once

#include <cstdint>

#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "video/view/i_video_view_state_transform.h"
#include "video/view/shape_editor.h"
#include "video/view/shape_sketcher.h"
#include "video/view/video_view_layer.h"

namespace video {

class ViewInstance;

// The forensic search's layer over the searched camera's video view: it shows the line or field
// of the criterion in every sub-view, lets the user draw and edit it, writes the analytics task
// script from it and starts and stops the search. Shapes live in picture pixels, mapped through
// the first view instance. Main thread only.
class VideoViewSearchState final : public VideoViewLayer, public IVideoViewStateTransform {
 public:
  static constexpr uint32_t LINE_COLOUR_FIXED = 0xAAFFFFFFu;
  static constexpr uint32_t LINE_COLOUR_HIGHLIGHTED = 0xFFFF4343u;
  static constexpr uint32_t LINE_COLOUR = 0xFFFFFFFFu;
  static constexpr uint32_t FILL_COLOUR = 0xAAFFFFFFu;
  static constexpr size_t MAX_DRAWN_POINTS = 16;

  explicit VideoViewSearchState(utils::IHeap* heap = nullptr);

  void setSearchMode(int32_t kind);
  int32_t searchKind() const { return searchKind_; }
  void setEditable(bool editable);
  void setShapeEditorFlag(bool flag) { editor_.setSecondFlag(flag); }
  void startSearch(uint32_t from, uint32_t to);
  void stopSearch();
  // The criterion as the recording's analytics script; never null, empty for any motion.
  const char* buildSearchTaskScript();

  bool handleEvent(UIInputEvent* event, ViewInstanceList* instances) override;
  int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) override;
  void updateFrame(float seconds) override { editor_.updateFrame(); }
  void layout(const UISize& size) override;
  void attachInstances(ViewInstanceList* instances) override;

  void stateToView(UIPoint* out, const UIPoint& in) const override;
  void viewToState(UIPoint* out, const UIPoint& in) const override;

  const ShapeEditor& editor() const { return editor_; }
  EditorShape* currentShape() const { return currentShape_; }
  const UIRect& area() const { return area_; }
  ViewInstance* targetInstance() const { return targetInstance_; }

 private:
  void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A shape's point in picture pixels; a proposed shape's view fractions go through the target
  // instance into the picture.
  UIPoint picturePoint(const EditorShape& shape, const UIPoint& p) const;

  utils::IHeap* heap_;
  ShapeEditor editor_;
  ShapeSketcher sketcher_;
  EditorShape* currentShape_ = nullptr;
  int32_t searchKind_ = -1;
  utils::InlineVector<char, 512> taskScript_;
  UIRect area_;
  UISize layoutSize_;
  uint8_t editable_ = 1;
  ViewInstance* targetInstance_ = nullptr;
};

}  // namespace video
