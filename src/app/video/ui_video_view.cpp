/*
 * Shows the frames of one video in a view, with digital zoom, PTZ control, analytics overlays or
 * dewarping on top. Each run-loop step asks the video for its current frame, converts its planes
 * into texture_ when the frame is new or needs another size, and steps viewControl_; each paint
 * then draws that texture through drawStyle_. The size noted by a paint decides how far the next
 * conversion may shrink the frame. Input is turned into local coordinates and handed to
 * viewControl_. Dewarping and PTZ exclude each other, and switching dewarping drops the texture. A
 * null texture_ or a lastFrameId_ of all ones makes the next step convert even an unchanged frame.
 */
#include "app/video/ui_video_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/video/ui_video_view_status_cover_view.h"
#include "app/video/ui_video_view_video_delegate.h"
#include "app/video/video_texts.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/uuid.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "video/decode/decoded_video_frame.h"
#include "video/device/device.h"
#include "video/session/stream_setting.h"
#include "video/session/video_status_event.h"
#include "video/video_manager/video.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_roi_state.h"
#include "video/view/view_geometry.h"
#include "video/view/view_instance_description.h"
#include "video/view/view_layout.h"

namespace app {

namespace {

constexpr uint32_t FLAG_LENS_ASPECT = video::FMD_Sensor;
constexpr uint32_t FLAG_CAMERA_POSITION = video::FMD_Mounting;
constexpr uint32_t FLAG_LENS = video::FMD_Lens;
// The two masks differ only in bit 1 (value 2), which is cleared while dewarping. Both setVideo
// and enableDewarpState pick between them, so a change to the choice has to be made in both.
constexpr uint32_t SEEK_MASK_DEWARPING = 0xFFFD;
constexpr uint32_t SEEK_MASK_PLAIN = 0xFFFF;

float windowScale() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getWindowScale() : 1.0f;
}

// Decides between two ways through the view: a frame in one of these formats is drawn straight
// from its own plane, while another is first converted into texture_. A null plane counts as not
// RGB, so callers that need a plane test for null as well.
bool isRgbTexture(const rhi::Texture* texture) {
  if (!texture) return false;
  const uint32_t format = rhi::getTextureDesc(texture).format;
  return format == rhi::FORMAT_R8G8B8A8_UNORM || format == rhi::FORMAT_B8G8R8A8_UNORM;
}

// The frame description as every query starts it: zero, square pixels, no sub-views.
void initFrame(video::DecodedVideoFrame* frame) {
  // The memset has to come first, as it would wipe the ones and the 255s set after it.
  std::memset(frame, 0, sizeof(*frame));
  frame->aspectX = frame->aspectY = 1;
  for (video::SubViewMetadata& sub : frame->metadata.subViews) sub.subviewID = 255;
  video::VideoFrameInfo::resetMetadata(frame->metadata);
}

// A bitmap of the graphics context with the surface's top-left width x height pixels; empty when the
// context refuses it.
void bitmapFromSurface(UIGraphicsContext* graphics, cairo_surface_t* surface, int width, int height,
                       std::shared_ptr<UIBitmap>* out) {
  UINativeBitmap* handle = graphics->createBitmap(
      static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      static_cast<uint32_t>(cairo_image_surface_get_stride(surface)), cairo_image_surface_get_data(surface), 96.0f,
      96.0f);
  // On refusal *out keeps what it held, so callers reset it beforehand.
  if (handle) graphics->makeBitmap(*out, handle);
}

// True when the picture holds the whole rectangle, which starts at its origin.
bool pictureHolds(cairo_surface_t* picture, const UIRect& rect) {
  return rect.left == 0 && rect.top == 0 && rect.width() <= cairo_image_surface_get_width(picture) &&
         rect.height() <= cairo_image_surface_get_height(picture);
}

// A height of zero gives 0 instead of a division by zero.
float ratio(const UISize& size) { return size.height != 0 ? size.width / size.height : 0.0f; }

// The frame's source rectangle in texels of its first plane.
gfx::JobRect frameSourceRect(const video::DecodedVideoFrame& frame) {
  // lumaRect holds edges as fractions of the plane, and the casts cut off what is left below one
  // texel. A plane 2048 wide with a right edge of 0.9375 gives 1920.
  const rhi::TextureDesc plane = rhi::getTextureDesc(frame.texturePlane);
  return {static_cast<int32_t>(plane.width * frame.lumaRect[0]), static_cast<int32_t>(plane.height * frame.lumaRect[1]),
          static_cast<int32_t>(plane.width * frame.lumaRect[2]), static_cast<int32_t>(plane.height * frame.lumaRect[3])};
}

// The conversion of the frame's source rectangle, halved as often, into a target of that size.
gfx::ConvertJobParams conversionParams(const video::DecodedVideoFrame& frame, uint32_t halvings) {
  gfx::ConvertJobParams params{};
  params.planes[0] = frame.texturePlane;
  params.planes[1] = frame.texturePlaneChroma;
  params.planes[2] = frame.texturePlaneChroma2;
  params.sourceRect = frameSourceRect(frame);
  if (halvings > 0) {
    // An odd last column or row of a block is left out, as a paint's halvings leave it.
    params.sourceRect.right = params.sourceRect.left + static_cast<int32_t>((frame.width >> halvings) << halvings);
    params.sourceRect.bottom = params.sourceRect.top + static_cast<int32_t>((frame.height >> halvings) << halvings);
  }
  params.linearFiltering = 1;
  // Values outside 1 to 6 are passed on as 0, so a frame with an unknown number still gets
  // converted.
  params.colorSpace = frame.colorSpace >= 1 && frame.colorSpace <= 6 ? frame.colorSpace : 0;
  return params;
}

// A full-size conversion a snapshot owns: its surface destroys the texture when it goes.
void destroyTextureOfSurface(void* texture) { rhi::destroyTexture(static_cast<rhi::Texture*>(texture)); }
// Cairo tells user data apart by the address of the key, not its content, so this must stay one
// object with static lifetime.
const cairo_user_data_key_t OWNED_TEXTURE_KEY{};

}  // namespace

