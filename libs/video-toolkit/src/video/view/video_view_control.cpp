/*
 * Routes layout, drawing, frame updates and input between a stack of layers, kept sorted by order,
 * and a grid of view instances that show the same video. Layers get an event first, highest order
 * first; only if none takes it does it reach the instances, where a press selects the active
 * instance and later events follow it. Drawing runs the other way: instances, then layers from the
 * lowest order up, then the shapes queued during both. Changing the instance list drops the
 * active, source and capture pointers.
 */
#include "video/view/video_view_control.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "video/view/layer_draw_context.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/video_view_layer.h"
#include "video/view/view_instance.h"
#include "video/view/view_instance_list.h"
#include "video/view/view_shape.h"

namespace video {

namespace {

constexpr uint32_t VIDEO_EVENT_FORMAT_CHANGED = 9;

// Edges included, unlike UIRect::contains.
bool containsWithEdges(const UIRect& r, const UIPoint& p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Puts alpha in the top byte of an ARGB white, so it must be 0 to 255; 128 gives 0x80FFFFFF.
uint32_t whiteWithAlpha(uint32_t alpha) { return (alpha << 24) | 0x00FFFFFFu; }

}  // namespace

// Keeps layers_ in ascending order. A new layer goes in front of entries with an equal order, so
// it draws before them and is offered events after them.
void VideoViewControl::addLayer(VideoViewLayer* layer, uint32_t order) {
  size_t position = layers_.size();
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i].order >= order) {
      position = i;
      break;
    }
    FATAL_ASSERT_MSG(layers_[i].layer != layer, "it->layer != layer");
  }
  const bool stored = layers_.push_back({layer, order});
  FATAL_ASSERT_MSG(stored, "the layer stack cannot grow");
  // The pushed entry only makes room. Shifting runs from the end so that nothing is overwritten
  // before it is moved: orders 1, 3, 5 plus a new 3 give 1, new 3, 3, 5.
  for (size_t i = layers_.size() - 1; i > position; --i) layers_[i] = layers_[i - 1];
  layers_[position] = {layer, order};
  layer->attach(this, video_, order);
  layer->attachInstances(instanceList_);
  layer->layout({rect_.right - rect_.left, rect_.bottom - rect_.top});
}

// Detaches the layer by passing a null video and a null instance list before its entry goes. A
// layer that is not in the stack is ignored.
void VideoViewControl::removeLayer(VideoViewLayer* layer) {
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i].layer != layer) continue;
    layer->attach(this, nullptr, layers_[i].order);
    layer->attachInstances(nullptr);
    layers_.erase(i);
    // A removed layer may be destroyed; it cannot keep the interaction.
    if (capturingLayer_ == layer) capturingLayer_ = nullptr;
    return;
  }
}

void VideoViewControl::reattachLayers() {
  for (const LayerEntry& entry : layers_) {
    entry.layer->attach(this, video_, entry.order);
    entry.layer->attachInstances(instanceList_);
  }
}

// Instances are told first, while video_ still holds the previous video; an instance must
// therefore use the video passed to attach and not ask the control for it.
void VideoViewControl::setVideo(IVideo* video) {
  if (instanceList_) {
    for (ViewInstance* instance : *instanceList_) {
      instance->attach(this, video);
      instance->onVideoChanged();
    }
  }
  // Has to precede reattachLayers, which reads video_.
  video_ = video;
  reattachLayers();
}

// Old instances are detached before new ones are attached, so an instance present in both lists
// ends up attached.
void VideoViewControl::setInstanceList(ViewInstanceList* list) {
  if (instanceList_) {
    for (ViewInstance* instance : *instanceList_) {
      instance->attach(nullptr, nullptr);
      instance->onVideoChanged();
    }
  }
  instanceList_ = list;
  if (list) {
    for (ViewInstance* instance : *list) {
      instance->attach(this, video_);
      instance->onVideoChanged();
    }
    reattachLayers();
  }
  layoutInstances();
  if (activeInstance_) {
    // Cleared before the notification, which makes onActiveInstanceChanged return at once; draw
    // shows no highlight without an active instance.
    activeInstance_ = nullptr;
    onActiveInstanceChanged(nullptr);
  }
  // Both could still refer to the previous arrangement, and a later drag or release would
  // otherwise act on them.
  sourceInstance_ = nullptr;
  capturingLayer_ = nullptr;
}

