#pragma once

#include <cstdint>

#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_rect.h"
#include "video/view/editor_shape.h"
#include "video/view/zoom_pan_viewport.h"

struct UIInputEvent;

namespace gfx {
class ICanvas;
}

namespace video {

class IVideoViewStateTransform;

// The lines and fields of a forensic search in the picture's pixel coordinates, with the editing
// that pointer input does on them: a vertex dragged, a whole area moved and scaled. Shapes come
// from the heap given to init. Main thread only.
class ShapeEditor {
 public:
  class DrawStyle {
   public:
    virtual ~DrawStyle() = default;
    virtual void drawPolyline(const ShapeEditor* editor, gfx::ICanvas* canvas,
                              const UIPoint* points, uint32_t count, uint32_t markerStep,
                              uint32_t flags, float alpha) = 0;
    virtual void drawPolygon(const ShapeEditor* editor, gfx::ICanvas* canvas,
                             const UIPoint* points, uint32_t count, uint32_t markerStep,
                             uint32_t flags, float alpha) = 0;
  };

  // One touch as the editor reads it: id, view position and contact size (0 when unknown).
  struct Touch {
    uint64_t id;
    UIPoint position;
    float size;
  };

  static constexpr float MIN_LENGTH = 80.0f;
  static constexpr float MERGE_DISTANCE = 44.0f;
  static constexpr size_t MAX_SHAPES = 64;

  ShapeEditor();
  ~ShapeEditor();
  ShapeEditor(const ShapeEditor&) = delete;
  ShapeEditor& operator=(const ShapeEditor&) = delete;

  void init(utils::IHeap* heap, DrawStyle* drawStyle);
  void clear();
  // Null when the heap or the list has no room.
  EditorShape* addShape(int32_t kind);
  bool pushPoint(EditorShape* shape, const UIPoint& point);
  // Moves the shapes' points with the area; proposed shapes keep their view fractions.
  void setArea(const UIRect& rect);
  void setEditable(bool editable) { editable_ = editable ? 1 : 0; }
  bool isEditable() const { return editable_ != 0; }
  void setSecondFlag(bool flag) { secondFlag_ = flag ? 1 : 0; }
  void handleEvent(UIInputEvent* event, const IVideoViewStateTransform& transform);
  void updateFrame();

  // A press at p (editor coordinates): picks the nearest vertex within the touch's tolerance, or
  // else the area under p for a whole-shape move. True when a shape is active.
  bool beginTouch(const UIPoint& p, const Touch& touch, const IVideoViewStateTransform& transform);
  bool moveTouch(const UIPoint& p, const Touch& touch);
  // Drops points that lie within minDistance (view pixels) of the point kept before them.
  static void mergeCloseVertices(EditorShape* shape, float minDistance,
                                 const IVideoViewStateTransform& transform);

  const UIRect& area() const { return area_; }
  size_t shapeCount() const { return shapes_.size(); }
  EditorShape* shapeAt(size_t index) const { return shapes_[index]; }
  EditorShape* activeShape() const { return activeShape_; }
  int64_t trackedTouch() const { return trackedTouch_; }
  DrawStyle* drawStyle() const { return drawStyle_; }

 private:
  bool dragVertex(const UIPoint& p);

  UIRect area_;
  utils::InlineVector<EditorShape*, 8> shapes_;
  utils::IHeap* heap_ = utils::defaultHeap();
  EditorShape* activeShape_ = nullptr;
  int32_t draggedVertex_ = -1;  // index into the active shape's points
  utils::InlineVector<UIPoint, EditorShape::INLINE_POINTS> moveOrigin_;
  int64_t trackedTouch_ = -1;
  int32_t nextId_[3] = {};
  ZoomPanViewport viewport_;
  uint8_t editable_ = 0;
  uint8_t secondFlag_ = 1;
  DrawStyle* drawStyle_ = nullptr;
};

}  // namespace video
