#include "video/view/video_view_roi_state.h"

#include "ui/core/event/ui_input_event.h"
#include "video/decode/decoded_video_frame.h"
#include "video/region/i_region_of_interest_controller.h"
#include "video/video_manager/video.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/view_geometry.h"

namespace video {

namespace {

constexpr float MAX_PICTURE_WIDTH = 2147483520.0f;  // the largest float below 2^31

// The viewport's region goes to the camera as {centre x, centre y, scale, 0}.
bool offerRegion(void* context, const float region[4], uint32_t) {
  auto* video = static_cast<IVideo*>(context);
  if (!video) return false;
  return video->setRegionOfInterest({{region[0], region[1], region[2], 0}}, false, 0);
}

}  // namespace

VideoViewROIState::VideoViewROIState(const ViewInstanceDescription& description)
    : ViewInstance(description) {}

void VideoViewROIState::resetZoom() {
  pictureAspect_ = 0;
  connectionSign_ = 0;
  viewport_.reset();
}

bool VideoViewROIState::zoomToRect(float x, float y, float width, float height) {
  return viewport_.zoomToRect(x, y, width, height);
}

void VideoViewROIState::viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const {
  for (uint64_t i = 0; i < count; ++i) {
    out[i] = {(in[i].x - offsetX_) / scaleX_, (in[i].y - offsetY_) / scaleY_};
  }
}

uint64_t VideoViewROIState::sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const {
  for (uint64_t i = 0; i < count; ++i) {
    out[i] = {in[i].x * scaleX_ + offsetX_, in[i].y * scaleY_ + offsetY_};
  }
  return count;
}

bool VideoViewROIState::handleEvent(UIInputEvent* event, const UIPoint&, ViewInstance*) {
  if (event->type == UET_Wheel) refreshHighlight();
  // The viewport's frame starts at (0, 0), so it reads the event's own view coordinates.
  const bool taken = viewport_.handleEvent(event);
  if (taken && viewport_.isInteracting()) overviewAlpha_ = OVERVIEW_START;
  return taken;
}

void VideoViewROIState::updateFrame(float seconds) {
  if (video_) {
    const int32_t sign = video_->getConnectionState(nullptr) == 0 ? 1 : -1;
    DecodedVideoFrame frame;
    const float* region = nullptr;
    // The pixel aspect comes from the stream: a picture it makes narrower than one pixel (or
    // wider than a size can hold) would give the viewport no content and the camera a region of
    // NaNs. Such a frame counts as none: the picture size stays as it was.
    const bool known = video_->getFrameInfo(&frame) && frame.width > 0 && frame.height > 0;
    const float width = known ? static_cast<float>(frame.width) * pixelAspect(frame) : 0;
    if (width >= 1 && width < MAX_PICTURE_WIDTH) {
      const float height = static_cast<float>(frame.height);
      const float aspect = height / width;
      if (aspect != pictureAspect_ || sign != connectionSign_) {
        viewport_.setPictureSize(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                 sign != connectionSign_);
        pictureAspect_ = aspect;
      }
      connectionSign_ = sign;
      if (frame.flags & DecodedVideoFrame::Flag_Region) region = frame.region;
    }
    viewport_.advance(seconds, region);
    const ZoomPanViewport::NormalizedTransform t = viewport_.normalizedTransform();
    scaleX_ = t.scaleX;
    scaleY_ = t.scaleY;
    offsetX_ = t.offsetX;
    offsetY_ = t.offsetY;
  }
  if (viewport_.isInteracting()) {
    refreshHighlight();
    overviewAlpha_ = OVERVIEW_START;
    return;
  }
  const float before = overviewAlpha_;
  overviewAlpha_ -= seconds;
  // 1.5 s after the last interaction the instance stops being active, unless a finger stays down.
  if (before >= 0 && overviewAlpha_ < 0 && !viewport_.hasActiveTouch()) deactivate();
}

int32_t VideoViewROIState::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  const UIRect& placed = viewport_.drawRect();
  videoRect_ = {placed.left + rect_.left, placed.top + rect_.top, placed.right + rect_.left,
                placed.bottom + rect_.top};
  // Until the first step the viewport has placed nothing.
  if (style && !placed.isEmpty()) style->drawVideo(record, videoRect_);
  if (!(overviewAlpha_ > 0)) return 0;
  if (drawStyle_) {
    UIPoint visible[2] = {{0, 0}, {1, 1}};
    viewToSource(visible, 2, visible);
    const float w = rect_.right - rect_.left;
    const float h = rect_.bottom - rect_.top;
    const UIRect frame{OVERVIEW_INSET * w, OVERVIEW_INSET * h, w - OVERVIEW_INSET * w,
                       h - OVERVIEW_INSET * h};
    const float fw = frame.right - frame.left;
    const float fh = frame.bottom - frame.top;
    const UIRect visibleRect{frame.left + fw * visible[0].x, frame.top + fh * visible[0].y,
                             frame.left + fw * visible[1].x, frame.top + fh * visible[1].y};
    drawStyle_->drawOverview(this, style ? style->canvas() : nullptr,
                             overviewAlpha_ < 1 ? overviewAlpha_ : 1, visibleRect, frame);
  }
  return 1;
}

void VideoViewROIState::onRectChanged() {
  viewport_.setFrame(0, 0, static_cast<int32_t>(rect_.right - rect_.left),
                     static_cast<int32_t>(rect_.bottom - rect_.top));
  overviewAlpha_ = 0;
}

void VideoViewROIState::onVideoChanged() {
  pictureAspect_ = 0;
  connectionSign_ = 0;
  viewport_.reset();
  viewport_.setRegionCallback(&offerRegion, video_);
}

}  // namespace video
