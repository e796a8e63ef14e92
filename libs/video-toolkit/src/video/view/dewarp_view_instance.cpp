/*
 * Holds what the dewarped views have in common: saving and restoring the PTZ position, asking the
 * video for the needed part of the picture, and drawing the composited result. For a frame,
 * sourceRegionForFrame works out which part of the full picture the decoded texture really shows,
 * and prepareJob turns that into pixel and bounds values for a dewarp job. prepareJob also stores
 * the region in the shared target that drawComposited later reads, so it has to run first. The
 * coordinate mapping itself comes from viewToSource, on which boundsOf relies.
 */
#include "video/view/dewarp_view_instance.h"

#include <algorithm>
#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/io/archiver.h"
#include "foundation/io/unarchiver.h"
#include "ui/core/rendering/i_canvas.h"
#include "video/decode/decoded_video_frame.h"
#include "video/video_manager/video.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_video_view_state_compositing.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/view_geometry.h"

namespace video {

namespace {

constexpr uint32_t KEY_DATA = io::fourCC("data");
constexpr int BENT_RECTANGLE_POINTS = 16;
constexpr int BENT_LINE_POINTS = 8;
constexpr float CROP_UNIT = 1.0f / 32768.0f;

}  // namespace

bool DewarpViewInstance::DewarpData::archive(io::Archiver& archiver) {
  return archiver.writeData(KEY_DATA, values, sizeof(values), io::ADT_Float);
}

bool DewarpViewInstance::DewarpData::unarchive(io::Unarchiver& unarchiver) {
  float read[4];
  uint64_t size = 0;
  // Reading into a local array leaves the current values untouched on failure. A record of any
  // length other than four floats is refused, since a shorter one would leave some of them unset.
  if (!unarchiver.readData(KEY_DATA, read, sizeof(read), &size) || size != sizeof(read)) {
    return false;
  }
  std::memcpy(values, read, sizeof(values));
  return true;
}

ViewInstanceData* DewarpViewInstance::createInstanceData() {
  return utils::heapNew<DewarpData>(utils::defaultHeap());
}

void DewarpViewInstance::releaseInstanceData(ViewInstanceData* data) {
  utils::heapDelete(utils::defaultHeap(), data);
}

void DewarpViewInstance::saveState(ViewInstanceData* data) {
  // The cast is unchecked: data must be a DewarpData, as createInstanceData makes. Null is
  // ignored.
  if (data) getPtzPosition(static_cast<DewarpData*>(data)->values);
}

void DewarpViewInstance::restoreState(ViewInstanceData* data) {
  if (data) setPtzPosition(static_cast<DewarpData*>(data)->values);
}

void DewarpViewInstance::beginDraw(gfx::ICanvas* canvas) {
  // Each push needs the matching endDraw with the same canvas, or the clip stack stays unbalanced.
  if (canvas) canvas->pushClipRect(rect_);
}

void DewarpViewInstance::endDraw(gfx::ICanvas* canvas) {
  if (canvas) canvas->popClipRect();
}

void DewarpViewInstance::requestSubview(bool replace) {
  if (!video_ || !subviewRequests_ || subviewIndex_ < 0) return;
  UIRect b;
  sourceBounds(&b);
  float w = b.right - b.left;
  const float h = b.bottom - b.top;
  const float centreX = b.left + w / 2;
  const float centreY = b.top + h / 2;
  // A box taller than wide is widened to the lens aspect. With w 0.2, h 0.5 and aspect 1.5 the
  // request becomes 0.75 wide. The centre was taken before this, so the wider region stays centred
  // on the same point.
  if (w < h && lensState_) w = h * lensState_->calibration.aspect;
  video_->setRegionOfInterest({{centreX, centreY, w, 0}}, replace,
                              static_cast<uint32_t>(subviewIndex_));
}

// Produces two rectangles in texture fractions: bounds is the part holding this view's pixels, uv
// is where the whole picture would lie, which may reach outside 0 to 1. Both get defaults first,
// so they are usable whatever is returned. False means that this view does not take part in
// sub-view requests; a missing frame still gives true.
bool DewarpViewInstance::sourceRegionForFrame(const VideoDrawRecord& record, UIRect* uv,
                                              UIRect* bounds) const {
  *uv = record.textureRect;
  *bounds = {0, 0, 1, 1};
  if (!subviewRequests_ || subviewIndex_ < 0 || !video_) return false;
  const DecodedVideoFrame* frame = record.frame;
  if (!frame) return true;
  const VideoFrameInfo& info = frame->metadata;
  // The clamp keeps the index below within the fixed array even if the stream announces more
  // entries.
  const int32_t count = std::min<int32_t>(info.numSubViews, VideoFrameInfo::MAX_SUBVIEWS);
  // The stream's sub-view list comes from the camera: an entry with another id than ours, or
  // regions without area, count as no sub-stream.
  const SubViewMetadata* s =
      subviewIndex_ < count && info.subViews[subviewIndex_].subviewID == subviewIndex_
          ? &info.subViews[subviewIndex_]
          : nullptr;
  if (s) {
    const FrameMetadata& m = s->metadata;
    // Crop edges count in 1/32768 of the texture rectangle: cropX0 = 8192 lies a quarter of the
    // way across. Inverted or empty crops leave the full bounds in place.
    if ((m.flags & FMD_Crop) && m.cropX1 > m.cropX0 && m.cropY1 > m.cropY0) {
      const float uw = uv->right - uv->left;
      const float uh = uv->bottom - uv->top;
      *bounds = {uv->left + m.cropX0 * CROP_UNIT * uw, uv->top + m.cropY0 * CROP_UNIT * uh,
                 uv->left + m.cropX1 * CROP_UNIT * uw, uv->top + m.cropY1 * CROP_UNIT * uh};
    }
    if ((m.flags & FMD_Rectangle) && m.rectX1 > m.rectX0 && m.rectY1 > m.rectY0) {
      // The rectangle says which part of the whole picture the bounds contain, so this inverts it
      // to find the whole picture. With rectX 0.25 to 0.75 and bounds 0 to 1, sx is 2 and uv runs
      // from -0.5 to 1.5; picture position 0.25 then lands on 0. The area check above keeps the
      // divisions from hitting zero.
      const float sx = 1 / (m.rectX1 - m.rectX0);
      const float sy = 1 / (m.rectY1 - m.rectY0);
      const UIRect& b = *bounds;
      const float bw = b.right - b.left;
      const float bh = b.bottom - b.top;
      *uv = {b.left - m.rectX0 * sx * bw, b.top - m.rectY0 * sy * bh,
             b.left + (1 - m.rectX0) * sx * bw, b.top + (1 - m.rectY0) * sy * bh};
    }
    return true;
  }
  // Without a matching sub-view, the frame's own region, given as centre and size, plays the same
  // part. Centre 0.5 and width 0.5 give left = -(0.5 - 0.25) / 0.5 = -0.5 and right = -0.5 + 2 =
  // 1.5.
  if ((frame->flags & DecodedVideoFrame::Flag_Region) && frame->region[2] > 0 &&
      frame->region[3] > 0) {
    const float cx = frame->region[0];
    const float cy = frame->region[1];
    const float w = frame->region[2];
    const float h = frame->region[3];
    const float left = -(cx - w / 2) / w;
    const float top = -(cy - h / 2) / h;
    *uv = {left, top, left + 1 / w, top + 1 / h};
  }
  return true;
}

void DewarpViewInstance::prepareJob(const VideoDrawRecord& record, UIRect* sourceRect,
                                    float bounds[4]) {
  const float scale = record.displayScale > 0 ? record.displayScale : 1.0f;
  // The target is sized in scaled pixels, so the view rectangle is scaled alike; drawComposited
  // reads the same region back.
  regionInTarget_ = {rect_.left * scale, rect_.top * scale, rect_.right * scale,
                     rect_.bottom * scale};
  UIRect uv = record.textureRect;
  UIRect b{0, 0, 1, 1};
  if (video_) sourceRegionForFrame(record, &uv, &b);
  const float w = record.pictureSize.width;
  const float h = record.pictureSize.height;
  *sourceRect = {w * uv.left, h * uv.top, w * uv.right, h * uv.bottom};
  // Bounds stay fractions while sourceRect is in picture pixels and may go past the picture: uv
  // -0.5 to 1.5 on a width of 1920 gives -960 to 2880.
  bounds[0] = b.left;
  bounds[1] = b.top;
  bounds[2] = b.right;
  bounds[3] = b.bottom;
}

void DewarpViewInstance::drawComposited(VideoViewDrawStyle* style,
                                        const VideoDrawRecord& record) {
  rhi::Texture* output = compositing_ ? compositing_->outputTexture() : nullptr;
  if (!output || !style) return;
  // The texture is usually larger than the requested area because its sides are rounded up, so the
  // region is divided by its real size, not by the view size.
  const rhi::TextureDesc desc = rhi::getTextureDesc(output);
  if (desc.width == 0 || desc.height == 0) return;
  const float tw = static_cast<float>(desc.width);
  const float th = static_cast<float>(desc.height);
  VideoDrawRecord composited;
  initDrawRecord(&composited, record.pictureSize, output,
                 {regionInTarget_.left / tw, regionInTarget_.top / th, regionInTarget_.right / tw,
                  regionInTarget_.bottom / th},
                 record.frame, {}, 0, record.displayScale, 0);
  style->drawVideo(composited, rect_);
}

void DewarpViewInstance::boundsOf(const UIPoint* points, int count, UIRect* out) const {
  UIPoint mapped[8];
  count = std::min(count, 8);
  viewToSource(points, static_cast<uint64_t>(count), mapped);
  // The box starts inside out so that the first mapped point sets its edges. A NaN coordinate
  // fails the comparisons in min and max and leaves the box unchanged.
  UIRect box{1, 1, 0, 0};
  for (int i = 0; i < count; ++i) {
    box.left = std::min(box.left, mapped[i].x);
    box.top = std::min(box.top, mapped[i].y);
    box.right = std::max(box.right, mapped[i].x);
    box.bottom = std::max(box.bottom, mapped[i].y);
  }
  const auto unit = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
  *out = {unit(box.left), unit(box.top), unit(box.right), unit(box.bottom)};
}

// Straight edges become curves once dewarped, so the shape is split into points that can be mapped
// one by one. The result points into out, which needs room for 16 points and must live as long as
// the returned shape. Other shapes come back unchanged, still using their own points.
ViewShape DewarpViewInstance::bendShape(const ViewShape& shape, UIPoint* out) {
  ViewShape bent = shape;
  if (shape.type == ViewShape::Type_Rectangle && shape.pointCount == 2) {
    const UIRect r{shape.points[0].x, shape.points[0].y, shape.points[1].x, shape.points[1].y};
    bent.type = ViewShape::Type_Polygon;
    bent.pointCount = static_cast<uint64_t>(rectOutlinePoints(out, BENT_RECTANGLE_POINTS, r));
    bent.points = out;
    bent.markerStep = shape.markerStep ? 4 : 0;
  } else if (shape.type == ViewShape::Type_Polyline && shape.pointCount >= 2) {
    interpolatePoints(out, BENT_LINE_POINTS, shape.points[0], shape.points[1]);
    bent.pointCount = BENT_LINE_POINTS;
    bent.points = out;
    bent.markerStep = BENT_LINE_POINTS;
  }
  return bent;
}

}  // namespace video
