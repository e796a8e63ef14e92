#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "video/view/view_instance_description.h"
#include "video/view/view_shape.h"

struct UIInputEvent;

namespace gfx {
class ICanvas;
}

namespace video {

class IVideo;
class VideoViewControl;
class VideoViewDrawStyle;
class ViewInstanceData;
struct VideoDrawRecord;

// One view of the camera picture inside a video view control: the whole picture, a digitally
// zoomed region, or a dewarped sub-view. It maps points between its instance-normalized
// coordinates (0 to 1 across its rectangle) and normalized source coordinates, and queues shapes
// for the control's flush pass. Made and destroyed by its list's factory. Main thread only.
class ViewInstance {
 public:
  static constexpr size_t SHAPE_SIZE = 32;
  static constexpr size_t VTX_SIZE = 1376;

  explicit ViewInstance(const ViewInstanceDescription& description);
  virtual ~ViewInstance() = default;
  ViewInstance(const ViewInstance&) = delete;
  ViewInstance& operator=(const ViewInstance&) = delete;

  // The kinds of active instance whose outline this one shows and whose interactions it forwards.
  virtual uint64_t instanceFlags() const { return 0; }
  virtual ViewInstanceData* createInstanceData() { return nullptr; }
  virtual void releaseInstanceData(ViewInstanceData* data) {}
  virtual void saveState(ViewInstanceData* data) {}
  virtual void restoreState(ViewInstanceData* data) {}
  virtual const UIRect* rect() const { return &rect_; }
  // Where the picture is drawn.
  virtual const UIRect* videoRect() const { return &rect_; }
  virtual float zoomFactor() const { return 1.0f; }
  // Queues a shape given in normalized source coordinates. When the queue is full it is flushed
  // through style first; without a style the shape is refused.
  virtual bool addShape(VideoViewDrawStyle* style, const ViewShape& shape);
  // Instance-normalized to normalized source coordinates; in and out may be the same buffer.
  virtual void viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const;
  // Normalized source to instance-normalized coordinates; returns how many points it produced.
  virtual uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const;
  // point is in view coordinates; sourceInstance is where the pointer really is when the event
  // was redirected to this, the active instance, else null.
  virtual bool handleEvent(UIInputEvent* event, const UIPoint& point,
                           ViewInstance* sourceInstance) = 0;
  virtual void beginDraw(gfx::ICanvas* canvas) {}
  // 1 while an animation needs further frames.
  virtual int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) = 0;
  virtual void endDraw(gfx::ICanvas* canvas) {}
  virtual void update(const VideoDrawRecord& record) {}
  virtual void updateFrame(float seconds) {}
  virtual void onRectChanged() {}
  virtual void onVideoChanged() {}
  // A video event of type 9 (new stream format) arrived.
  virtual void onVideoEvent() { onVideoChanged(); }

  // Becomes the control's active instance; nothing while detached or already active.
  void activate();
  void deactivate();
  // Rebuilds the control's outline when this is the active instance and restarts its fade.
  void refreshHighlight();
  // Draws the queued shapes in view coordinates through style and empties the queue; with a null
  // style the queue is only emptied.
  void flushShapes(VideoViewDrawStyle* style);
  void normalizedToView(const UIPoint* in, uint64_t count, UIPoint* out) const;
  void viewToNormalized(const UIPoint* in, uint64_t count, UIPoint* out) const;

  const ViewInstanceDescription& description() const { return description_; }
  IVideo* video() const { return video_; }
  VideoViewControl* control() const { return control_; }
  size_t queuedShapeCount() const { return shapeCount_; }

  // Written by the control.
  void setRect(const UIRect& rect) { rect_ = rect; }
  void attach(VideoViewControl* control, IVideo* video) {
    control_ = control;
    video_ = video;
  }

 protected:
  ViewInstanceDescription description_;
  UIRect rect_;
  IVideo* video_ = nullptr;
  VideoViewControl* control_ = nullptr;

 private:
  ViewShape shapes_[SHAPE_SIZE];
  size_t shapeCount_ = 0;
  UIPoint vertices_[VTX_SIZE];
  uint64_t vertexCount_ = 0;
};

}  // namespace video
