#pragma once

#include <cstdint>

#include "ui/core/ui_size.h"

struct UIInputEvent;

namespace gfx {
class ICanvas;
}

namespace video {

class IVideo;
class VideoViewControl;
class ViewInstanceList;
struct LayerDrawContext;
struct VideoDrawRecord;

// One overlay above a control's view instances (analytics, PTZ controls, dewarp control, search
// shapes). The control writes video, control and order when it attaches, detaches or re-attaches
// the layer; it does not own it. Main thread only.
class VideoViewLayer {
 public:
  virtual ~VideoViewLayer() = default;
  // Sees every routed event before the handling pass.
  virtual void observeEvent(UIInputEvent* event, ViewInstanceList* instances) {}
  // True takes the interaction.
  virtual bool handleEvent(UIInputEvent* event, ViewInstanceList* instances) { return false; }
  // 1 asks for another frame.
  virtual int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) = 0;
  virtual void updateFrame(float seconds) {}
  virtual void layout(const UISize& size) {}
  // The instance list changed; null when the layer is removed.
  virtual void attachInstances(ViewInstanceList* instances) {}
  virtual void update(const UISize& viewSize, const VideoDrawRecord& record) {}

  IVideo* video() const { return video_; }
  VideoViewControl* control() const { return control_; }
  uint32_t order() const { return order_; }

  void attach(VideoViewControl* control, IVideo* video, uint32_t order) {
    control_ = control;
    video_ = video;
    order_ = order;
  }

 protected:
  IVideo* video_ = nullptr;
  VideoViewControl* control_ = nullptr;
  uint32_t order_ = 0;
};

}  // namespace video
