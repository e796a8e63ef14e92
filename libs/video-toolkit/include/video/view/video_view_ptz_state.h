#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "video/view/video_view_layer.h"

namespace video {

class VCADisplay;
class ViewInstance;
struct DecodedVideoFrame;
struct VcaObject;

// The PTZ overlay of a pane: a double tap centres the camera on the point, or hands it the
// analytics object under it; a press selects that object in the analytics overlay; two fingers
// stop the camera. Acts only while the frame carries the camera's orientation. Main thread only.
class VideoViewPTZState final : public VideoViewLayer {
 public:
  static constexpr uint32_t BLOCK_BYTES = 32;

  explicit VideoViewPTZState(VCADisplay* analyticsOverlay) : analyticsOverlay_(analyticsOverlay) {}

  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_ != 0; }
  // Whether the events it sees are marked handled (and so taken from the layers below).
  void setConsumeEvents(bool consume) { consumeEvents_ = consume ? 1 : 0; }

  bool handleEvent(UIInputEvent* event, ViewInstanceList* instances) override;
  int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) override;
  void attachInstances(ViewInstanceList* instances) override;

 private:
  void press(UIInputEvent* event, const UIPoint& point, const DecodedVideoFrame& frame);
  const VcaObject* pickObject(const UIPoint& point);
  // Maps a view point through the pressed instance into normalized source coordinates.
  UIPoint toSource(const UIPoint& point) const;
  void centreOn(const UIPoint& point, const DecodedVideoFrame& frame);

  // Pan, tilt and zoom factor as the first three f32.
  uint8_t currentBlock_[BLOCK_BYTES] = {};
  UIPoint pressPoint_;
  ViewInstance* pressInstance_ = nullptr;
  uint8_t consumeEvents_ = 0;
  uint8_t enabled_ = 0;
  VCADisplay* analyticsOverlay_;
};

}  // namespace video
