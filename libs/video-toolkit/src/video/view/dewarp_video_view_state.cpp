/*
 * Shows one wide-angle picture as several views, the original, panoramas and virtual PTZ views,
 * and keeps the lens state they share. setLayout builds the instances and gives them a pointer to
 * lensState_; later changes of calibration, mount or tables are announced through passLensState.
 * attachInstances then asks the video for as many tracks as there are dewarped views. Touches go
 * to the pinch recogniser first; after that a press picks a virtual PTZ view, which beginMove,
 * move and endMove steer until another is picked or the layout changes.
 */
#include "video/view/dewarp_video_view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "video/video_frame_info.h"
#include "video/video_manager/video.h"
#include "video/view/dewarp_view_instance_original.h"
#include "video/view/dewarp_view_instance_panorama.h"
#include "video/view/dewarp_view_instance_ptz.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/layer_draw_context.h"
#include "video/view/preset_layout.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/view_geometry.h"
#include "video/view/view_instance_description.h"
#include "video/view/view_layout.h"

namespace video {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float DEFAULT_WIDE_ASPECT = 1.6888889f;
// When no aspect is given, a largest lens radius above this makes applyLensDescription assume the
// wide aspect, otherwise 1.
constexpr float WIDE_LENS_RADIUS = 0.4f;
// Share of the shorter view side left free at each edge, so the highlight box takes the middle 34
// per cent of that side.
constexpr float HIGHLIGHT_INSET = 0.33f;
constexpr uint32_t MAX_HIGHLIGHT_POINTS = 42;

// All four edges count as inside. A point on the border of two views matches both, and the search
// in handleEvent takes the first.
bool containsWithEdges(const UIRect& r, float x, float y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// 0 stands for a mode without an instance, and setLayout skips such entries.
uint64_t kindOf(uint16_t mode) {
  switch (mode) {
    case DVK_Original:
      return ViewInstanceDescription::Kind_Original;
    case DVK_VirtualPtz:
      return ViewInstanceDescription::Kind_VirtualPtz;
    case DVK_Panorama:
      return ViewInstanceDescription::Kind_Panorama;
    default:
      return 0;
  }
}

// Finite and strictly increasing.
bool increasing(const float* pairs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::isfinite(pairs[2 * i]) || !std::isfinite(pairs[2 * i + 1])) return false;
    // Only the first number of a pair has to grow. Equal neighbours fail: positions 0, 0.5, 0.5
    // are refused.
    if (i > 0 && !(pairs[2 * i] > pairs[2 * i - 2])) return false;
  }
  return true;
}

}  // namespace

// A null argument selects the object's own compositing. Members are initialised in the order of
// their declaration, so compositing_ has to be declared before factory_, and factory_ before
// instances_.
DewarpVideoViewState::DewarpVideoViewState(DewarpVideoViewStateCompositing* compositing)
    : compositing_(compositing ? compositing : &ownCompositing_),
      factory_(compositing_),
      instances_(&factory_) {
  std::memset(&lensState_, 0, sizeof(lensState_));
  dewarp::initDewarpParams(&lensState_.calibration, 1.0f);
  forgetPosition();
  dewarp::resetCameraOrientation(&lensState_.calibration);
  lensState_.mountType = DM_Ceiling;
  // Gives the instances usable tables before any lens description has arrived.
  buildLinearTables();
  VideoViewRelativeJoystickControlState::setEnabled(false);
  pinch_.onPinch = [this](ui::PinchGestureRecognizer*, const UIInputEvent&,
                          const UIInputEvent& pinch) { routePinch(pinch); };
  // The drag that remains after a pinch is sent on as a press, so that the receivers start a new
  // drag from that point.
  pinch_.onPinchEnded = [this](const UIInputEvent& drag, ui::PinchGestureRecognizer*) {
    UIInputEvent press = drag;
    press.type = UET_PointerDown;
    routePinch(press);
  };
}

// Done in the destructor body, while the factory and the lens state that the instances point to
// still exist.
DewarpVideoViewState::~DewarpVideoViewState() { instances_.destroyAll(); }

// Makes the next real report differ from the stored position, so that setCameraPosition does not
// skip it as a repeat.
void DewarpVideoViewState::forgetPosition() {
  cameraPosition_[0] = cameraPosition_[1] = cameraPosition_[2] = UNKNOWN_POSITION;
}