// Builds the plain state: one region-of-interest cell in instanceList_ and vcaDisplay_ as the only
// layer. opaqueDrawRect tests for exactly this arrangement, so one more permanent cell or layer
// would make it answer false all the time.
UIVideoView::UIVideoView(AppServices* services, UIPoint origin, UISize size)
    : UIView(origin, size), services_(services), videoViewPTZState_(&vcaDisplay_), layoutSize_(size) {
  textureDesc_.type = rhi::TEXTURE_2D;
  textureDesc_.mipLevels = textureDesc_.arraySize = textureDesc_.sampleCount = 1;

  // The border is transparent, and videoArea insets the picture by the same borderWidth_.
  setBorder(15, UIColor{0, 0, 0, 0}, borderWidth_);
  setCacheMode(0);
  setToolTipProvider(helpText(0, VT_VideoViewHelp));
  setRawTouchEventsEnabled(true);
  // vcaObjectCallback_ is looked up at the moment of the tap, so it can be set or replaced later.
  // The lambda holds a bare this, which is why the destructor clears it.
  vcaDisplay_.tapCallback = [this](uint8_t id) {
    if (vcaObjectCallback_) vcaObjectCallback_(id);
  };
  setBackgroundColor(UIColor{0, 0, 0, 1});

  videoViewPTZState_.setConsumeEvents(false);
  relativePtzState_.setDrawStyle(&joystickDrawStyle_);
  enablePtzState(false);

  video::ViewInstanceDescription roi{};
  roi.kind = video::ViewInstanceDescription::Kind_RegionOfInterest;
  roi.columnSpan = roi.rowSpan = 1;
  roiState_ = static_cast<video::VideoViewROIState*>(instanceList_.createInstance(roi, nullptr));
  roiState_->setDrawStyle(&roiDrawStyle_);
  roiState_->viewport().setAlignment(0, 0, false);

  viewControl_.setInstanceList(&instanceList_);
  viewControl_.addLayer(&vcaDisplay_, 0);
  viewControl_.layout(size);

  if (services_) {
    dewarpState_.setCompositingTarget(&joystickDrawStyle_, services_->graphicsDevice, services_->imageProcessing,
                                      services_->dewarpStage);
  }
  setNeedsDisplay(false);
  vcaDisplay_.setEnabled(false);

  statusCover_ = std::make_shared<UIVideoViewStatusCoverView>(
      UIPoint{borderWidth_, borderWidth_}, UISize{size.width - 2 * borderWidth_, size.height - 2 * borderWidth_});
  statusCover_->setAutoresizingMask(15);
  addSubview(statusCover_);
  // This gives a ratio of 0, which no picture with a width has, so the first texture created
  // reports its aspect to the view delegate.
  displaySize_ = {0, 1};
}

// The video's callbacks carry this view as a bare pointer and must be taken back before it goes.
// viewControl_ is likewise detached from the instance lists, which belong to this view.
UIVideoView::~UIVideoView() {
  releaseTexture();
  if (video_) {
    video_->setPtzCallback(nullptr, nullptr);
    video_->setStateCallback(nullptr, nullptr);
  }
  dewarpState_.releaseCompositing();
  viewControl_.setInstanceList(nullptr);
  vcaDisplay_.tapCallback = {};
}

// Gives back the render target before destroying the texture it was acquired for. Afterwards both
// are null, which onRunLoopUpdate takes as a reason to treat the current frame as fresh and build
// them again.
void UIVideoView::releaseTexture() {
  if (renderTarget_ && services_ && services_->imageProcessing) {
    services_->imageProcessing->releaseRenderTarget(renderTarget_);
  }
  renderTarget_ = nullptr;
  rhi::destroyTexture(texture_);
  texture_ = nullptr;
}

// ---- per frame ----

bool UIVideoView::drawRecord(video::VideoDrawRecord* record, const video::DecodedVideoFrame& frame, float scale,
                             uint32_t flags, bool withFrame) const {
  // Chooses what is drawn. An RGB frame goes out as it is, with its own rectangles; otherwise
  // texture_ takes its place with the full 0 to 1 rectangle, because the conversion has already
  // cut out the source part. If the frame has no plane but texture_ exists, the last converted
  // picture stays visible. The result is false only when neither is there.
  rhi::Texture* texture = frame.texturePlane;
  UIRect rect{frame.lumaRect[0], frame.lumaRect[1], frame.lumaRect[2], frame.lumaRect[3]};
  UIRect rect2{frame.chromaRect[0], frame.chromaRect[1], frame.chromaRect[2], frame.chromaRect[3]};
  if (texture_ && !isRgbTexture(texture)) {
    texture = texture_;
    rect = rect2 = {0, 0, 1, 1};
  }
  if (!texture) return false;
  // sourceRect_ keeps the full frame size even when texture_ was halved, so zoom and placement
  // don't shift when the shrink changes. It is set for RGB frames too, since a texture is created
  // for them as well.
  video::initDrawRecord(record, sourceRect_.size(), texture, rect, withFrame ? &frame : nullptr, rect2,
                        reinterpret_cast<uint64_t>(frame.texturePlaneChroma), scale, flags);
  return true;
}

