#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"
#include "ui/core/ui_point.h"
#include "video/view/video_view_layer.h"

namespace video {

struct VcaShapeList;

// The layer that outlines the camera's analytics objects in every view instance showing them and
// points an arrow at the edge of every instance that does not; selected objects stand out, and a
// tap on an object reports its tag. Off until the pane's setting turns it on. Main thread only.
class VCADisplay final : public VideoViewLayer {
 public:
  static constexpr uint32_t MAX_SELECTION = 16;
  static constexpr uint32_t MAX_OBJECT_POINTS = 1024;
  static constexpr float TAP_DISTANCE_SQUARED = 5.0f;
  static constexpr float LINE_WIDTH = 2.0f;

  ~VCADisplay() override = default;

  void setEnabled(bool enabled) { enabled_ = enabled ? 1 : 0; }
  bool isEnabled() const { return enabled_ != 0; }
  // Keeps the first MAX_SELECTION identifiers.
  void setSelection(const uint32_t* ids, uint32_t count);
  void clearSelection() { selectionCount_ = 0; }
  bool isSelected(uint32_t id) const;
  uint32_t selectionCount() const { return selectionCount_; }

  void observeEvent(UIInputEvent* event, ViewInstanceList* instances) override;
  int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) override;

  // Gets the tapped object's tag, or the device type for an object without one.
  utils::Callback<void(uint8_t)> tapCallback;

 private:
  // The object's points into points_; 0 when its indices leave the frame's coordinates.
  uint32_t copyPoints(const VcaShapeList& frame, uint32_t object);
  uint8_t tagAt(const VcaShapeList& frame, const UIPoint& point, uint8_t deviceType);

  uint32_t selection_[MAX_SELECTION] = {};
  uint32_t selectionCount_ = 0;
  uint8_t enabled_ = 1;
  UIPoint pressPoint_;
  UIPoint points_[MAX_OBJECT_POINTS];
};

}  // namespace video