// Ends a running gesture before the pointer is dropped, as nothing could end it afterwards. It
// calls into the instance and so must not run once that is destroyed; setLayout clears the pointer
// itself for this reason.
void DewarpVideoViewState::releasePtzView() {
  if (currentPtzView_ && currentPtzView_->gestureActive()) currentPtzView_->endPtzGesture();
  currentPtzView_ = nullptr;
}

// Describes a linear lens in both directions: the forward factor is radius times lens scale and
// the inverse is its reciprocal, for example 0.5 and 2. A scale of 0 gives an inverse factor of 0
// and avoids the division. It has to run again when radius or lens scale changes.
void DewarpVideoViewState::buildLinearTables() {
  const dewarp::LensCalibration& c = lensState_.calibration;
  const float scale = c.radius * c.lensScale;
  dewarp::buildLinearLensTable(&lensState_.forwardTable, scale, PI);
  dewarp::buildLinearLensTable(&lensState_.inverseTable, scale != 0 ? 1 / scale : 0, 1);
}

// The pointer is the same each time; the call tells the instances that the contents changed. The
// casts rely on instances_ holding only the dewarp instances made by setLayout.
void DewarpVideoViewState::passLensState() {
  for (ViewInstance* instance : instances_) {
    static_cast<DewarpViewInstance*>(instance)->setLensParameters(&lensState_);
  }
}

// Null for an index out of range, which the functions taking an index turn into false.
DewarpViewInstance* DewarpVideoViewState::instanceAt(size_t index) const {
  return index < instances_.size() ? static_cast<DewarpViewInstance*>(instances_[index]) : nullptr;
}

void DewarpVideoViewState::routePinch(const UIInputEvent& event) {
  if (!control_) return;
  // Works on a copy, so what the other layers write into the event does not reach the recogniser's
  // own event.
  UIInputEvent routed = event;
  // Only the layers below this one and the instances see it.
  control_->handleEvent(&routed, order_ - 1);
}

// Replaces all instances with those of the layout. With apply set, the mount type and, if flagged,
// the calibration are taken over too; setViewMode passes false to change the arrangement only.
bool DewarpVideoViewState::setLayout(const ViewLayout& layout, bool apply) {
  instances_.destroyAll();
  // It may point at one of the instances just destroyed, so it is cleared without ending a
  // gesture.
  currentPtzView_ = nullptr;
  if (video_) video_->setRegionOfInterest({{0.5f, 0.5f, 1, 1}}, true, 0);
  bool hasPanorama = false;
  bool hasPtz = false;
  for (const ViewLayoutEntry& entry : layout.entries) {
    const uint64_t kind = kindOf(entry.mode);
    // Skipped entries mean that there can be fewer instances than layout entries.
    if (kind == 0) continue;
    const ViewInstanceDescription description{
        kind, entry.cell[0], entry.cell[1], entry.cell[2], entry.cell[3], {}};
    auto* instance = static_cast<DewarpViewInstance*>(instances_.createInstance(description, nullptr));
    if (entry.mode == DVK_Original) {
      FATAL_ASSERT_MSG(instance != nullptr, "o != NULL");
      static_cast<DewarpViewInstanceOriginal*>(instance)->setState(this);
    } else if (entry.mode == DVK_VirtualPtz) {
      FATAL_ASSERT_MSG(instance != nullptr, "instance != NULL");
      hasPtz = true;
    } else {
      FATAL_ASSERT_MSG(instance != nullptr, "pano != NULL");
      hasPanorama = true;
    }
    instance->setPtzPosition(entry.params);
  }
  if (apply) {
    if (layout.flags & ViewLayout::Flag_Calibration) {
      // The linear tables depend on the calibration, so they are rebuilt with it, and the mount
      // guess below already uses the new radius.
      lensState_.calibration = layout.calibration.lens;
      buildLinearTables();
    }
    const uint8_t mount = layout.mountType;
    if (mount == DM_Automatic) {
      mountAutomatic_ = 1;
      forgetPosition();
      // A guess from the lens radius that holds until setCameraPosition gets a report.
      lensState_.mountType =
          lensState_.calibration.radius <= CEILING_RADIUS ? DM_Ceiling : DM_Wall;
    } else {
      // Anything other than wall or floor becomes ceiling, so an unknown value from a layout does
      // not get through.
      lensState_.mountType = mount == DM_Wall || mount == DM_Floor ? mount : uint8_t{DM_Ceiling};
      mountAutomatic_ = 0;
      cameraPosition_[0] = cameraPosition_[1] = cameraPosition_[2] = 0;
      dewarp::resetCameraOrientation(&lensState_.calibration);
    }
  }
  calibrationMode_ = (layout.flags & ViewLayout::Flag_CalibrationMode) ? 1 : 0;
  dewarpedCount_ = 0;
  // A second pass, because whether a panorama stands without PTZ views is known only after all
  // entries were read.
  for (ViewInstance* base : instances_) {
    auto* instance = static_cast<DewarpViewInstance*>(base);
    const uint64_t kind = instance->description().kind;
    if (kind == ViewInstanceDescription::Kind_VirtualPtz ||
        kind == ViewInstanceDescription::Kind_Panorama) {
      // Only dewarped views are numbered: for original, PTZ, PTZ the last two get 0 and 1, and the
      // count ends at 2. attachInstances uses that count as the track count.
      instance->setSubviewIndex(dewarpedCount_++);
      // Stays off until attachInstances knows whether the tracks are served.
      instance->setSubviewRequests(false);
    }
    if (kind == ViewInstanceDescription::Kind_Panorama) {
      static_cast<DewarpViewInstancePanorama*>(instance)->setPanoramaOnly(hasPanorama && !hasPtz);
    }
    instance->setLensParameters(&lensState_);
    instance->setCalibrationMode(calibrationMode_ != 0);
  }
  // The control showing this list attaches, lays out and re-reads the new instances.
  if (control_ && control_->instanceList() == &instances_) control_->setInstanceList(&instances_);
  return true;
}