// Runs the per-frame work in a fixed order: fetch the frame, read its lens and mounting, fit the
// texture, submit the conversion, then step the view control. The last part runs without a new
// frame as well, so that motion in the view goes on while the picture stands still.
int32_t UIVideoView::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  if (!video_) return 0;
  video::DecodedVideoFrame frame;
  initFrame(&frame);
  const bool hasFrame = video_->getFrameInfo(&frame);
  // The same id counts as old only while its converted texture still exists.
  const bool fresh = hasFrame && !(frame.id == lastFrameId_ && texture_);
  // A draw at another shrink converts the same frame again, without telling the delegate.
  if (fresh || (hasFrame && conversionHalvings(frame) != halvings_)) {
    lastFrameId_ = frame.id;
    bool skip = false;
    if (fresh && videoDelegate_) videoDelegate_->onFrameTime(this, &frame, &skip);
    // A delegate's skip is obeyed only if an earlier picture can stay on screen; without a texture
    // the frame is converted all the same. The id is already noted, so a skipped frame is not
    // offered again.
    if (!(skip && texture_)) {
      // A frame of sub-views describes its lens in the first of them.
      const video::FrameMetadata& description =
          frame.metadata.numSubViews > 0 ? frame.metadata.subViews[0].metadata : frame.metadata.metadata;
      bool changed = false;
      // lensState_ is 1 while a lens description is awaited, 2 once a wide lens has been applied
      // and 3 if the lens is not wide. setVideo and a restored layout put it back to 1, so the
      // lens is applied once for each of these rather than with every frame.
      if (lensState_ == 1 && (description.flags & FLAG_LENS)) {
        if (video::VideoFrameInfo::hasWideFieldOfView(description)) {
          float aspect = frame.height ? static_cast<float>(frame.width) / frame.height : 0.0f;
          // Positive sensor values win over the frame's proportions: 4 and 3 give 1.33 even for a
          // 1920x1080 frame. A frame of sub-views without them passes 0, not the proportions of
          // the whole frame.
          if ((description.flags & FLAG_LENS_ASPECT) && description.sensorValue1 > 0 && description.sensorValue2 > 0) {
            aspect = description.sensorValue1 / description.sensorValue2;
          } else if (frame.metadata.numSubViews > 0) {
            aspect = 0;
          }
          dewarpState_.applyLensDescription(description, aspect, true);
          lensState_ = 2;
          // This bit records that the video can be dewarped. Until it is set, setViewLayout only
          // stores a layout, and the mode chosen earlier takes effect in the lines below.
          capabilityFlags_ |= 1;
          if (viewMode_ == 8) {
            enableDewarpState(true);
          } else if (viewMode_ != 0) {
            // setViewMode passes a mode on only if it differs from viewMode_. Since the pending
            // mode is neither 0 nor 8 here, setting viewMode_ to 8 first makes sure that it gets
            // through.
            const uint32_t pending = viewMode_;
            viewMode_ = 8;
            setViewMode(pending);
          }
          changed = true;
        } else {
          lensState_ = 3;
        }
      }
      // Unlike the lens, the mounting is read from each converted frame that carries it, even
      // before the lens is known, so a later change is picked up. A lens found not to be wide ends
      // this.
      if ((description.flags & FLAG_CAMERA_POSITION) && lensState_ != 3) {
        const float position[3] = {description.mountAngle1, description.mountAngle2, description.mountAngle3};
        if (dewarpState_.setCameraPosition(position)) changed = true;
      }
      if (changed && (capabilityFlags_ & 1) && viewDelegate_) viewDelegate_->videoViewSettingsChanged(this, true, true);

      const uint32_t mips = dewarpState_.isEnabled() && viewMode_ != 0 ? 4 : 1;
      // Asked again after the lens step, which may have switched dewarping on and so forced full
      // size. Two halvings turn 3840x2160 into 960x540.
      const uint32_t halvings = conversionHalvings(frame);
      const uint32_t width = frame.width >> halvings, height = frame.height >> halvings;
      // A change of size or mip count needs a new texture; otherwise the old one is reused and
      // overwritten.
      if (texture_ && (textureDesc_.width != width || textureDesc_.height != height ||
                       textureDesc_.mipLevels != mips)) {
        releaseTexture();
      }
      if (!texture_ && frame.width && frame.height && services_ && services_->graphicsDevice &&
          services_->imageProcessing) {
        textureDesc_.format = rhi::FORMAT_B8G8R8A8_UNORM;
        textureDesc_.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
        textureDesc_.width = width;
        textureDesc_.height = height;
        textureDesc_.depth = 0;
        textureDesc_.mipLevels = mips;
        texture_ = rhi::createTexture(services_->graphicsDevice, textureDesc_);
        halvings_ = halvings;
        if (texture_) {
          renderTarget_ = services_->imageProcessing->acquireRenderTarget(texture_, 0);
          // The full size is kept here, not the halved one: drawing and snapshots measure in frame
          // pixels.
          sourceRect_ = {0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
          const float before = ratio(displaySize_);
          // Pixels need not be square: a 720x576 frame with a pixel aspect of 16/15 is shown as
          // 768x576. The delegate hears only of a changed ratio, so going from 1920x1080 to
          // 1280x720, or to another shrink, stays silent.
          const float aspect = static_cast<float>(video::pixelAspect(frame));
          displaySize_ = {static_cast<float>(frame.width) * aspect, static_cast<float>(frame.height)};
          if (ratio(displaySize_) != before && viewDelegate_) viewDelegate_->videoViewAspectChanged(this, &displaySize_);
          // Set again with each new texture, because releaseResources and switching dewarping off
          // have released the compositing in the meantime.
          dewarpState_.setCompositingTarget(&joystickDrawStyle_, services_->graphicsDevice,
                                            services_->imageProcessing, services_->dewarpStage);
        }
      }

      // RGB frames skip this, as drawRecord draws them from their own plane. If no job can be
      // made, the texture keeps its former content.
      if (frame.texturePlane && !isRgbTexture(frame.texturePlane) && texture_ && renderTarget_ &&
          services_->conversionStage) {
        const gfx::JobHandle job = services_->conversionStage->createConvertJob(conversionParams(frame, halvings_));
        if (job != gfx::NO_JOB) {
          const uint32_t flags = dewarpState_.isEnabled() && textureDesc_.mipLevels > 1 ? 1 : 0;
          services_->imageProcessing->submitJob(
              job, renderTarget_,
              {0, 0, static_cast<int32_t>(textureDesc_.width), static_cast<int32_t>(textureDesc_.height)}, flags);
        }
      }
      setNeedsDisplay(false);
    }
  }

  // Milliseconds become seconds: 40 gives 0.04.
  viewControl_.updateFrame(static_cast<float>(elapsedMs) / 1000.0f);
  if (hasFrame) {
    video::VideoDrawRecord record;
    if (drawRecord(&record, frame, windowScale(), 1, true)) viewControl_.update(*getSize(), record);
  }
  return 0;
}

