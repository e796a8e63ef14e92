#pragma once

namespace video {
struct DecodedVideoFrame;
struct VideoStatusEvent;
}  // namespace video

namespace app {

class UIVideoView;

// What a video view reports to the controller of its session. Main thread only.
class UIVideoViewVideoDelegate {
 public:
  virtual ~UIVideoViewVideoDelegate() = default;
  // Every new frame before it is converted; setting *skip keeps the view's converted picture
  // (when it has one) in place of this frame.
  virtual void onFrameTime(UIVideoView* view, const video::DecodedVideoFrame* frame, bool* skip) = 0;
  // Every event of the attached video.
  virtual void onVideoEvent(UIVideoView* view, const video::VideoStatusEvent* event) = 0;
};

}  // namespace app