// Writes what setLayout reads. Calibration is included on request, and false is returned when an
// entry cannot be stored.
bool DewarpVideoViewState::getLayout(ViewLayout* out, bool withCalibration) const {
  out->entries.clear();
  out->flags = static_cast<uint16_t>((withCalibration ? ViewLayout::Flag_Calibration : 0) |
                                     (calibrationMode_ ? ViewLayout::Flag_CalibrationMode : 0));
  // An automatic mount is saved as automatic and not as its present guess, so loading the layout
  // guesses again.
  out->mountType = mountAutomatic_ ? uint8_t{DM_Automatic} : static_cast<uint8_t>(lensState_.mountType);
  if (withCalibration) {
    out->calibration = {};
    out->calibration.lens = lensState_.calibration;
  }
  size_t written = 0;
  for (const ViewInstance* base : instances_) {
    // Instances beyond the limit are left out, and the result is still true.
    if (written == MAX_LAYOUT_ENTRIES) break;
    const auto* instance = static_cast<const DewarpViewInstance*>(base);
    const ViewInstanceDescription& d = instance->description();
    ViewLayoutEntry entry{};
    entry.mode = d.kind == ViewInstanceDescription::Kind_VirtualPtz ? DVK_VirtualPtz
                 : d.kind == ViewInstanceDescription::Kind_Panorama ? DVK_Panorama
                                                                     : DVK_Original;
    entry.cell[0] = d.column;
    entry.cell[1] = d.row;
    entry.cell[2] = d.columnSpan;
    entry.cell[3] = d.rowSpan;
    instance->getPtzPosition(entry.params);
    if (!out->entries.push_back(entry)) return false;
    ++written;
  }
  return true;
}

bool DewarpVideoViewState::setViewMode(uint32_t mode) {
  ViewLayout preset;
  const uint8_t mount = mountAutomatic_ ? uint8_t{DM_Automatic} : static_cast<uint8_t>(lensState_.mountType);
  // A mode without a preset leaves the current layout untouched.
  if (!buildPresetLayout(&preset, mode, mount)) return false;
  // Calibration and mount stay as they are, but the calibration mode follows the preset's flags.
  return setLayout(preset, false);
}

void DewarpVideoViewState::setCalibrationMode(bool on) {
  if (on == (calibrationMode_ != 0)) return;
  calibrationMode_ = on ? 1 : 0;
  for (ViewInstance* instance : instances_) {
    static_cast<DewarpViewInstance*>(instance)->setCalibrationMode(on);
  }
}