// Counts how often the frame can be halved while being converted, judged by the size the last
// paint drew it at. Converting fewer pixels saves work, and the result stays larger than the drawn
// size. Dewarping needs full detail and RGB frames are not converted, so both give 0.
uint32_t UIVideoView::conversionHalvings(const video::DecodedVideoFrame& frame) const {
  if (dewarpState_.isEnabled() || !frame.texturePlane || isRgbTexture(frame.texturePlane)) return 0;
  const UISize& drawn = drawStyle_.drawnSize();
  // Written as a negated comparison so that NaN gives 0 as well as zero and negative sizes.
  if (!(drawn.width > 0) || !(drawn.height > 0)) return 0;
  const gfx::JobRect source = frameSourceRect(frame);
  // conversionParams cuts whole blocks by frame.width and frame.height, so a source rectangle of
  // another size, or one starting at an odd texel, is converted without halving.
  if (source.right - source.left != frame.width || source.bottom - source.top != frame.height || source.left % 2 != 0 ||
      source.top % 2 != 0)
    return 0;
  // The rule of a paint's own halvings.
  float factorX = frame.width / drawn.width, factorY = frame.height / drawn.height;
  // A 3840x2160 frame drawn at 900x506 has factors of about 4.27. One halving leaves 2.13, a
  // second 1.07, and the loop stops at 2 if MAX_CONVERSION_HALVINGS allows that many. A factor of
  // exactly 2 is not halved, and the smaller factor decides.
  uint32_t halvings = 0;
  for (uint32_t w = frame.width, h = frame.height;
       halvings < MAX_CONVERSION_HALVINGS && factorX > 2.0f && factorY > 2.0f && w >= 2 && h >= 2;
       w /= 2, h /= 2, factorX /= 2.0f, factorY /= 2.0f) {
    ++halvings;
  }
  return halvings;
}

// Gives the rectangle inside the border. Without subpixel drawing, inset, width and height are
// each rounded to whole pixels: with a pixel of 0.5, a length of 10.3 becomes 21 pixels and so
// 10.5. onDraw and opaqueDrawRect must both use this, as they compare its result with
// videoAreaSize_.
UIRect UIVideoView::videoArea(const UISize& size, float pixel, bool subpixel) const {
  float inset = pixel * borderWidth_;
  float width = size.width - 2 * inset;
  float height = size.height - 2 * inset;
  if (!subpixel && pixel > 0) {
    const auto snap = [pixel](float v) { return static_cast<float>(static_cast<int64_t>(v / pixel + 0.5f)) * pixel; };
    inset = snap(inset);
    width = snap(width);
    height = snap(height);
  }
  return {inset, inset, inset + width, inset + height};
}

// Gives the rectangle that onDraw is sure to cover with opaque video, and answers false as soon as
// a condition is in doubt. It has to mirror onDraw: whatever is newly drawn over or instead of the
// plain picture needs a test here. After false, *rect may have been written and must not be used.
bool UIVideoView::opaqueDrawRect(const UIDrawContext* ctx, bool subpixel, UIRect* rect) const {
  if (!video_ || !texture_ || dewarpState_.isEnabled() || viewControl_.instanceList() != &instanceList_ ||
      instanceList_.size() != 1 || viewControl_.layerCount() != 1 || viewControl_.layerAt(0) != &vcaDisplay_ ||
      !roiState_->viewport().isAtFit(nullptr) || !(statusCover_->isHidden() || statusCover_->getCurrentAlpha() == 0.0f)) {
    return false;
  }
  const UIRect area = videoArea(getCurrentSize(), ctx->getPixelSize(), subpixel);
  // Another size means that the picture's placement still belongs to the area of the last paint.
  if (area.size() != videoAreaSize_) return false;
  // drawTexture paints into the window, never into an ancestor's surface.
  for (const UIView* v = this; v; v = v->getParentView()) {
    if (v->isDisplayCache()) return false;
  }
  // drawTexture paints the converted B8G8R8A8 texture as opaque pixels, from its own memory.
  const rhi::NativeTexture* native = rhi::getNativeTexture(texture_);
  // Four bytes make a pixel, so a row pitch must be a multiple of four to be counted in pixels.
  if (!native || !native->data || native->format != rhi::FORMAT_B8G8R8A8_UNORM || native->rowPitch % 4 != 0 ||
      native->width > UIGraphicsContextImpl::MAX_IMAGE_SIDE || native->height > UIGraphicsContextImpl::MAX_IMAGE_SIDE) {
    return false;
  }
  // onDraw draws texture_ only for a frame of a plane it converts.
  video::DecodedVideoFrame frame;
  initFrame(&frame);
  if (!video_->getFrameInfo(&frame) || !frame.texturePlane || isRgbTexture(frame.texturePlane)) return false;
  // drawRect is relative to its cell, so the cell's corner is added to all four edges, which moves
  // the picture without resizing it.
  const UIRect& placed = roiState_->viewport().drawRect();
  const UIRect* cell = roiState_->rect();
  const UIRect picture{placed.left + cell->left, placed.top + cell->top, placed.right + cell->left,
                       placed.bottom + cell->top};
  if (placed.isEmpty()) return false;
  *rect = {std::max(picture.left, area.left), std::max(picture.top, area.top), std::min(picture.right, area.right),
           std::min(picture.bottom, area.bottom)};
  return rect->right > rect->left && rect->bottom > rect->top;
}

