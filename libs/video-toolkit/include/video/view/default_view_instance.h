#pragma once

#include "video/view/view_instance.h"

namespace video {

// The whole picture fitted into the instance rectangle by its aspect; takes no input.
class DefaultViewInstance : public ViewInstance {
 public:
  explicit DefaultViewInstance(const ViewInstanceDescription& description)
      : ViewInstance(description) {}

  const UIRect* videoRect() const override { return &fittedRect_; }
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   ViewInstance* sourceInstance) override {
    return false;
  }
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) override;

 private:
  UIRect fittedRect_;
};

}  // namespace video