// Follows the same mount rules as setLayout, but tells the existing instances at once.
void DewarpVideoViewState::setMountType(uint8_t mount) {
  if (mount == DM_Automatic) {
    mountAutomatic_ = 1;
    forgetPosition();
    lensState_.mountType = lensState_.calibration.radius <= CEILING_RADIUS ? DM_Ceiling : DM_Wall;
  } else {
    // With a fixed mount, setCameraPosition ignores reports from here on.
    mountAutomatic_ = 0;
    cameraPosition_[0] = cameraPosition_[1] = cameraPosition_[2] = 0;
    lensState_.mountType = mount == DM_Wall || mount == DM_Floor ? mount : uint8_t{DM_Ceiling};
    dewarp::resetCameraOrientation(&lensState_.calibration);
  }
  passLensState();
}

// Used only with an automatic mount. The result says whether the mount type changed, not whether
// the position was taken; a repeated position gives false without further work.
bool DewarpVideoViewState::setCameraPosition(const float position[3]) {
  if (!mountAutomatic_) return false;
  if (position[0] == cameraPosition_[0] && position[1] == cameraPosition_[1] &&
      position[2] == cameraPosition_[2]) {
    return false;
  }
  std::memcpy(cameraPosition_, position, sizeof(cameraPosition_));
  const int32_t before = lensState_.mountType;
  lensState_.mountType = dewarp::mountTypeFromOrientation(position);
  // The lens itself is unchanged, so the tables are kept and the call serves to inform the
  // instances.
  applyCalibration(lensState_.calibration, false);
  return lensState_.mountType != before;
}

// Takes over the lens centre, curve and, on request, the mount guess from a frame's metadata. The
// order counts: radius and aspect are set before the tables are built and before the mount is
// guessed from the radius.
void DewarpVideoViewState::applyLensDescription(const FrameMetadata& description, float aspect,
                                                bool guessMount) {
  dewarp::LensCalibration& c = lensState_.calibration;
  c.offset[0] = description.lensCentreX;
  c.offset[1] = description.lensCentreY;
  // Limited to the size of the local arrays below.
  const uint32_t count = std::min(description.lensCount, FrameMetadata::MAX_LENS_ENTRIES);
  // Fewer than two points make no curve: aspect, radius and tables then stay as they were.
  if (count > 1) {
    float a = aspect;
    if (a <= 0) a = description.lensMaxRadius > WIDE_LENS_RADIUS ? DEFAULT_WIDE_ASPECT : 1.0f;
    // Diagonal of a picture of height 1 and width a. It scales the radii to that height: for a
    // square picture it is about 1.414, so 0.5 becomes about 0.707.
    const float diagonal = std::sqrt(a * a + 1);
    c.aspect = a;
    c.radius = diagonal * description.lensMaxRadius;
    float forward[2 * FrameMetadata::MAX_LENS_ENTRIES];
    float inverse[2 * FrameMetadata::MAX_LENS_ENTRIES];
    for (uint32_t i = 0; i < count; ++i) {
      const float theta = description.lensTable[i].angle;
      const float r = diagonal * description.lensTable[i].radius;
      // The inverse table holds the same points with angle and radius swapped, so both columns
      // have to increase for both tables to work.
      forward[2 * i] = theta;
      forward[2 * i + 1] = r;
      inverse[2 * i] = r;
      inverse[2 * i + 1] = theta;
    }
    // The points come from the camera: a spline needs finite, strictly increasing positions,
    // otherwise the lens is taken as linear.
    if (increasing(forward, count) && increasing(inverse, count)) {
      dewarp::buildLensTableFromPoints(&lensState_.forwardTable, forward, count, c.radius, PI);
      dewarp::buildLensTableFromPoints(&lensState_.inverseTable, inverse, count, c.radius, 1);
    } else {
      buildLinearTables();
    }
  }
  if (mountAutomatic_ && guessMount) {
    lensState_.mountType = c.radius <= CEILING_RADIUS ? DM_Ceiling : DM_Wall;
  }
  passLensState();
}

// rebuildTables replaces the tables with linear ones. Pass false to keep tables built from the
// camera's own points.
void DewarpVideoViewState::applyCalibration(const dewarp::LensCalibration& calibration,
                                            bool rebuildTables) {
  lensState_.calibration = calibration;
  if (rebuildTables) buildLinearTables();
  passLensState();
}