// Lays the picture out again if the area has changed, even without a video, and then draws the
// current frame inside a clip. The frame is fetched anew and may be later than the one in
// texture_; drawRecord then shows what was converted last.
void UIVideoView::onDraw(UIDrawContext* ctx) {
  const UIRect area = videoArea(*ctx->getSize(), ctx->getPixelSize(), ctx->isSubpixel());
  if (area.size() != videoAreaSize_) {
    videoAreaSize_ = area.size();
    viewControl_.layout(videoAreaSize_);
    // A step of no time places the picture in the new area: this frame is drawn after the pass's
    // update, which placed it in the old one.
    viewControl_.updateFrame(0.0f);
  }
  if (!video_) return;
  video::DecodedVideoFrame frame;
  initFrame(&frame);
  if (!video_->getFrameInfo(&frame)) return;

  ctx->pushClipRect(area);
  CanvasAdaptor canvas(ctx);
  canvas.setSize(static_cast<uint32_t>(area.width()), static_cast<uint32_t>(area.height()));
  canvas.saveOrigin();
  // The canvas lives on this stack frame, so drawStyle_ must let go of it before the method
  // returns. No return may be added between here and popClipRect.
  drawStyle_.setCanvas(&canvas);
  video::VideoDrawRecord record;
  if (drawRecord(&record, frame, ctx->getScale(), 2, false)) {
    // Cleared before drawing so that the size conversionHalvings reads next comes from this paint
    // alone.
    drawStyle_.resetDrawnSize();
    // A result of 1 asks for another paint, which keeps a running change on screen moving.
    if (viewControl_.draw(&drawStyle_, record) == 1) setNeedsDisplay(false);
  }
  canvas.restoreOrigin();
  drawStyle_.setCanvas(nullptr);
  ctx->popClipRect();
}

// ---- input ----

bool UIVideoView::handleLocal(const UIInputEvent* form, bool onlyInside) {
  // Works on a converted copy and leaves the caller's event unchanged. True means that the event
  // was passed on, not that a layer made use of it.
  UIInputEvent local;
  if (!convertEventToLocal(*form, &local)) return false;
  if (onlyInside) {
    const UISize& size = *getSize();
    // Only the first touch is tested, and a point exactly on an edge counts as inside.
    const float x = local.pointer.touches[0].x;
    const float y = local.pointer.touches[0].y;
    if (x < 0 || y < 0 || x > size.width || y > size.height) return false;
  }
  viewControl_.handleEvent(&local, ~0u);
  setNeedsDisplay(false);
  return true;
}

// Down and hover have to lie within the view to be taken.
bool UIVideoView::onPointerDown(const UIInputEvent* form) { return handleLocal(form, true); }
bool UIVideoView::onPointerHover(const UIInputEvent* form) { return handleLocal(form, true); }
// Drag and up are passed on from outside as well, so a gesture that leaves the view can still go
// on and end properly.
void UIVideoView::onPointerDrag(const UIInputEvent* form) { handleLocal(form, false); }
void UIVideoView::onPointerUp(const UIInputEvent* form) { handleLocal(form, false); }

bool UIVideoView::onEvent(const UIInputEvent* form) {
  if (form->type != UET_Wheel) return false;
  const UIPoint window{static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)};
  if (!containsWindowPoint(window)) return false;
  // The copy keeps the wheel's other values; only the position is replaced, with fractions cut off
  // because the event stores whole numbers.
  UIInputEvent local = *form;
  UIPoint point;
  convertFromWindow(&point, window);
  local.wheel.x = static_cast<int32_t>(point.x);
  local.wheel.y = static_cast<int32_t>(point.y);
  viewControl_.handleEvent(&local, ~0u);
  setNeedsDisplay(false);
  return true;
}

void UIVideoView::onPointerCancel(const UIInputEvent* form, uint32_t) {
  if (!form) return;
  UIInputEvent local;
  // A cancel must reach the layers even if its position can't be converted, or a gesture under way
  // would never end. The type is set afterwards, since both ways fill the whole event.
  if (!convertEventToLocal(*form, &local)) local = *form;
  local.type = UET_PointerCancel;
  viewControl_.handleEvent(&local, ~0u);
}

// ---- layers and layouts ----

void UIVideoView::enableDewarpState(bool on) {
  // Leaving at once when nothing changes protects the texture and the zoom, which a real switch
  // throws away.
  if (dewarpState_.isEnabled() == on) return;
  releaseTexture();
  // While paused no later frame will come, so the standing one is forgotten and gets converted
  // again for the new state.
  if (video_ && video_->getPlaybackSpeed() == 0) lastFrameId_ = ~uint64_t{0};
  if (!on) dewarpState_.releaseCompositing();
  // A fisheye camera with a PTZ head: the dewarping chosen (or its lens found) ends the PTZ layers,
  // which cannot steer a dewarped picture.
  if (on && videoViewPTZState_.isEnabled()) enablePtzState(false);
  // PTZ has to be off before dewarping is marked as enabled below, because enablePtzState asserts
  // that dewarping is off.
  FATAL_ASSERT(!videoViewPTZState_.isEnabled());
  roiState_->resetZoom();
  if (video_) video_->setSeekOptions(on ? SEEK_MASK_DEWARPING : SEEK_MASK_PLAIN);
  dewarpState_.setEnabled(on);
  if (on) {
    viewControl_.setInstanceList(dewarpState_.instanceList());
    viewControl_.addLayer(&dewarpState_, 4);
    // A dewarped picture fills the view, so the delegate gets the view's own size instead of the
    // frame's. The other branch goes back to displaySize_.
    if (viewDelegate_) viewDelegate_->videoViewAspectChanged(this, &layoutSize_);
  } else {
    viewControl_.setInstanceList(&instanceList_);
    viewControl_.removeLayer(&dewarpState_);
    if (viewDelegate_) viewDelegate_->videoViewAspectChanged(this, &displaySize_);
  }
}

