#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"
#include "video/session/stream_mode.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/vca_display.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style_default.h"
#include "video/view/video_view_ptz_state.h"
#include "video/view/video_view_relative_ptz_control_state.h"
#include "video/view/video_view_relative_ptz_control_state_draw_style_default.h"
#include "video/view/video_view_roi_state_draw_style_default.h"
#include "video/view/view_instance_list.h"

class UIBitmap;
class UIGraphicsContext;

namespace gfx {
struct RenderTarget;
}
namespace io {
class IReadWriteStream;
}
namespace video {
class IVideo;
class VideoViewROIState;
class ViewLayout;
struct DecodedVideoFrame;
struct DewarpLensState;
struct VideoStatusEvent;
}  // namespace video

namespace app {

struct AppServices;
class UIVideoView;
class UIVideoViewStatusCoverView;
class UIVideoViewVideoDelegate;

// What a pane is told by its video view.
class UIVideoViewViewDelegate {
 public:
  virtual ~UIVideoViewViewDelegate() = default;
  // The size whose width-to-height ratio the pane keeps.
  virtual void videoViewAspectChanged(UIVideoView* view, const UISize* size) = 0;
  virtual void videoViewDidReceiveEvent(UIVideoView* view, const video::VideoStatusEvent* event) = 0;
  // The lens or the camera position changed what the image settings may offer.
  virtual void videoViewSettingsChanged(UIVideoView* view, bool a, bool b) = 0;
};

// The camera, stream and stream mode a video view shows, as the wall stores them.
struct VideoSourceInfo {
  uint8_t deviceId[16];
  uint16_t stream;
  uint16_t reserved;
  video::StreamMode mode;
};

// The picture of one camera stream inside an image pane: it converts each new frame into a
// B8G8R8A8 texture of its own, draws it through the view control with its view instances and
// layers, routes pointer input to them, keeps the camera's pre-position list and lays the status
// cover over the picture. The pane calls onRunLoopUpdate once per frame; the view is no run-loop
// item. Main thread only; held by a shared pointer.
class UIVideoView final : public UIView {
 public:
  struct PresetEntry {
    std::u16string name;
    uint16_t index;
    float value1;
    float value2;
  };
  // Pre-position slots a camera may report; higher indices are ignored.
  static constexpr uint32_t MAX_PRESETS = 8;
  static constexpr size_t MAX_PRESET_NAME = 63;

  UIVideoView(AppServices* services, UIPoint origin, UISize size);
  ~UIVideoView() override;

  void onDraw(UIDrawContext* ctx) override;
  // The picture's rectangle inside the video area, for the plain picture only: one instance at fit,
  // no dewarping or pan-tilt-zoom layer, the status cover hidden, a converted texture and the area
  // laid out as drawn.
  bool opaqueDrawRect(const UIDrawContext* ctx, bool subpixel, UIRect* rect) const override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void releaseResources() override;

  void setVideo(video::IVideo* video);
  video::IVideo* video() const { return video_; }
  void setVideoDelegate(UIVideoViewVideoDelegate* delegate) { videoDelegate_ = delegate; }
  void setViewDelegate(UIVideoViewViewDelegate* delegate) { viewDelegate_ = delegate; }
  video::VideoViewControl* viewControl() { return &viewControl_; }
  bool getVideoInfo(VideoSourceInfo* out) const;
  uint32_t capabilityFlags() const { return capabilityFlags_; }
  float borderWidth() const { return borderWidth_; }
  bool isDewarpInactive() const { return !dewarpState_.isEnabled(); }
  const video::DewarpLensState* getLensInfo() const { return &dewarpState_.lensState(); }

  void enableDewarpState(bool on);
  void enablePtzState(bool on);
  bool isPtzStateEnabled() const { return videoViewPTZState_.isEnabled(); }
  void setViewLayout(const video::ViewLayout& layout, bool restore);
  video::ViewLayout* getViewLayout(video::ViewLayout* out) const;
  void setViewMode(uint32_t mode);
  uint32_t viewMode() const { return viewMode_; }
  void setMountType(uint8_t mount);

  // {centre x, centre y, width, height} in picture coordinates; null resets the zoom.
  void setDigitalZoomRect(const float* rect);
  void setVcaDisplayEnabled(bool enabled) { vcaDisplay_.setEnabled(enabled); }
  void applyVcaDisplaySetting(const uint8_t* value, bool apply);
  uint8_t* isVcaDisplayEnabled(uint8_t* out) const;
  bool isVcaDisplayEnabled() const { return vcaDisplay_.isEnabled(); }
  void selectVcaObject(uint32_t id);
  void clearVcaSelection() { vcaDisplay_.clearSelection(); }

  void recallPreset(uint16_t index);
  void storePreset(uint16_t index);
  void clearPreset(uint16_t index);
  void setPresetName(uint16_t index, const char16_t* name);
  void refreshPresetList();
  const std::vector<PresetEntry>& presets() const { return presets_; }
  void setTalkbackActive(bool active);