// Drops what was learned from the previous camera and returns to an automatic mount, with ceiling
// as the starting value.
void DewarpVideoViewState::resetForNewVideo(float aspect) {
  dewarp::initDewarpParams(&lensState_.calibration, aspect);
  forgetPosition();
  dewarp::resetCameraOrientation(&lensState_.calibration);
  lensState_.mountType = DM_Ceiling;
  mountAutomatic_ = 1;
  // Has to follow initDewarpParams, which sets up the calibration the tables are computed from.
  buildLinearTables();
}

void DewarpVideoViewState::setCompositingTarget(DrawStyle* joystickStyle, rhi::Device* device,
                                                gfx::ImageProcessing* imageProcessing,
                                                gfx::ImageProcessingDewarp* dewarpStage) {
  setDrawStyle(joystickStyle);
  compositing_->setTarget(device, imageProcessing, dewarpStage);
}

void DewarpVideoViewState::releaseCompositing() { compositing_->release(); }

rhi::Texture* DewarpVideoViewState::compositeOutput() const {
  return compositing_->outputTexture();
}

bool DewarpVideoViewState::handleEvent(UIInputEvent* event, ViewInstanceList* instances) {
  int16_t position[1][2];
  // Without a position the event cannot be assigned to a view.
  if (getTouchPositions(*event, position, 1) == 0) {
    event->handled = 0;
    return false;
  }
  if (event->type == UET_Wheel) return false;
  // The recogniser comes before the joystick, so that a pinch is not also taken as a PTZ drag. It
  // is fed even when no joystick is shown.
  bool handled = pinch_.processTouches(*event);
  if (!joystickShown_ || handled) {
    event->handled = handled ? 1 : 0;
    return handled;
  }
  const float x = position[0][0];
  const float y = position[0][1];
  const bool inSlider = isInZoomSlider(x, y);
  const bool primaryMouse = event->pointer.deviceKind == UIInputEvent::DK_Mouse &&
                            (event->pointer.buttons & UIInputEvent::B_Left) != 0;
  // Only the left mouse button or a touch in the zoom slider steers a view. Releases and cancels
  // pass in any case, so that a gesture already begun can end.
  const bool goesOn = primaryMouse || inSlider || event->type == UET_PointerUp ||
                      event->type == UET_PointerCancel;
  if (!goesOn) {
    event->handled = 0;
    return false;
  }
  // A new press picks the virtual PTZ view under it, or none. A press in the slider keeps the view
  // picked before, so the slider zooms that one.
  if (event->type == UET_PointerDown && !(inSlider && currentPtzView_)) {
    currentPtzView_ = nullptr;
    for (ViewInstance* instance : instances_) {
      if (instance->description().kind == ViewInstanceDescription::Kind_VirtualPtz &&
          containsWithEdges(*instance->rect(), x, y)) {
        currentPtzView_ = static_cast<DewarpViewInstancePTZ*>(instance);
        instance->activate();
        break;
      }
    }
  }
  if (currentPtzView_) {
    handled = VideoViewRelativeJoystickControlState::handleEvent(event, instances);
  } else {
    // With no view picked, a press on the slider is still reported as handled.
    handled = event->type == UET_PointerDown && inSlider;
  }
  event->handled = handled ? 1 : 0;
  return handled;
}

int32_t DewarpVideoViewState::draw(gfx::ICanvas* canvas, const LayerDrawContext& context) {
  int32_t result = 0;
  if (joystickShown_) result = VideoViewRelativeJoystickControlState::draw(canvas, context);
  const ViewShape* highlight = context.highlight;
  if (highlight && context.style) {
    const uint64_t n = highlight->pointCount;
    FATAL_ASSERT_MSG(n <= MAX_HIGHLIGHT_POINTS, "video::Polygon::VERTEX_NUM >= n");
    // For a view of 1000 by 600 this is 198, which leaves a box of 604 by 204.
    const float s = HIGHLIGHT_INSET * std::min(viewSize_.width, viewSize_.height);
    const UIRect box{s, s, viewSize_.width - s, viewSize_.height - s};
    const float pictureHeight = context.pictureSize.height;
    // The width comes from the calibrated aspect, not from the picture's own width: height 1080
    // and aspect 1.5 give 1620.
    const UISize picture{pictureHeight * lensState_.calibration.aspect, pictureHeight};
    if (box.width() > 0 && box.height() > 0 && picture.width > 0 && picture.height > 0) {
      const UIRect fitted = fitAspectRect(box, picture);
      UIPoint corners[2] = {{fitted.left, fitted.top}, {fitted.right, fitted.bottom}};
      // The copy keeps the highlight's remaining fields. Its points refer to a local array, so the
      // shape is valid only during this call.
      ViewShape frame = *highlight;
      frame.type = ViewShape::Type_Rectangle;
      frame.pointCount = 2;
      frame.points = corners;
      frame.fillColour = 0;
      // Begin and end of a range that holds one shape.
      context.style->drawShapes({&frame, &frame + 1});
    }
  }
  return result;
}