// Adds or removes both PTZ layers together and keeps them apart from dewarping. The zoom is reset
// in both directions, so PTZ starts and ends on the whole picture.
void UIVideoView::enablePtzState(bool on) {
  if (videoViewPTZState_.isEnabled() == on) return;
  // PTZ asked for on a dewarped picture is refused; the caller reads the state back.
  if (on && dewarpState_.isEnabled()) return;
  FATAL_ASSERT(!dewarpState_.isEnabled());
  roiState_->resetZoom();
  if (on) {
    viewControl_.addLayer(&relativePtzState_, 1);
    viewControl_.addLayer(&videoViewPTZState_, 2);
  } else {
    viewControl_.removeLayer(&relativePtzState_);
    viewControl_.removeLayer(&videoViewPTZState_);
  }
  relativePtzState_.setEnabled(on);
  videoViewPTZState_.setEnabled(on);
}

// Takes a plain pointer and never deletes it. The caller has to keep the video alive until another
// one, or null, is set or this view is gone, since both cases still call the old video to remove
// the callbacks.
void UIVideoView::setVideo(video::IVideo* video) {
  releaseTexture();
  if (video_) {
    video_->setPtzCallback(nullptr, nullptr);
    video_->setStateCallback(nullptr, nullptr);
    // Both go off while video_ still names the old video, so that the plain seek mask is given
    // back to that one.
    enablePtzState(false);
    enableDewarpState(false);
  }
  video_ = video;
  if (video_) {
    video_->setStreamFlag(1);
    video_->setPtzCallback(&UIVideoView::onPresetReport, this);
    video_->setStateCallback(&UIVideoView::onStateEvent, this);
    // Dewarping may already be on here if no video was set before, because setViewMode works
    // without one.
    video_->setSeekOptions(dewarpState_.isEnabled() ? SEEK_MASK_DEWARPING : SEEK_MASK_PLAIN);
  }
  // What was learned from the old video's lens is forgotten, but viewMode_ stays. A dewarping mode
  // therefore comes back as soon as the new video describes a wide lens.
  capabilityFlags_ = 0;
  lensState_ = 1;
  dewarpState_.resetForNewVideo(0.0f);
  viewControl_.setVideo(video_);
}

void UIVideoView::setViewLayout(const video::ViewLayout& layout, bool restore) {
  const bool dewarped = layout.isDewarped();
  bool showing = viewControl_.instanceList() == dewarpState_.instanceList();
  // The control is detached while setLayout changes the instances it would be showing, and
  // attached again afterwards.
  if (showing) viewControl_.setInstanceList(nullptr);
  dewarpState_.setLayout(layout, restore);
  if (showing) viewControl_.setInstanceList(dewarpState_.instanceList());
  // Without the capability bit the layout is only stored; onRunLoopUpdate switches to it once a
  // wide lens is found.
  if (capabilityFlags_ & 1) {
    if (dewarped && !showing) viewControl_.setInstanceList(dewarpState_.instanceList());
    enableDewarpState(dewarped);
  }
  if (restore) lensState_ = 1;
  const bool hasViews = !layout.entries.empty();
  // A plain layout with entries gives 0, a dewarped one with entries 8, and one without entries 6
  // in either case. When the lens is found, 8 shows the stored layout as it is, while 6 goes
  // through setViewMode.
  viewMode_ = !dewarped && hasViews ? 0 : (hasViews ? 8 : 6);
}

video::ViewLayout* UIVideoView::getViewLayout(video::ViewLayout* out) const {
  dewarpState_.getLayout(out, false);
  return out;
}

// Mode 0 is the plain picture and other modes are dewarped. Dewarping is switched first because
// the instance list is then chosen by its state.
void UIVideoView::setViewMode(uint32_t mode) {
  enableDewarpState(mode != 0);
  if (viewMode_ != mode) {
    dewarpState_.setViewMode(mode);
    viewControl_.setInstanceList(dewarpState_.isEnabled() ? dewarpState_.instanceList() : &instanceList_);
  }
  viewMode_ = mode;
  setNeedsDisplay(false);
}

void UIVideoView::setMountType(uint8_t mount) { dewarpState_.setMountType(mount); }

// ---- zoom and analytics ----

void UIVideoView::setDigitalZoomRect(const float* rect) {
  if (!rect) {
    roiState_->resetZoom();
    return;
  }
  // The four values are centre x, centre y, width and height, while zoomToRect gets the left and
  // top edge. 0.5, 0.5, 0.5, 0.5 becomes a corner at 0.25, 0.25 with a size of 0.5.
  roiState_->zoomToRect(rect[0] - rect[2] * 0.5f, rect[1] - rect[3] * 0.5f, rect[2], rect[3]);
}

void UIVideoView::applyVcaDisplaySetting(const uint8_t* value, bool apply) {
  // If apply is false or value is null, the present setting stays.
  if (apply && value) vcaDisplay_.setEnabled(*value != 0);
}

uint8_t* UIVideoView::isVcaDisplayEnabled(uint8_t* out) const {
  *out = vcaDisplay_.isEnabled() ? 1 : 0;
  return out;
}

void UIVideoView::selectVcaObject(uint32_t id) { vcaDisplay_.setSelection(&id, 1); }

// ---- pre-positions and talkback ----

void UIVideoView::recallPreset(uint16_t index) {
  if (video_) video_->ptzRecallPreset(index);
}
void UIVideoView::storePreset(uint16_t index) {
  if (video_) video_->ptzStorePreset(index);
}
void UIVideoView::clearPreset(uint16_t index) {
  if (video_) video_->ptzClearPreset(index);
}
void UIVideoView::setPresetName(uint16_t index, const char16_t* name) {
  if (video_) video_->ptzSetPresetName(index, name);
}
// The names come back one by one through handlePresetReport. The list is cleared before the
// request so that an answer arriving during the call is not lost.
void UIVideoView::refreshPresetList() {
  if (!video_) return;
  presets_.clear();
  video_->ptzRequestPresetNames();
}
void UIVideoView::setTalkbackActive(bool active) {
  if (video_) video_->setTalkback(active);
}

// The context is the this pointer that setVideo registered together with this function.
void UIVideoView::onPresetReport(void* context, uint32_t index, const char16_t* name, float value1, float value2,
                                 bool defined) {
  static_cast<UIVideoView*>(context)->handlePresetReport(index, name, value1, value2, defined);
}

