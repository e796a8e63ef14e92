#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

struct UIInputEvent;

namespace video {

class IVideo;
class VideoViewDrawStyle;
class VideoViewLayer;
class ViewInstance;
class ViewInstanceList;
struct VideoDrawRecord;

// The model between one camera picture and a video view: view instances laid out on a grid and
// a stack of layers above them, with the per-pass step, the per-frame update, layout, drawing
// and the routing of pointer input. One instance is active: it receives the follow-up events of
// an interaction and its footprint is outlined in the others. Owned by its video view; owns
// neither layers nor instance lists. Main thread only; allocates nothing per frame.
class VideoViewControl {
 public:
  static constexpr int OUTLINE_POINTS = 42;
  static constexpr float HIGHLIGHT_START = 1.5f;

  VideoViewControl() = default;
  VideoViewControl(const VideoViewControl&) = delete;
  VideoViewControl& operator=(const VideoViewControl&) = delete;

  // Among equal orders the newest layer lies lowest. A layer already in the stack is fatal.
  void addLayer(VideoViewLayer* layer, uint32_t order);
  // A layer not in the stack is ignored.
  void removeLayer(VideoViewLayer* layer);
  void setVideo(IVideo* video);
  void setInstanceList(ViewInstanceList* list);
  ViewInstanceList* instanceList() const { return instanceList_; }
  IVideo* video() const { return video_; }

  void layout(const UISize& size);
  void update(const UISize& viewSize, const VideoDrawRecord& record);
  void updateFrame(float seconds);
  // Needs an instance list; 1 when another frame must be drawn.
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record);
  // Routes one event to the layers of order up to maxOrder and the instances; always marks it
  // handled.
  void handleEvent(UIInputEvent* event, uint32_t maxOrder);
  // Type 9 (new stream format) of the control's own video reaches every instance.
  void onVideoEvent(IVideo* video, uint32_t eventType);

  // Maps a view point of `from` into `to` (view coordinates when toView, else to's normalized
  // coordinates); false when `to` cannot show it.
  bool convertPoint(const ViewInstance* from, const ViewInstance* to, const UIPoint& point,
                    UIPoint* out, bool toView) const;
  // Rebuilds the outline when instance is the active one and restarts its fade.
  void onActiveInstanceChanged(ViewInstance* instance);

  // Written through ViewInstance::activate and deactivate.
  void setActiveInstance(ViewInstance* instance) { activeInstance_ = instance; }
  void clearCapturingLayer() { capturingLayer_ = nullptr; }

  const UIRect& rect() const { return rect_; }
  ViewInstance* activeInstance() const { return activeInstance_; }
  VideoViewLayer* capturingLayer() const { return capturingLayer_; }
  float highlightAlpha() const { return highlightAlpha_; }
  const UIPoint* outline() const { return outline_; }
  UIPoint lastEventPoint() const { return lastEventPoint_; }
  size_t layerCount() const { return layers_.size(); }
  VideoViewLayer* layerAt(size_t index) const { return layers_[index].layer; }

 private:
  struct LayerEntry {
    VideoViewLayer* layer;
    uint32_t order;
  };

  void reattachLayers();
  void layoutInstances();

  utils::InlineVector<LayerEntry, 6> layers_;
  ViewInstanceList* instanceList_ = nullptr;
  IVideo* video_ = nullptr;
  UIRect rect_{0, 0, 800, 600};
  ViewInstance* activeInstance_ = nullptr;
  ViewInstance* sourceInstance_ = nullptr;
  VideoViewLayer* capturingLayer_ = nullptr;
  UIPoint lastClampedPoint_;
  UIPoint lastEventPoint_;
  UIPoint outline_[OUTLINE_POINTS];
  float highlightAlpha_ = 0;
};

}  // namespace video