void DewarpVideoViewState::layout(const UISize& size) {
  viewSize_ = size;
  VideoViewRelativeJoystickControlState::layout(size);
  passLensState();
}

// Reached through the control when it takes over an instance list. The joystick appears only if
// the list has a virtual PTZ view, and a gesture on the old view is ended before the base class
// attaches.
void DewarpVideoViewState::attachInstances(ViewInstanceList* instances) {
  joystickShown_ = 0;
  if (instances) {
    for (const ViewInstance* instance : *instances) {
      if (instance->description().kind == ViewInstanceDescription::Kind_VirtualPtz) {
        joystickShown_ = 1;
      }
    }
  }
  releasePtzView();
  VideoViewRelativeJoystickControlState::attachInstances(instances);
  if (!video_ || !instances) return;
  // The track count is how many sub-streams the camera is asked to serve.
  const bool served = video_->setTrackCount(static_cast<uint32_t>(dewarpedCount_));
  // A single dewarped view may send its requests even if the track count was refused; several need
  // it accepted. Otherwise they stay off as setLayout left them.
  if (served || dewarpedCount_ == 1) {
    for (ViewInstance* instance : instances_) {
      static_cast<DewarpViewInstance*>(instance)->setSubviewRequests(true);
    }
  }
}

void DewarpVideoViewState::update(const UISize& viewSize, const VideoDrawRecord& record) {
  if (!isEnabled()) return;
  // A missing or negative display scale counts as 1.
  compositing_->ensureTarget(viewSize, record.displayScale > 0 ? record.displayScale : 1.0f);
}

void DewarpVideoViewState::beginMove(bool zoomOnly) {
  // Without a picked view this does nothing, and the same goes for move and endMove.
  if (currentPtzView_) currentPtzView_->beginPtzGesture(zoomOnly);
}

void DewarpVideoViewState::move(float x, float y, float zoom, bool continuous) {
  if (currentPtzView_) currentPtzView_->movePtz(x, y, zoom, continuous);
}

void DewarpVideoViewState::endMove() {
  if (currentPtzView_) currentPtzView_->endPtzGesture();
}

// Switching either way ends a running gesture, forgets the picked view and resets the region on
// track 0.
void DewarpVideoViewState::setEnabled(bool enabled) {
  VideoViewRelativeJoystickControlState::setEnabled(enabled);
  releasePtzView();
  if (video_) video_->setRegionOfInterest({{0.5f, 0.5f, 1, 1}}, true, 0);
}

bool DewarpVideoViewState::setPtzAngles(size_t index, float pan, float tilt, float zoom) {
  DewarpViewInstance* instance = instanceAt(index);
  return instance && instance->setPtzAngles(pan, tilt, zoom);
}

bool DewarpVideoViewState::getPtzAngles(size_t index, float* pan, float* tilt, float* zoom) const {
  const DewarpViewInstance* instance = instanceAt(index);
  return instance && instance->getPtzAngles(pan, tilt, zoom);
}

bool DewarpVideoViewState::getPtzLimits(size_t index, float panRange[2], float tiltRange[2],
                                        float zoomRange[2]) const {
  const DewarpViewInstance* instance = instanceAt(index);
  return instance && instance->getPtzLimits(panRange, tiltRange, zoomRange);
}

// Wraps a single step in a gesture of its own, begin, one move that is not continuous, and end.
// The result is that of the move.
bool DewarpVideoViewState::movePtzStep(size_t index, float dx, float dy, float dz) {
  DewarpViewInstance* instance = instanceAt(index);
  if (!instance) return false;
  instance->beginPtzGesture(false);
  const bool moved = instance->movePtz(dx, dy, dz, false);
  instance->endPtzGesture();
  return moved;
}

}  // namespace video
