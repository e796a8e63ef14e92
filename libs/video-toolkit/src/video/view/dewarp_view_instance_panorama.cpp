/*
 * Presents a fisheye picture as a panorama that the pointer and wheel can move and zoom. The state
 * sits in job_: events change its view part, setLensParameters changes its lens part, and both
 * then go through applyParams, which recomputes the derived values and requests a subview. update
 * submits that job to the compositor, and draw paints the composited result. Ceiling and floor
 * panoramas wrap around horizontally, so drags carry the azimuth past the end and shapes are cut
 * in two at the seam. A wall panorama has fixed ends, and its offsets stay between 0 and 1.
 */
#include "video/view/dewarp_view_instance_panorama.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/i_canvas.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_video_view_state_compositing.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style.h"

namespace video {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float REFERENCE_ASPECT = 4.0f / 3.0f;
// Share of the view's width that a segment must exceed to count as crossing the seam: more than
// 320 in a view 400 wide.
constexpr float SEAM_JUMP = 0.8f;

float unit(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

DewarpViewInstancePanorama::DewarpViewInstancePanorama(
    const ViewInstanceDescription& description, DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(description, compositing) {
  std::memset(&job_, 0, sizeof(job_));
  job_.sourceRect[2] = -1;
  job_.sourceRect[3] = -1;
  job_.lens = {0.5f, 1.0f, {0, 0}, DM_Ceiling};
  job_.view = {1.0f, 0, 0, 1.0f, 1.0f};
}

// Null params keep the current view and refresh just the derived values, which is how events, lens
// changes and video changes call it. viewParam depends on the projection and on the rectangle's
// aspect, so a change to either needs another call.
void DewarpViewInstancePanorama::applyParams(const float* params, bool replace) {
  if (params) {
    job_.view.azimuth = params[0];
    job_.view.vertical = params[1];
    job_.view.fov = params[2];
  }
  const float h = rect_.bottom - rect_.top;
  const float aspect = h > 0 ? (rect_.right - rect_.left) / h : 1.0f;
  job_.view.viewParam =
      dewarp::zoomFactor(static_cast<int32_t>(job_.lens.projection), aspect, REFERENCE_ASPECT);
  // A cropped image circle shown alone: only the rows the lens covers.
  const float radius = job_.lens.radius;
  // The min keeps acos in its domain, as a radius above 1 would give NaN. Where this case applies,
  // a radius of 0.6 gives acos(0.6) / PI, about 0.295.
  job_.view.maxFov = radius > CROPPED_RADIUS && panoramaOnly_
                         ? std::acos(std::min(radius, 1.0f)) / PI
                         : 1.0f;
  requestSubview(replace);
}

void DewarpViewInstancePanorama::setLensParameters(const DewarpLensState* lensState) {
  DewarpViewInstance::setLensParameters(lensState);
  if (!lensState) return;
  job_.lens.radius = lensState->calibration.radius;
  job_.lens.aspect = lensState->calibration.aspect;
  job_.lens.offset[0] = lensState->calibration.offset[0];
  job_.lens.offset[1] = lensState->calibration.offset[1];
  job_.lens.projection = static_cast<uint32_t>(lensState->mountType);
  job_.table = lensState->forwardTable;
  // Must come after the assignments above, because it reads the new radius and projection.
  applyParams(nullptr, false);
}

void DewarpViewInstancePanorama::onVideoChanged() {
  if (subviewRequests_ && subviewIndex_ >= 0) applyParams(nullptr, true);
}

float DewarpViewInstancePanorama::zoomFactor() const {
  if (isWall()) return 1.0f;
  return std::fabs(horizontalScale()) * zoom() * verticalScale();
}

void DewarpViewInstancePanorama::getPtzPosition(float out[4]) const {
  out[0] = offsetX();
  out[1] = offsetY();
  out[2] = zoom();
  out[3] = 0;
}

// Stores the view without recomputing viewParam or requesting a subview; both wait for the next
// applyParams.
void DewarpViewInstancePanorama::setPtzPosition(const float in[4]) {
  job_.view.azimuth = in[0];
  job_.view.vertical = in[1];
  job_.view.fov = in[2];
}

void DewarpViewInstancePanorama::sourceBounds(UIRect* out) const {
  // A wide wrapped view takes the whole picture. Narrower views and wall views are bounded from
  // eight points on the view's edge.
  if (!isWall() && zoom() > 0.25f) {
    *out = {0, 0, 1, 1};
    return;
  }
  static constexpr UIPoint EDGE[8] = {{0, 0}, {0.5f, 0}, {1, 0}, {0, 0.5f},
                                      {1, 0.5f}, {0, 1}, {0.5f, 1}, {1, 1}};
  boundsOf(EDGE, 8, out);
}

void DewarpViewInstancePanorama::viewToSource(const UIPoint* in, uint64_t count,
                                              UIPoint* out) const {
  for (uint64_t i = 0; i < count; ++i) {
    const float p[2] = {in[i].x, in[i].y};
    float q[2];
    dewarp::panoramaToFisheye(p, job_.view, job_.lens, nullptr, q);
    out[i] = {q[0], q[1]};
  }
}

// Returns how many leading points were converted. Entries of out from that index on are left
// unwritten, so callers must stop at the returned count.
uint64_t DewarpViewInstancePanorama::sourceToView(const UIPoint* in, uint64_t count,
                                                  UIPoint* out) const {
  for (uint64_t i = 0; i < count; ++i) {
    const float p[2] = {in[i].x, in[i].y};
    float q[2];
    // Points outside the image circle have no place in the panorama: the shape ends there.
    if (!dewarp::fisheyeToPanorama(p, job_.view, job_.lens, nullptr, q)) return i;
    out[i] = {q[0], q[1]};
  }
  return count;
}

bool DewarpViewInstancePanorama::handleEvent(UIInputEvent* event, const UIPoint& point,
                                             ViewInstance* sourceInstance) {
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  // Written as negated comparisons so that a NaN size is rejected along with an empty one before
  // the divisions below.
  if (!(w > 0) || !(h > 0)) return false;
  const UIPoint p{(point.x - rect_.left) / w, (point.y - rect_.top) / h};
  switch (event->type) {
    case UET_PointerDown:
      lastPointer_ = point;
      return true;
    case UET_PointerDrag:
      drag(point, p, sourceInstance);
      break;
    case UET_Wheel:
      wheel(*event, p);
      break;
    default:
      return false;
  }
  applyParams(nullptr, false);
  refreshHighlight();
  return true;
}

void DewarpViewInstancePanorama::drag(const UIPoint& point, const UIPoint& p,
                                      const ViewInstance* sourceInstance) {
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  const bool ceiling = job_.lens.projection == DM_Ceiling;
  UIPoint delta = ceiling ? UIPoint{point.x - lastPointer_.x, point.y - lastPointer_.y}
                          : UIPoint{lastPointer_.x - point.x, lastPointer_.y - point.y};
  delta = {delta.x / w, delta.y / h};
  float fish[2] = {p.x, p.y};
  if (sourceInstance) {
    const float uv[2] = {p.x, p.y};
    // Notes which source point lies under the pointer before the view moves, so that it can be
    // found again at the end.
    dewarp::panoramaToFisheye(uv, job_.view, job_.lens, nullptr, fish);
    delta = {-delta.x, -delta.y};
  }
  const float z = zoom();
  if (isWall()) {
    const float s = z * horizontalScale();
    if (z < 1 && s < 1) job_.view.azimuth = unit(offsetX() + (delta.x / (1 - s)) * s);
    // The offset is a share of the free range 1 - z, not of the picture. With z = 0.2, a drag of
    // 0.1 view heights covers 0.02 of the picture, which is 0.02 / 0.8 = 0.025 of that range. At z
    // = 1 nothing is left to move and the division would fail.
    if (z < 1) job_.view.vertical = unit(offsetY() + (delta.y / (1 - z)) * z);
  } else {
    // The panorama wraps around.
    float x = offsetX() + z * delta.x * verticalScale();
    // A single turn is added or removed, so 1.1 becomes 0.1. That suffices while one drag step
    // stays below a full turn.
    if (x > 1) {
      x -= 1;
    } else if (x < 0) {
      x += 1;
    }
    job_.view.azimuth = x;
    const float s = std::fabs(horizontalScale()) * z * verticalScale();
    if (s < 1) job_.view.vertical = unit(offsetY() + (delta.y / (1 - s)) * s);
  }
  lastPointer_ = point;
  if (sourceInstance) {
    float back[2];
    // The view has moved under the pointer, so the next delta is measured from where the noted
    // source point now appears. If it has no place in the panorama, the pointer position itself
    // stands.
    if (dewarp::fisheyeToPanorama(fish, job_.view, job_.lens, nullptr, back)) {
      lastPointer_ = {rect_.left + back[0] * w, rect_.top + back[1] * h};
    }
  }
}

void DewarpViewInstancePanorama::wheel(const UIInputEvent& event, UIPoint p) {
  const float w = rect_.right - rect_.left;
  const float dy = event.wheel.verticalDelta;
  const float dx = event.wheel.horizontalDelta;
  float amount;
  if (event.wheel.source == 0) {
    amount = -100.0f * dy;
  } else if (!isWall()) {
    amount = 2.0f * std::max(dx, dy);
  } else {
    amount = std::fabs(dx) > std::fabs(dy) ? dx : dy;
  }
  const float z = zoom();
  const float hs = horizontalScale();
  const float vs = verticalScale();
  float offX = offsetX();
  float offY = offsetY();
  float z2;
  if (!isWall()) {
    if (job_.lens.projection == DM_Ceiling) p = {1 - p.x, 1 - p.y};
    const float span = w / z;
    // In a view 400 wide at zoom 0.5 the span is 800. A dy of 1 from source 0 gives an amount of
    // -100, so the zoom becomes (800 - 314) / 800 * 0.5, about 0.30, before the limits apply.
    z2 = std::clamp(((amount * PI + span) / span) * z, MIN_ROUND_ZOOM, 1.0f);
    // Keeps offX + p.x * vs * zoom unchanged, so the panorama column under the pointer stays put.
    offX = offX + p.x * vs * (z - z2);
    const float s = std::fabs(hs) * z * vs;
    const float s2 = std::fabs(hs) * z2 * vs;
    // Solves for the offset that holds the row under the pointer. With s = 0.5, s2 = 0.25, offY =
    // 0.5 and p.y = 1, that row is 0.75, and the new offset 0.667 gives 0.667 * 0.75 + 0.25 = 0.75
    // again.
    if (s2 < 1) offY = ((1 - s) * offY + p.y * s - p.y * s2) / (1 - s2);
  } else {
    const float span = hs * w;
    z2 = std::clamp(((amount * PI + span) / span) * z, MIN_WALL_ZOOM, 1.0f);
    const float s = hs * z;
    const float s2 = hs * z2;
    if (s2 < 1) offX = ((1 - s) * offX + s * p.x - s2 * p.x) / (1 - s2);
    if (z2 < 1) offY = ((1 - z) * offY + z * p.y - p.y * z2) / (1 - z2);
  }
  // std::clamp lets NaN through, so this check keeps a bad zoom out of the job and leaves the
  // whole view as it was.
  if (!std::isfinite(z2)) return;
  job_.view.fov = z2;
  if (std::isfinite(offX)) job_.view.azimuth = unit(offX);
  if (std::isfinite(offY)) job_.view.vertical = unit(offY);
}

bool DewarpViewInstancePanorama::addShape(VideoViewDrawStyle* style, const ViewShape& shape) {
  // Storage for the converted points, which must outlive the drawing calls below.
  UIPoint bent[16];
  const ViewShape converted = bendShape(shape, bent);
  if (isWall()) return ViewInstance::addShape(style, converted);
  if (!style) return false;
  drawAcrossSeam(style, converted);
  return true;
}

void DewarpViewInstancePanorama::drawAcrossSeam(VideoViewDrawStyle* style, const ViewShape& shape) {
  const float x0 = rect_.left;
  const float y0 = rect_.top;
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  UIPoint mapped[MAX_SEAM_SOURCE_POINTS + 1];
  const uint64_t taken = std::min<uint64_t>(shape.pointCount, MAX_SEAM_SOURCE_POINTS);
  uint64_t n = sourceToView(shape.points, taken, mapped);
  if (n == 0) return;
  for (uint64_t i = 0; i < n; ++i) mapped[i] = {x0 + mapped[i].x * w, y0 + mapped[i].y * h};
  // A closed shape repeats its first point, which is why mapped has one spare slot.
  if (shape.type != ViewShape::Type_Polyline) mapped[n++] = mapped[0];

  const float whole = w / zoom();  // the whole panorama's width in view units
  // A piece is left with at most MAX_SEAM_PIECE_POINTS points, and coming back to it adds two
  // more, the seam point and b. The two spare slots cover that step, after which the loop
  // condition stops.
  UIPoint pieces[2][MAX_SEAM_PIECE_POINTS + 2];
  size_t sizes[2] = {0, 0};
  int current = 0;
  int crossings = 0;
  pieces[0][sizes[0]++] = mapped[0];
  for (uint64_t i = 1; i < n && sizes[current] < MAX_SEAM_PIECE_POINTS; ++i) {
    const UIPoint a = mapped[i - 1];
    const UIPoint b = mapped[i];
    const float dx = b.x - a.x;
    if (std::fabs(dx) > SEAM_JUMP * w && n >= 3) {
      // The segment runs the other way round, through the seam.
      const float run = whole - std::fabs(dx);
      const bool leftward = b.x < a.x;
      const float endX = leftward ? x0 + whole : x0;
      const float startX = leftward ? x0 : x0 + whole;
      const float before = leftward ? endX - a.x : a.x - endX;
      // Share of the way at which the segment meets the seam. With x0 = 0 and whole = 400, going
      // from x = 390 to 20 is a run of 30 with 10 before the seam, so t = 1/3.
      const float t = run > 0 ? before / run : 0.5f;
      const float y = a.y + (b.y - a.y) * t;
      pieces[current][sizes[current]++] = {endX, y};
      current = 1 - current;
      pieces[current][sizes[current]++] = {startX, y};
      ++crossings;
    }
    pieces[current][sizes[current]++] = b;
  }

  // Two crossings bring a closed outline back to its first piece. A single crossing means it runs
  // right round the panorama and ends in the other piece, so closing either would draw a false
  // edge.
  const bool open = shape.type == ViewShape::Type_Polyline || crossings == 1;
  gfx::ICanvas* canvas = style->canvas();
  // When zoomed in, whole exceeds the view's width and pieces can reach past the rectangle.
  if (canvas) canvas->pushClipRect(rect_);
  for (int k = 0; k < 2; ++k) {
    if (sizes[k] == 0) continue;
    ViewShape piece = shape;
    piece.type = open ? ViewShape::Type_Polyline : ViewShape::Type_Polygon;
    piece.points = pieces[k];
    piece.pointCount = sizes[k];
    style->drawShapes({&piece, &piece + 1});
  }
  if (canvas) canvas->popClipRect();
}

int32_t DewarpViewInstancePanorama::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  drawComposited(style, record);
  return 0;
}

void DewarpViewInstancePanorama::update(const VideoDrawRecord& record) {
  if (!compositing_) return;
  UIRect sourceRect;
  float bounds[4];
  // Fills sourceRect and bounds, so it must run before the submit.
  prepareJob(record, &sourceRect, bounds);
  compositing_->submitPanorama(record.texture, record.texture2, sourceRect, regionInTarget_, bounds,
                               job_);
}

}  // namespace video