// Keeps at most one entry for each index: a report about a known index replaces or removes its
// entry, a defined unknown one is added at the end, and an undefined unknown one changes nothing.
void UIVideoView::handlePresetReport(uint32_t index, const char16_t* name, float value1, float value2, bool defined) {
  // Index 0 without a name marks the end of the reports and hands over the list gathered so far.
  // Index 0 with a name is an ordinary entry.
  if (index == 0 && !name) {
    if (presetListCallback_) presetListCallback_(presets_.data(), presets_.size(), nullptr);
    return;
  }
  // A camera's number past the slots has no place in the list.
  if (index >= MAX_PRESETS) return;
  std::u16string text = name ? std::u16string(name) : std::u16string();
  if (text.size() > MAX_PRESET_NAME) text.resize(MAX_PRESET_NAME);
  for (auto it = presets_.begin(); it != presets_.end(); ++it) {
    if (it->index != index) continue;
    if (defined) {
      it->name = std::move(text);
      it->value1 = value1;
      it->value2 = value2;
    } else {
      // Erasing invalidates the iterator, so the return that follows must stay ahead of the loop's
      // next step.
      presets_.erase(it);
    }
    return;
  }
  if (defined) presets_.push_back({std::move(text), static_cast<uint16_t>(index), value1, value2});
}

// ---- video events ----

void UIVideoView::onStateEvent(void* context, video::IVideo*, const video::VideoStatusEvent& event) {
  static_cast<UIVideoView*>(context)->handleVideoEvent(event);
}

void UIVideoView::handleVideoEvent(const video::VideoStatusEvent& event) {
  // A delegate may release the pane that holds this view.
  std::shared_ptr<UIView> keep = shared_from_this();
  statusCover_->updateStatusText(&event);
  if (videoDelegate_) videoDelegate_->onVideoEvent(this, &event);
  if (viewDelegate_) viewDelegate_->videoViewDidReceiveEvent(this, &event);
  viewControl_.onVideoEvent(video_, event.kind);
}

// Works through alpha and leaves the hidden state alone; opaqueDrawRect accepts either as an
// invisible cover.
void UIVideoView::setOverlayVisible(bool visible) { statusCover_->setAlpha(visible ? 1.0f : 0.0f); }

// ---- source and snapshot ----

bool UIVideoView::getVideoInfo(VideoSourceInfo* out) const {
  if (!video_) return false;
  const video::StreamSetting& source = video_->getSource();
  if (!source.camera) return false;
  // Copies the full size of deviceId, so getId must point to at least that many bytes.
  std::memcpy(out->deviceId, source.camera->getId(), sizeof(out->deviceId));
  out->stream = static_cast<uint16_t>(source.streamNumber);
  out->reserved = 0;
  video_->getStreamMode(&out->mode);
  return true;
}

// Returns a surface the caller has to destroy, or null, and sets *rect to the part that counts in
// the surface's pixels. While dewarping it takes the composited output, for a shrunk texture it
// converts the frame anew at full size, and otherwise it takes texture_ as it stands.
cairo_surface_t* UIVideoView::snapshotPicture(UIRect* rect) {
  rhi::Texture* source = texture_;
  *rect = sourceRect_;
  if (dewarpState_.isEnabled()) {
    // The composited output is measured in window pixels: a view of 800x450 at a scale of 1.5
    // gives 1200x675.
    const float scale = windowScale();
    source = dewarpState_.compositeOutput();
    *rect = {0, 0, getSize()->width * scale, getSize()->height * scale};
  } else if (halvings_ > 0 && texture_) {
    return fullSizePicture(rect);
  }
  cairo_surface_t* picture = source ? rhi::createD2DBitmapFromTexture(nullptr, source) : nullptr;
  if (picture) cairo_surface_flush(picture);
  return picture;
}

// Converts the current frame into a texture of its own, leaving texture_ and its shrink alone. It
// relies on services_ being set, which holds because snapshotPicture calls it only when texture_
// exists.
cairo_surface_t* UIVideoView::fullSizePicture(UIRect* rect) {
  video::DecodedVideoFrame frame;
  initFrame(&frame);
  if (!video_ || !video_->getFrameInfo(&frame) || !frame.texturePlane || !services_->conversionStage) return nullptr;
  *rect = {0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
  rhi::TextureDesc desc = textureDesc_;
  desc.width = frame.width;
  desc.height = frame.height;
  rhi::Texture* texture = rhi::createTexture(services_->graphicsDevice, desc);
  if (!texture) return nullptr;
  gfx::RenderTarget* target = services_->imageProcessing->acquireRenderTarget(texture, 0);
  const gfx::JobHandle job = services_->conversionStage->createConvertJob(conversionParams(frame, 0));
  cairo_surface_t* picture = nullptr;
  if (job != gfx::NO_JOB) {
    services_->imageProcessing->submitJob(
        job, target, {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)}, 0);
    // The conversion has to be carried out now, as the picture is read right after it.
    services_->imageProcessing->processInputs();
    picture = rhi::createD2DBitmapFromTexture(nullptr, texture);
  }
  services_->imageProcessing->releaseRenderTarget(target);
  // The picture uses the texture's memory, so the texture is tied to the surface and goes with its
  // last reference. If tying fails, Cairo does not call the destroy function, and the texture is
  // destroyed here by hand, after the surface.
  if (!picture ||
      cairo_surface_set_user_data(picture, &OWNED_TEXTURE_KEY, texture, &destroyTextureOfSurface) != CAIRO_STATUS_SUCCESS) {
    if (picture) cairo_surface_destroy(picture);
    rhi::destroyTexture(texture);
    return nullptr;
  }
  cairo_surface_flush(picture);
  return picture;
}

