/*
 * Test doubles for the video view: a drawing style, a view instance with its factory, and a layer.
 * They record what the view hands them in public members and answer with values the test sets
 * beforehand, so a test can drive a real view and then inspect the calls it made.
 */
#pragma once

#include <string>
#include <vector>

#include "ui/core/event/ui_input_event.h"
#include "video/view/default_view_instance_factory.h"
#include "video/view/layer_draw_context.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/video_view_layer.h"
#include "video/view/view_instance.h"

namespace viewtest {

// A shape as the style received it, points in view coordinates.
struct DrawnShape {
  video::ViewShape shape;
  // Copied point by point, so a test can read them after the draw call has returned.
  std::vector<UIPoint> points;
};

// Keeps every picture rectangle and shape handed to it.
class RecordingStyle final : public video::VideoViewDrawStyle {
 public:
  void drawVideo(const video::VideoDrawRecord&, const UIRect& rect) override {
    videoRects.push_back(rect);
  }
  void drawShapes(const video::ViewShapeRange& shapes) override {
    // Counts calls, not shapes: an empty range still adds one.
    ++flushes;
    for (const video::ViewShape* s = shapes.begin; s != shapes.end; ++s) {
      drawn.push_back({*s, std::vector<UIPoint>(s->points, s->points + s->pointCount)});
    }
  }

  std::vector<UIRect> videoRects;
  std::vector<DrawnShape> drawn;
  int flushes = 0;
};

// An instance whose answers the test sets, logging what reaches it.
class ScriptedInstance final : public video::ViewInstance {
 public:
  explicit ScriptedInstance(const video::ViewInstanceDescription& description)
      : ViewInstance(description) {}

  uint64_t instanceFlags() const override { return flags; }
  uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const override {
    // The base class converts all points first, then the count is lowered. With 4 points and a cut
    // of 1 the result is 3; a cut of 4 or more gives 0, since the unsigned subtraction would
    // otherwise wrap.
    const uint64_t n = ViewInstance::sourceToView(in, count, out);
    return n > cut ? n - cut : 0;
  }
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   video::ViewInstance* source) override {
    // Logged before answering, so refused events appear too.
    events.push_back({event->type, point, source});
    return takesEvents;
  }
  int32_t draw(video::VideoViewDrawStyle*, const video::VideoDrawRecord&) override { return 0; }

  struct Received {
    uint32_t type;
    UIPoint point;
    video::ViewInstance* source;
  };
  uint64_t flags = 0;
  uint64_t cut = 0;  // points sourceToView drops from the end
  bool takesEvents = true;
  std::vector<Received> events;
};

// Makes ScriptedInstances.
class ScriptedFactory final : public video::DefaultViewInstanceFactory {
 public:
  video::ViewInstance* create(const video::ViewInstanceDescription& description,
                              video::ViewInstanceData*) override {
    // Allocated from the factory's own heap; the instance data is ignored.
    return utils::heapNew<ScriptedInstance>(heap_, description);
  }
};

// A layer that logs the events offered to it under its name.
class LoggingLayer final : public video::VideoViewLayer {
 public:
  // Layers sharing one log reveal the order in which they were asked. The log is not owned and
  // must outlive the layer.
  LoggingLayer(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}

  void observeEvent(UIInputEvent*, video::ViewInstanceList*) override { ++observed; }
  bool handleEvent(UIInputEvent*, video::ViewInstanceList*) override {
    log_->push_back(name_);
    return takes;
  }
  int32_t draw(gfx::ICanvas*, const video::LayerDrawContext& context) override {
    lastHighlight = context.highlight;
    return 0;
  }

  bool takes = false;
  int observed = 0;
  const video::ViewShape* lastHighlight = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

}  // namespace viewtest