// Keeps the control's origin and moves only its right and bottom edges. Layers receive the bare
// size, instances a rectangle that includes the origin.
void VideoViewControl::layout(const UISize& size) {
  rect_ = {rect_.left, rect_.top, rect_.left + size.width, rect_.top + size.height};
  layoutInstances();
  for (const LayerEntry& entry : layers_) entry.layer->layout(size);
}

// Derives the grid from the furthest column and row that an instance's span reaches, with at least
// one of each, so the divisions below never see zero. For a width of 100 at origin 0 and three
// columns the cell is 33 wide, and the columns become 0 to 32, 33 to 65 and 66 to 100.
void VideoViewControl::layoutInstances() {
  if (!instanceList_) return;
  int columns = 1;
  int rows = 1;
  for (const ViewInstance* instance : *instanceList_) {
    const ViewInstanceDescription& d = instance->description();
    if (d.column + d.columnSpan > columns) columns = d.column + d.columnSpan;
    if (d.row + d.rowSpan > rows) rows = d.row + d.rowSpan;
  }
  const float x0 = rect_.left;
  const float y0 = rect_.top;
  // Adding 0.5 and truncating rounds a non-negative size to the nearest whole unit, which keeps
  // cell edges on whole steps from the origin.
  const float cellWidth = static_cast<float>(static_cast<int64_t>((rect_.right - x0) / columns + 0.5f));
  const float cellHeight = static_cast<float>(static_cast<int64_t>((rect_.bottom - y0) / rows + 0.5f));
  for (ViewInstance* instance : *instanceList_) {
    const ViewInstanceDescription& d = instance->description();
    const int columnEnd = d.column + d.columnSpan;
    const int rowEnd = d.row + d.rowSpan;
    UIRect r;
    r.left = static_cast<float>(d.column) * cellWidth + x0;
    r.top = static_cast<float>(d.row) * cellHeight + y0;
    // Neighbouring cells keep one unit apart; the last column and row end at the control's edge,
    // whatever the rounding of the cell size.
    r.right = columnEnd < columns ? static_cast<float>(columnEnd) * cellWidth + x0 - 1.0f
                                  : rect_.right;
    r.bottom = rowEnd < rows ? static_cast<float>(rowEnd) * cellHeight + y0 - 1.0f : rect_.bottom;
    instance->setRect(r);
    instance->onRectChanged();
  }
}

void VideoViewControl::update(const UISize& viewSize, const VideoDrawRecord& record) {
  for (const LayerEntry& entry : layers_) entry.layer->update(viewSize, record);
  if (!instanceList_) return;
  for (ViewInstance* instance : *instanceList_) instance->update(record);
}

void VideoViewControl::updateFrame(float seconds) {
  for (const LayerEntry& entry : layers_) entry.layer->updateFrame(seconds);
  if (instanceList_) {
    for (ViewInstance* instance : *instanceList_) instance->updateFrame(seconds);
  }
  // Runs on below zero; draw clamps it before use.
  highlightAlpha_ -= seconds;
}

