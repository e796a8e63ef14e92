#pragma once

#include <cstdint>

#include "video/view/view_instance.h"
#include "video/view/view_instance_data.h"

namespace video {

class DewarpVideoViewStateCompositing;
struct DewarpLensState;

// What the sub-views of a dewarped video view share: the lens state of their dewarp state, the
// region each may ask the camera for, the per-frame job into the compositing target and the
// stored view parameters. Made by the dewarp instance factory. Main thread only.
class DewarpViewInstance : public ViewInstance {
 public:
  // The 16 bytes of view parameters a layout entry stores, as the tag "data".
  class DewarpData final : public ViewInstanceData {
   public:
    bool archive(io::Archiver& archiver) override;
    bool unarchive(io::Unarchiver& unarchiver) override;

    float values[4] = {};
  };

  DewarpViewInstance(const ViewInstanceDescription& description,
                     DewarpVideoViewStateCompositing* compositing)
      : ViewInstance(description), compositing_(compositing) {}

  ViewInstanceData* createInstanceData() override;
  void releaseInstanceData(ViewInstanceData* data) override;
  void saveState(ViewInstanceData* data) override;
  void restoreState(ViewInstanceData* data) override;
  void beginDraw(gfx::ICanvas* canvas) override;
  void endDraw(gfx::ICanvas* canvas) override;

  // The view parameters in the form of a layout entry.
  virtual void getPtzPosition(float out[4]) const = 0;
  virtual void setPtzPosition(const float in[4]) = 0;
  // The part of the picture the view shows, normalized.
  virtual void sourceBounds(UIRect* out) const = 0;
  virtual void beginPtzGesture(bool zoomOnly) {}
  virtual bool movePtz(float dx, float dy, float dz, bool continuous) { return false; }
  virtual void endPtzGesture() {}
  virtual bool setPtzAngles(float pan, float tilt, float zoom) { return false; }
  virtual bool getPtzAngles(float* pan, float* tilt, float* zoom) const { return false; }
  virtual bool getPtzLimits(float panRange[2], float tiltRange[2], float zoomRange[2]) const {
    return false;
  }
  virtual void setLensParameters(const DewarpLensState* lensState) { lensState_ = lensState; }

  // Asks the camera for the region the view shows as sub-stream subviewIndex.
  void requestSubview(bool replace);
  // Where the picture lies in the frame's texture (uv) and which part of the texture holds video
  // (bounds); true when the view reads sub-streams.
  bool sourceRegionForFrame(const VideoDrawRecord& record, UIRect* uv, UIRect* bounds) const;

  void setCalibrationMode(bool on) { calibrationMode_ = on ? 1 : 0; }
  bool calibrationMode() const { return calibrationMode_ != 0; }
  void setSubviewRequests(bool on) { subviewRequests_ = on ? 1 : 0; }
  bool subviewRequests() const { return subviewRequests_ != 0; }
  void setSubviewIndex(int32_t index) { subviewIndex_ = index; }
  int32_t subviewIndex() const { return subviewIndex_; }
  const DewarpLensState* lensState() const { return lensState_; }
  const UIRect& regionInTarget() const { return regionInTarget_; }

 protected:
  // A rectangle bends into its 16 outline points and a line into 8 points, so that both follow
  // the projection; a polygon stays as it is. out has room for 16 points.
  static ViewShape bendShape(const ViewShape& shape, UIPoint* out);
  // The source rectangle (texture pixels) and bounds of this frame's job; also places the view
  // in the compositing target.
  void prepareJob(const VideoDrawRecord& record, UIRect* sourceRect, float bounds[4]);
  // The view's part of the compositing target drawn into its rectangle.
  void drawComposited(VideoViewDrawStyle* style, const VideoDrawRecord& record);
  // The bounding box of points mapped with viewToSource, clamped to the picture.
  void boundsOf(const UIPoint* points, int count, UIRect* out) const;

  DewarpVideoViewStateCompositing* compositing_;
  const DewarpLensState* lensState_ = nullptr;
  uint8_t calibrationMode_ = 0;
  uint8_t subviewRequests_ = 0;
  int32_t subviewIndex_ = -1;
  UIRect regionInTarget_;
};

}  // namespace video