void UIVideoView::snapshotThumbnail(UIGraphicsContext* graphics, cairo_surface_t* picture, const UIRect& rect,
                                    const UISize* maxThumbnailSize, std::shared_ptr<UIBitmap>* thumbnail) const {
  // A maximum of zero or below, or not finite, asks for no thumbnail.
  if (!thumbnail || !maxThumbnailSize || !std::isfinite(maxThumbnailSize->width) ||
      !std::isfinite(maxThumbnailSize->height) || !(maxThumbnailSize->width > 0) ||
      !(maxThumbnailSize->height > 0) || !(displaySize_.width > 0) || !(displaySize_.height > 0))
    return;
  // Starting from 1 means that a small picture is never enlarged. For 1920x1080 and a maximum of
  // 320x240 the quotients are 6 and 4.5; the larger one wins and gives 320x180.
  float scale = 1.0f;
  scale = std::fmax(scale, displaySize_.width / maxThumbnailSize->width);
  scale = std::fmax(scale, displaySize_.height / maxThumbnailSize->height);
  const int tw = static_cast<int>(displaySize_.width / scale);
  const int th = static_cast<int>(displaySize_.height / scale);
  // A very long, thin picture can come out with a side of 0, and then no surface is made.
  cairo_surface_t* small = tw > 0 && th > 0 ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, tw, th) : nullptr;
  if (small && cairo_surface_status(small) == CAIRO_STATUS_SUCCESS && rect.width() > 0 && rect.height() > 0) {
    cairo_t* cr = cairo_create(small);
    // The two factors may differ, which evens out pixels that are not square: a 720x576 picture
    // shown as 768x576 and reduced to 384x288 is scaled by 0.533 across and 0.5 down.
    cairo_scale(cr, tw / rect.width(), th / rect.height());
    cairo_set_source_surface(cr, picture, -rect.left, -rect.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    // The status must be read before cairo_destroy ends the context.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(small);
    if (drawn) bitmapFromSurface(graphics, small, tw, th, thumbnail);
  }
  if (small) cairo_surface_destroy(small);
}

// Both outputs are emptied first, so an empty *full after the call means that no picture could be
// had. The thumbnail is made from the same picture and so shows the same moment.
std::shared_ptr<UIBitmap>* UIVideoView::copySnapshotBitmap(std::shared_ptr<UIBitmap>* full,
                                                           std::shared_ptr<UIBitmap>* thumbnail,
                                                           const UISize* maxThumbnailSize) {
  full->reset();
  if (thumbnail) thumbnail->reset();
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  UIRect rect;
  cairo_surface_t* picture = graphics ? snapshotPicture(&rect) : nullptr;
  if (!picture) return full;
  const int w = static_cast<int>(rect.width());
  const int h = static_cast<int>(rect.height());
  if (w > 0 && h > 0 && pictureHolds(picture, rect)) {
    // The picture's own pixels go into the bitmap in its one copy.
    bitmapFromSurface(graphics, picture, w, h, full);
  } else if (w > 0 && h > 0) {
    // The rectangle reaches past the picture: what lies outside stays clear.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // On failure Cairo returns an error surface, not null, so the surface is destroyed on both
    // paths.
    if (cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS) {
      cairo_t* cr = cairo_create(copy);
      // The source operator copies alpha along with the colours instead of blending them.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, picture, -rect.left, -rect.top);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(copy);
      bitmapFromSurface(graphics, copy, w, h, full);
    }
    cairo_surface_destroy(copy);
  }
  snapshotThumbnail(graphics, picture, rect, maxThumbnailSize, thumbnail);
  cairo_surface_destroy(picture);
  return full;
}

// Encodes the picture straight from its own memory where that is possible, and otherwise through a
// copied bitmap. The thumbnail is made only after a successful write, so it stays empty on false.
bool UIVideoView::writeSnapshot(io::IReadWriteStream* stream, uint32_t format, std::shared_ptr<UIBitmap>* thumbnail,
                                const UISize* maxThumbnailSize) {
  if (thumbnail) thumbnail->reset();
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  UIRect rect;
  cairo_surface_t* picture = graphics ? snapshotPicture(&rect) : nullptr;
  if (!picture) return false;
  bool written = false;
  const int w = static_cast<int>(rect.width());
  const int h = static_cast<int>(rect.height());
  if (w > 0 && h > 0 && pictureHolds(picture, rect)) {
    // The texture's pixels are encoded where they lie: they cannot change before this returns.
    cairo_surface_t* shown =
        cairo_image_surface_create_for_data(cairo_image_surface_get_data(picture), CAIRO_FORMAT_RGB24, w, h,
                                            cairo_image_surface_get_stride(picture));
    UINativeBitmap* handle = cairo_surface_status(shown) == CAIRO_STATUS_SUCCESS
                                 ? graphics->wrapNativeBitmap(UIGraphicsContextImpl::nativeSurface(shown))
                                 : nullptr;
    cairo_surface_destroy(shown);
    written = handle && graphics->saveImage(handle, stream, format);
    graphics->releaseBitmap(handle);
  } else {
    std::shared_ptr<UIBitmap> full;
    // No thumbnail is asked for here, as it is made below from the picture already at hand.
    copySnapshotBitmap(&full, nullptr, nullptr);
    UIBitmapHolder holder;
    holder.bitmap = full;
    written = UIBitmap::isValid(full) && UIBitmap::save(holder, stream, format);
  }
  if (written) snapshotThumbnail(graphics, picture, rect, maxThumbnailSize, thumbnail);
  cairo_surface_destroy(picture);
  return written;
}

// ---- layout and resources ----

void UIVideoView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // Noted only while dewarped; enableDewarpState reports this size the next time dewarping is
  // switched on.
  if (dewarpState_.isEnabled()) layoutSize_ = *getSize();
  // Forgetting the id makes the same frame count as fresh, so a resized view converts it again and
  // asks the video delegate anew, even while paused.
  if (change.flags & UILayoutChange::LC_Size) lastFrameId_ = ~uint64_t{0};
}

// Gives up the textures but keeps the video and all settings; the next run-loop step with a frame
// builds everything again.
void UIVideoView::releaseResources() {
  dewarpState_.releaseCompositing();
  releaseTexture();
  lastFrameId_ = ~uint64_t{0};
}

}  // namespace app