// Returns 1 as soon as one instance or layer answers 1 from its draw, otherwise 0. An instance
// list must be set, though style may be null, in which case the canvas is null too.
int32_t VideoViewControl::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  FATAL_ASSERT(instanceList_ != nullptr);
  gfx::ICanvas* canvas = style ? style->canvas() : nullptr;
  int32_t result = 0;
  float clamped = highlightAlpha_ < 0 ? 0 : (highlightAlpha_ > 1 ? 1 : highlightAlpha_);
  const uint32_t alpha = static_cast<uint32_t>(clamped * 255.0f);
  // The second colour gets a quarter of the first one's alpha: 200 gives 200 and 50. The shape is
  // a local that lives until the queued shapes are flushed at the end of this method.
  ViewShape highlight{ViewShape::Type_Polygon, OUTLINE_POINTS, outline_, whiteWithAlpha(alpha),
                      whiteWithAlpha(alpha / 4), 0, 1.0f};
  const bool showHighlight = activeInstance_ && alpha > 0;

  int highlighted = 0;
  for (ViewInstance* instance : *instanceList_) {
    instance->beginDraw(canvas);
    if (instance->draw(style, record) == 1) result = 1;
    // Only instances whose flags share a bit with the active one's kind show its outline: kind 4
    // matches flags 6 but not flags 2.
    if (showHighlight && instance != activeInstance_ &&
        (activeInstance_->description().kind & instance->instanceFlags()) != 0) {
      if (instance->addShape(style, highlight)) ++highlighted;
    }
    instance->endDraw(canvas);
  }

  // Layers get the highlight only when no instance accepted it, so it is not drawn twice.
  const LayerDrawContext context{activeInstance_,    instanceList_, rect_, record.pictureSize,
                                 style, showHighlight && highlighted == 0 ? &highlight : nullptr};
  for (const LayerEntry& entry : layers_) {
    if (entry.layer->draw(canvas, context) == 1) result = 1;
  }

  // Everything queued while the instances and layers drew goes above the layers' own drawing,
  // clipped per instance.
  for (ViewInstance* instance : *instanceList_) {
    instance->beginDraw(canvas);
    instance->flushShapes(style);
    instance->endDraw(canvas);
  }
  return result;
}

// Offers the event to the layers, then to the instances. Every exit marks it handled, even when
// there is no video, no instance list or no position.
void VideoViewControl::handleEvent(UIInputEvent* event, uint32_t maxOrder) {
  int16_t position[1][2];
  if (!video_ || !instanceList_ || getTouchPositions(*event, position, 1) == 0) {
    event->handled = 1;
    return;
  }
  UIPoint p{static_cast<float>(position[0][0]), static_cast<float>(position[0][1])};

  VideoViewLayer* taker = nullptr;
  for (size_t i = layers_.size(); i-- > 0;) {
    const LayerEntry entry = layers_[i];
    // Layers above maxOrder are left out entirely, and one that held the interaction loses it.
    if (entry.order > maxOrder) {
      if (entry.layer == capturingLayer_) capturingLayer_ = nullptr;
      continue;
    }
    // Every layer up to maxOrder observes the event, even after another took it; handleEvent is
    // offered only until the first layer accepts.
    entry.layer->observeEvent(event, instanceList_);
    if (!taker && entry.layer->handleEvent(event, instanceList_)) {
      taker = entry.layer;
      capturingLayer_ = taker;
    }
  }
  if (taker) {
    lastEventPoint_ = p;
    event->handled = 1;
    return;
  }

  // A press, or a wheel event with source 0, chooses the target afresh. Other events go to the
  // instance that is already active.
  const bool starts = event->type == UET_PointerDown ||
                      (event->type == UET_Wheel && event->wheel.source == 0);
  if (starts) {
    capturingLayer_ = nullptr;
    sourceInstance_ = nullptr;
    ViewInstance* target = nullptr;
    for (ViewInstance* instance : *instanceList_) {
      if (!containsWithEdges(*instance->rect(), p)) continue;
      // A press on an instance linked to the active one is tried on the active one first, with the
      // point converted into its view. If that fails, the pressed instance gets the event itself
      // and may become active.
      if (activeInstance_ && activeInstance_ != instance &&
          (activeInstance_->description().kind & instance->instanceFlags()) != 0) {
        UIPoint converted;
        if (convertPoint(instance, activeInstance_, p, &converted, true) &&
            containsWithEdges(*activeInstance_->rect(), converted) &&
            activeInstance_->handleEvent(event, converted, instance)) {
          target = activeInstance_;
          sourceInstance_ = instance;
          // Saved before p is replaced, because later clamping works in the source instance's
          // coordinates.
          lastClampedPoint_ = p;
          p = converted;
          break;
        }
      }
      if (instance->handleEvent(event, p, nullptr)) {
        target = instance;
        break;
      }
    }
    // When no instance took the press, target is null and the active instance is cleared. The
    // member is set before the call, since onActiveInstanceChanged tests it.
    if (target != activeInstance_) {
      activeInstance_ = target;
      onActiveInstanceChanged(target);
      if (target) capturingLayer_ = nullptr;
    }
  } else if (activeInstance_ && !capturingLayer_) {
    if (!sourceInstance_) {
      activeInstance_->handleEvent(event, p, nullptr);
    } else {
      const UIRect& source = *sourceInstance_->rect();
      // Each axis is held separately at its last value inside the source instance. With x limited
      // to 0 to 100, a drag from (90, 40) to (130, 50) continues as (90, 50).
      if (p.x >= source.left && p.x <= source.right) {
        lastClampedPoint_.x = p.x;
      } else {
        p.x = lastClampedPoint_.x;
      }
      if (p.y >= source.top && p.y <= source.bottom) {
        lastClampedPoint_.y = p.y;
      } else {
        p.y = lastClampedPoint_.y;
      }
      UIPoint converted;
      if (convertPoint(sourceInstance_, activeInstance_, p, &converted, true)) {
        activeInstance_->handleEvent(event, converted, sourceInstance_);
        p = converted;
      }
    }
  }

  // Release ends the drag but leaves the active instance selected.
  if (event->type == UET_PointerUp) {
    sourceInstance_ = nullptr;
    capturingLayer_ = nullptr;
  }
  lastEventPoint_ = p;
  event->handled = 1;
}