  void setOverlayVisible(bool visible);
  const std::shared_ptr<UIVideoViewStatusCoverView>& statusCover() const { return statusCover_; }

  // The shown picture in full and, when thumbnail is given, scaled down to fit the maximum size.
  // A maximum of zero or below, or not finite, gives no thumbnail; a thumbnail that cannot be made
  // stays empty beside the full picture.
  std::shared_ptr<UIBitmap>* copySnapshotBitmap(std::shared_ptr<UIBitmap>* full, std::shared_ptr<UIBitmap>* thumbnail,
                                                const UISize* maxThumbnailSize);
  // The picture copySnapshotBitmap would copy, written to stream in a UIBitmap::save format without
  // a copy of its own, and the thumbnail as copySnapshotBitmap makes it (only when written).
  bool writeSnapshot(io::IReadWriteStream* stream, uint32_t format, std::shared_ptr<UIBitmap>* thumbnail,
                     const UISize* maxThumbnailSize);

  // The conversion stage shrinks by 2, 4 and 8 in one pass; a paint halves further itself.
  static constexpr uint32_t MAX_CONVERSION_HALVINGS = 3;

  int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t value);

  const UISize& displaySize() const { return displaySize_; }
  const UIRect& sourceRect() const { return sourceRect_; }
  rhi::Texture* texture() const { return texture_; }
  uint32_t lensState() const { return lensState_; }
  uint64_t lastFrameId() const { return lastFrameId_; }

  // The callbacks the pane and its mode set.
  utils::Callback<void(uint8_t objectId)> vcaObjectCallback_;
  utils::Callback<void(const PresetEntry* entries, uint64_t count, const char16_t* name)> presetListCallback_;

 private:
  // An image surface over the texture a snapshot takes (its pixels not owned, but for a halved
  // texture's full-size conversion) and the rectangle of it that is shown; null without one.
  cairo_surface_t* snapshotPicture(UIRect* rect);
  // The current frame converted at its full size into a texture the surface owns, for a view whose
  // texture holds it halved, and its rectangle; null when it cannot be made.
  cairo_surface_t* fullSizePicture(UIRect* rect);
  void snapshotThumbnail(UIGraphicsContext* graphics, cairo_surface_t* picture, const UIRect& rect,
                         const UISize* maxThumbnailSize, std::shared_ptr<UIBitmap>* thumbnail) const;
  static void onStateEvent(void* context, video::IVideo* video, const video::VideoStatusEvent& event);
  static void onPresetReport(void* context, uint32_t index, const char16_t* name, float value1,
                             float value2, bool defined);
  void handleVideoEvent(const video::VideoStatusEvent& event);
  void handlePresetReport(uint32_t index, const char16_t* name, float value1, float value2, bool defined);
  void releaseTexture();
  // How often the conversion halves the frame: as often as the last draw shrank the whole picture
  // by more than 2 on both axes (at most MAX_CONVERSION_HALVINGS), never while dewarping or for a
  // source other than the frame's whole size from an even texel.
  uint32_t conversionHalvings(const video::DecodedVideoFrame& frame) const;
  // The area inside the border that onDraw clips the picture to, for a view of size drawn at pixel
  // size pixel.
  UIRect videoArea(const UISize& size, float pixel, bool subpixel) const;
  bool handleLocal(const UIInputEvent* form, bool onlyInside);
  bool drawRecord(video::VideoDrawRecord* record, const video::DecodedVideoFrame& frame, float scale,
                  uint32_t flags, bool withFrame) const;

  AppServices* services_;
  video::IVideo* video_ = nullptr;
  video::VCADisplay vcaDisplay_;
  video::VideoViewControl viewControl_;
  video::VideoViewDrawStyleDefault drawStyle_;
  video::ViewInstanceList instanceList_;
  video::VideoViewROIState* roiState_ = nullptr;
  video::VideoViewROIStateDrawStyleDefault roiDrawStyle_;
  video::VideoViewPTZState videoViewPTZState_;
  video::VideoViewRelativePTZControlState relativePtzState_;
  video::VideoViewRelativePTZControlStateDrawStyleDefault joystickDrawStyle_;
  UIRect sourceRect_{};
  UISize displaySize_{1, 1};
  rhi::Texture* texture_ = nullptr;
  gfx::RenderTarget* renderTarget_ = nullptr;
  rhi::TextureDesc textureDesc_;
  UIVideoViewViewDelegate* viewDelegate_ = nullptr;
  UIVideoViewVideoDelegate* videoDelegate_ = nullptr;
  std::vector<PresetEntry> presets_;
  UISize videoAreaSize_{};
  UISize layoutSize_;
  float borderWidth_ = 1.0f;
  video::DewarpVideoViewState dewarpState_;
  uint32_t lensState_ = 1;
  uint32_t viewMode_ = 0;
  std::shared_ptr<UIVideoViewStatusCoverView> statusCover_;
  uint32_t capabilityFlags_ = 0;
  uint64_t lastFrameId_ = ~uint64_t{0};
  uint32_t halvings_ = 0;  // of the texture against the frame
};

}  // namespace app