void VideoViewControl::onVideoEvent(IVideo* video, uint32_t eventType) {
  if (video != video_ || eventType != VIDEO_EVENT_FORMAT_CHANGED || !instanceList_) return;
  for (ViewInstance* instance : *instanceList_) instance->onVideoEvent();
}

// Scales the point to 0 to 1 within from's rectangle, goes through source coordinates into to's
// view, and with toView scales it up to that rectangle. If both mappings change nothing, x 150 in
// 100 to 300 becomes 0.25, then 100 in 0 to 400. from's rectangle must have width and height. out
// is written even when the result is false.
bool VideoViewControl::convertPoint(const ViewInstance* from, const ViewInstance* to,
                                    const UIPoint& point, UIPoint* out, bool toView) const {
  const UIRect& a = *from->rect();
  UIPoint u{(point.x - a.left) / (a.right - a.left), (point.y - a.top) / (a.bottom - a.top)};
  from->viewToSource(&u, 1, &u);
  const uint64_t n = to->sourceToView(&u, 1, &u);
  if (toView) {
    const UIRect& b = *to->rect();
    *out = {b.left + u.x * (b.right - b.left), b.top + u.y * (b.bottom - b.top)};
  } else {
    *out = u;
  }
  return n != 0;
}

void VideoViewControl::onActiveInstanceChanged(ViewInstance* instance) {
  if (!activeInstance_) return;
  if (instance == activeInstance_ && instanceList_) {
    int i = 0;
    // Walks round the unit square in steps of 0.1: 11, 9, 11 and 11 points, 42 in all, which
    // outline_ must hold. Corner (0, 1) occurs twice and the last point repeats the first. Points
    // along the edges let the outline follow a mapping that bends straight lines.
    for (int k = 0; k <= 10; ++k) outline_[i++] = {static_cast<float>(k) * 0.1f, 0.0f};
    for (int k = 1; k <= 9; ++k) outline_[i++] = {1.0f, static_cast<float>(k) * 0.1f};
    for (int k = 10; k >= 0; --k) outline_[i++] = {static_cast<float>(k) * 0.1f, 1.0f};
    for (int k = 10; k >= 0; --k) outline_[i++] = {0.0f, static_cast<float>(k) * 0.1f};
    activeInstance_->viewToSource(outline_, OUTLINE_POINTS, outline_);
  }
  highlightAlpha_ = HIGHLIGHT_START;
}

}  // namespace video
