/*
 * Shows sites as single pins or group badges on a map, with one callout that is reused for
 * whichever site is open. sites_ and the base layer's pins share slot numbers, while singles_ and
 * the groups are rebuilt by layoutPins, so indices into those last no longer than one layout.
 * Pointer and key handlers turn input into taps, drags, group zooms and removals, and report
 * through callbacks that may change the pins; slots are therefore looked up again by lobby index
 * afterwards. Drawing copies prepared images from an atlas.
 */
#include "app/siteselection/mapview/map_site_layer.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/help_text.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "foundation/io/archive_types.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/format_wide.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/map/mappinlabel.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

// The callout's tag while it belongs to no site. lobbyInfo refuses it as out of range, so a late
// button press on it finds no site.
constexpr uint64_t kNoSite = UINT64_MAX;
constexpr float kCalloutFadeSeconds = 0.25f;
constexpr uint32_t kAnimationOptions = 10;
constexpr float kGroupZoomFactor = 0.25f;
// The callout's bottom stands this far above its pin.
constexpr float kCalloutLift = 22.0f - 11.0f;
constexpr float kCalloutTopMargin = 10.0f;
constexpr float kCalloutEditMargin = 50.0f;
constexpr float kCalloutSideMargin = 10.0f;
// A zoom into a group that leaves the map where it was cannot part the group (pins on one spot,
// the zoom limit): the loop ends there, and at this many steps in any case.
constexpr int kMaxUngroupSteps = 64;
constexpr EIcon kDeviceIcon = static_cast<EIcon>(58);
// 70% of half a cell, which keeps the hexagon clear of the neighbouring atlas cells.
constexpr float kHaloRadius = UIMapSiteLayer::kPinImageSize / 2.0f * 0.7f;
constexpr float kCoreRadius = 10.0f;
constexpr float kHoverHueShift = 0.03f;
constexpr int32_t kBadgeColor = 21;
constexpr float kBadgeHueShifts[3] = {0.0f, -0.02f, -0.04f};
// Badges follow the pins in the atlas: 7 tag colours with a normal and a hovered image each fill
// columns 0 to 13. A change in the number of tag colours has to move these three columns too.
constexpr uint32_t kBadgeColumn = 14;
constexpr uint32_t kHoveredBadgeColumn = 15;
constexpr uint32_t kCalloutBadgeColumn = 16;
constexpr float kMarkerRingRadius = 44.0f;
constexpr float kMarkerDotRadius = 4.4f;
constexpr float kMarkerHaloRadius = 22.0f;
// The floor lies below the end value, so an expired marker, whose strength would be negative, is
// still recognised as finished.
constexpr float kMarkerEnd = 0.02f;
constexpr float kMarkerFloor = 0.01f;
constexpr uint32_t kPngFormat = 1;
constexpr uint32_t kJpegFormat = 2;

UIPoint pointOf(const UIInputEvent* event) {
  const UITouchPoint& touch = event->pointer.touches[0];
  return {static_cast<float>(touch.x), static_cast<float>(touch.y)};
}

// Brings a hue into the range 0 to 1. 1.03 becomes 0.03; -0.02 stays negative after fmod and
// becomes 0.98.
float wrapHue(float h) {
  const float wrapped = std::fmod(h, 1.0f);
  return wrapped < 0.0f ? wrapped + 1.0f : wrapped;
}

UIColor shiftedHue(const UIColor& color, float shift) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  hsv.h = wrapHue(hsv.h + shift);
  UIColor out = UIColor::fromHSV(hsv);
  // The opacity is not part of the HSV value and is carried over by hand.
  out.a = color.a;
  return out;
}

// A tag colour as the pins draw it: tag 0 (transparent) is white.
UIColor pinColor(uint64_t colorIndex) {
  UIColor color = *UIStyle::tagColor(static_cast<uint32_t>(colorIndex % UIStyle::tagColorCount()));
  if (color.a <= 0.0f) color.a = 1.0f;
  return color;
}

// Vertex at the top, i · 60° - 90°.
void hexagon(UIPoint* out, const UIPoint& centre, float radius) {
  // For i = 0 the angle is -90°, which gives (x, y - radius), the top, because y grows downwards;
  // i = 3 gives the bottom.
  for (int i = 0; i < 6; ++i) {
    const float t = (static_cast<float>(i) * 60.0f - 90.0f) * std::numbers::pi_v<float> / 180.0f;
    out[i] = {centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)};
  }
}

void fillHexagon(UIDrawContext* ctx, const UIPoint& centre, float radius, const UIColor& color) {
  UIPoint points[6];
  hexagon(points, centre, radius);
  // Without a geometry the shape is left out; with one, it is released once filled.
  if (UINativeGeometry* geometry = ctx->createPolygonGeometry(points, 6, 1.0f)) {
    ctx->setPaint(UIPaint::solid(color, 1.0f));
    ctx->fillGeometry(geometry);
    ctx->releaseResource(geometry);
  }
}

UIRect column(uint32_t index, float height) {
  const float left = static_cast<float>(index) * UIMapSiteLayer::kPinImageSize;
  return {left, 0.0f, left + UIMapSiteLayer::kPinImageSize, height};
}

}  // namespace

// The base layer, sites_ and singles_ get the same capacity, so a slot valid in one array fits the
// others. The callout is created once, hidden and without a site.
UIMapSiteLayer::UIMapSiteLayer(utils::IHeap* heap, lby::LobbyManager* lobbyManager)
    : UIMapPinLayer(heap, kCapacity),
      lobbyManager_(lobbyManager),
      sites_(new MapSiteRecord[kCapacity]()),
      singles_(new Single[kCapacity]()) {
  setHitRadius(kHitRadius);
  const UIPoint origin{0.0f, 0.0f};
  const UISize size{kCalloutWidth, kCalloutHeight};
  pinPopup_ = std::make_shared<UIMapPinLabel>(&origin, &size, kCalloutMargin, true);
  pinPopup_->setClipsToBounds(true);
  pinPopup_->setHidden(true);
  pinPopup_->setTag(kNoSite);
  pinPopup_->setPrimaryButtonHelp(helpText(0, 227));
  pinPopup_->setAlternateButtonHelp(helpText(0, 228));
  pinPopup_->setSecondaryButtonHelp(helpText(230, 229));
  pinPopup_->primaryAction = [this](uint64_t tag, UIButton*, const UIEvent&) { onCalloutMainButton(tag); };
  pinPopup_->secondaryAction = [this](uint64_t tag, UIButton*, const UIEvent&) { removeSite(tag); };
}

// The callout is released last, since onDetach dereferences it. Its button actions capture this
// and are cleared first, in case something else still holds the label.
UIMapSiteLayer::~UIMapSiteLayer() {
  clearPins();
  clearViewPins();
  clearGroups();
  siteCount_ = singleCount_ = 0;
  calloutPin_ = calloutSingle_ = calloutGroup_ = hoveredSingle_ = hoveredGroup_ = pressedGroup_ = -1;
  if (mapView_) mapView_->removeLayer(this);
  releaseAtlas();
  // The callout's fades end with it; their completions see the cancellation and do nothing.
  pinPopup_->primaryAction = {};
  pinPopup_->secondaryAction = {};
  pinPopup_.reset();
}

const lby::LobbyInfo* UIMapSiteLayer::lobbyInfo(uint64_t lobbyIndex) const {
  // A lobby index outlives the numbering when sites come and go; such a site is not shown.
  if (!lobbyManager_ || lobbyIndex >= static_cast<uint64_t>(lobbyManager_->getLobbyCount())) return nullptr;
  return &lobbyManager_->getLobbyInfo(static_cast<int>(lobbyIndex));
}

// The site index is kept in the pin's user bytes; memcpy reads it without demands on their
// alignment.
int16_t UIMapSiteLayer::siteIndexOf(const ::UIMapPin& pin) const {
  int16_t index;
  std::memcpy(&index, pin.user, sizeof(index));
  return index;
}

void UIMapSiteLayer::setSiteIndex(::UIMapPin& pin, int16_t siteIndex) const {
  std::memcpy(pin.user, &siteIndex, sizeof(siteIndex));
}

// The result is a slot in both sites_ and the base layer's pins, or -1. It holds until sites are
// removed or rebuilt, as removal moves the last one into the gap.
int64_t UIMapSiteLayer::findPinOfSite(uint64_t lobbyIndex) const {
  for (uint64_t i = 0; i < siteCount_; ++i) {
    if (sites_[i].lobbyIndex == lobbyIndex) return static_cast<int64_t>(i);
  }
  return -1;
}

// False during a fade-out, when calloutPin_ is already -1, and while the callout's pin sits in a
// group, where layoutPins hides the label but calloutPin_ stays set.
bool UIMapSiteLayer::isCalloutOpen() const { return calloutPin_ >= 0 && !pinPopup_->isHidden(); }

// Site list.

void UIMapSiteLayer::beginPinUpdates() { isPinUpdate_ = true; }

// A batch of additions and removals ends in one layout instead of one for each change.
void UIMapSiteLayer::endPinUpdates() {
  FATAL_ASSERT_MSG(isPinUpdate_, "Call to end without prior call to UIMapView::beginPinUpdates");
  isPinUpdate_ = false;
  layoutPins();
}

// False when the layer is full. The site is stored and counted after its pin went in, so a refused
// pin leaves both arrays in step.
bool UIMapSiteLayer::addSite(const MapSiteRecord& site) {
  FATAL_ASSERT_MSG(isPinUpdate_, "Call UIMapView::beginPinUpdates before issueing any updates!");
  if (siteCount_ >= static_cast<uint64_t>(kCapacity)) return false;
  ::UIMapPin pin{};
  pin.y = site.mapY;
  pin.x = site.mapX;
  setSiteIndex(pin, static_cast<int16_t>(siteCount_));
  if (!appendPin(pin)) return false;
  sites_[siteCount_++] = site;
  return true;
}

// Fills the gap with the last site, so the order of sites is not kept. An unknown lobby index is
// ignored.
void UIMapSiteLayer::removeSitePin(uint64_t lobbyIndex) {
  FATAL_ASSERT_MSG(isPinUpdate_, "Call UIMapView::beginPinUpdates before issueing any updates!");
  const int64_t slot = findPinOfSite(lobbyIndex);
  if (slot < 0) return;
  // Done while the slot still names this site, because hiding reports the deselection and lays out
  // the pins.
  if (calloutPin_ == slot) hideCallout(true);
  const int64_t last = static_cast<int64_t>(siteCount_) - 1;
  ::UIMapPin* pins = getPins();
  sites_[slot] = sites_[last];
  pins[slot] = pins[last];
  setSiteIndex(pins[slot], static_cast<int16_t>(slot));
  // The base only appends: the pins are laid down again without the last one.
  const uint64_t kept = static_cast<uint64_t>(last);
  clearPins();
  for (uint64_t i = 0; i < kept; ++i) {
    // Copied first, as appendPin may write to the very slot being read.
    const ::UIMapPin copy = pins[i];
    appendPin(copy);
  }
  --siteCount_;
  // Indices that named the moved pin follow it; those that named the removed one go.
  const auto follow = [slot, last](int64_t index) -> int64_t {
    if (index == slot) return -1;
    return index == last ? slot : index;
  };
  calloutPin_ = follow(calloutPin_);
  setSelectedPin(follow(getSelectedPin()));
  // The pressed pin itself is gone, so the press and any drag end with it.
  if (getSelectedPin() < 0) {
    pinPressed_ = false;
    draggingPin_ = false;
  }
}

// Matches by lobby index and ignores a site that has no pin. The moved pin appears at its new
// place with the next layoutPins, which this method leaves to the caller.
void UIMapSiteLayer::updateSite(const MapSiteRecord& site) {
  const int64_t slot = findPinOfSite(site.lobbyIndex);
  if (slot < 0) return;
  MapSiteRecord& record = sites_[slot];
  std::memcpy(record.label, site.label, sizeof(record.label));
  record.colorIndex = site.colorIndex;
  record.deviceCount = site.deviceCount;
  record.mapY = site.mapY;
  record.mapX = site.mapX;
  ::UIMapPin& pin = getPins()[slot];
  pin.y = site.mapY;
  pin.x = site.mapX;
  if (calloutPin_ == slot && !pinPopup_->isHidden()) fillCallout(site.lobbyIndex);
}

// Reports nothing. With calloutPin_ at -1, the next layoutPins hides a callout that was open.
void UIMapSiteLayer::clearSites() {
  clearPins();
  clearViewPins();
  clearGroups();
  siteCount_ = 0;
  singleCount_ = 0;
  calloutPin_ = calloutSingle_ = calloutGroup_ = -1;
  hoveredSingle_ = hoveredGroup_ = pressedGroup_ = -1;
  setSelectedPin(-1);
  pinPressed_ = groupPressed_ = false;
  draggingPin_ = false;
}

void UIMapSiteLayer::removeSite(uint64_t lobbyIndex) {
  // DBL_MAX for both coordinates stands for no location. The report comes before the update batch,
  // so a listener may run a batch of its own; if it already removed the pin, the removal below
  // finds nothing.
  if (onLocationChanged) onLocationChanged(lobbyIndex, DBL_MAX, DBL_MAX);
  beginPinUpdates();
  removeSitePin(lobbyIndex);
  endPinUpdates();
  if (siteCount_ == 0 && onAllSitesRemoved) onAllSitesRemoved();
}

// Opens a site's callout from outside the map, first zooming until its pin stands alone. A
// selection made here is not reported to onSelectionChanged; just the closing of an earlier
// callout is.
void UIMapSiteLayer::selectSite(uint64_t lobbyIndex, bool animated) {
  int64_t pin = findPinOfSite(lobbyIndex);
  if (pin < 0) return;
  if (mapView_) {
    UIMapViewRectF64 previous = mapView_->getMapRect();
    for (int step = 0; step < kMaxUngroupSteps; ++step) {
      const int64_t group = findGroupOfPin(&getPins()[pin]);
      if (group < 0) break;
      // Not animated, because the loop reads the resulting map rectangle and groups straight away.
      zoomToMapRect(mapView_, &getGroups()[group], kGroupZoomFactor, false);
      const ::UIMapPin& p = getPins()[pin];
      const UIMapViewPoint centre{p.x, p.y, 0};
      // The zoom aims at the whole group; centring on the pin keeps the wanted site in view for
      // the next step.
      mapView_->setCenter(&centre, false, nullptr);
      const UIMapViewRectF64 now = mapView_->getMapRect();
      if (now == previous) break;
      previous = now;
    }
  }
  if (calloutPin_ == pin && isCalloutOpen() && pinPopup_->getTag() == lobbyIndex) return;
  hideCallout(false);
  // The hidden callout's report may have changed the pins.
  pin = findPinOfSite(lobbyIndex);
  if (pin < 0) return;
  showCallout(pin, lobbyIndex, animated, false);
  // Set before layoutPins, which would otherwise hide the callout just shown. The index into
  // singles_ is looked up after it, once that array is final.
  calloutPin_ = pin;
  layoutPins();
  calloutSingle_ = singleAt(getPins()[pin].viewPosition);
  calloutGroup_ = -1;
}

// -1 stands both for a site without a pin and for a pin outside any group.
int64_t UIMapSiteLayer::findGroupOfSite(uint64_t lobbyIndex) const {
  const int64_t pin = findPinOfSite(lobbyIndex);
  if (pin < 0) return -1;
  return findGroupOfPin(&const_cast<UIMapSiteLayer*>(this)->getPins()[pin]);
}

void UIMapSiteLayer::setEditing(bool editing) {
  UIMapPinLayer::setEditing(editing);
  pinPopup_->setButtonMode(editing);
  // Editing asks for a larger top margin, so a callout that fitted before may now need the map to
  // move.
  if (editing && isCalloutOpen()) ensureCalloutVisible();
  if (mapView_) mapView_->setNeedsDisplay(false);
}

// Each call restarts the fade, as drawMyPosition works out the marker's strength from the time
// stored here.
void UIMapSiteLayer::showMyPosition(const UIMapViewPoint& point) {
  myPositionPoint_ = point;
  myPositionSince_ = static_cast<int64_t>(sys::performanceCounter());
  myPositionShown_ = true;
  if (mapView_) {
    mapView_->mapPointToView(&myPositionView_, &myPositionPoint_);
    mapView_->setNeedsDisplay(false);
  }
}

// One button serves two purposes: it customizes the site while editing and logs on otherwise. A
// lobby index that is no longer valid does nothing.
void UIMapSiteLayer::onCalloutMainButton(uint64_t lobbyIndex) {
  const lby::LobbyInfo* info = lobbyInfo(lobbyIndex);
  if (!info) return;
  if (isEditing()) {
    if (onCustomizeSite) onCustomizeSite(*info, lobbyIndex);
  } else if (onLogOnToSite) {
    onLogOnToSite(info->siteId);
  }
}

// Layout.

void UIMapSiteLayer::update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport,
                            int64_t zoomLevel) {
  UIMapPinLayer::update(view, visible, viewport, zoomLevel);
  const float w = viewport->width();
  const float h = viewport->height();
  // Widened beyond the viewport on each side, so that pins just outside it still take part in
  // grouping and drawing.
  visibleRect_ = {-kVisibleOutset[0], -kVisibleOutset[1], w + kVisibleOutset[2], h + kVisibleOutset[3]};
  layoutPins();
}

// Exact comparison works because layoutPins copies the pins' view positions into singles_
// unchanged. A pin that is grouped or off screen gives -1.
int64_t UIMapSiteLayer::singleAt(const UIPoint& position) const {
  for (uint64_t i = 0; i < singleCount_; ++i) {
    if (singles_[i].x == position.x && singles_[i].y == position.y) return static_cast<int64_t>(i);
  }
  return -1;
}

// Derives everything on screen from the pins' map positions: view pins first, then groups, then
// the remaining singles and the callout. Any change of pins, zoom or callout has to end here,
// because calloutSingle_ and calloutGroup_ index arrays that are rebuilt.
void UIMapSiteLayer::layoutPins() {
  clearViewPins();
  singleCount_ = 0;
  calloutSingle_ = -1;
  ::UIMapPin* pins = getPins();
  // The dragged pin is left out of the projection, which would put it back at its old map
  // position, and out of the grouping.
  const int64_t dragged = draggingPin_ ? getSelectedPin() : -1;
  if (mapView_) {
    for (uint64_t i = 0; i < getPinCount(); ++i) {
      if (static_cast<int64_t>(i) == dragged) continue;
      ::UIMapPin& pin = pins[i];
      const UIMapViewPoint point{pin.x, pin.y, 0};
      mapView_->mapPointToView(&pin.viewPosition, &point);
      const UIPoint& at = pin.viewPosition;
      // NaN positions fail every comparison and stay out.
      if (!(at.x >= visibleRect_.left && at.x <= visibleRect_.right && at.y >= visibleRect_.top &&
            at.y <= visibleRect_.bottom)) {
        continue;
      }
      UIMapViewPin viewPin{};
      viewPin.viewPosition = at;
      viewPin.y = pin.y;
      viewPin.x = pin.x;
      viewPin.pinId = static_cast<int16_t>(i);
      appendViewPin(viewPin);
    }
  }
  // From this zoom level on, pins stay separate however close they are.
  if (getZoomLevel() < kUngroupedZoom) {
    groupViewPins(kGroupDistance);
  } else {
    clearGroups();
  }
  // The mark means that the callout is fading out; its visibility then belongs to the fade's
  // completion and is left alone here.
  const bool fading = pinPopup_->getMarkFlag();
  if (!fading) pinPopup_->setHidden(true);
  const UIMapViewPin* viewPins = getViewPins();
  for (uint64_t i = 0; i < getViewPinCount(); ++i) {
    const UIMapViewPin& viewPin = viewPins[i];
    if (viewPin.grouped) continue;
    const MapSiteRecord& site = sites_[siteIndexOf(pins[viewPin.pinId])];
    singles_[singleCount_] = {viewPin.viewPosition.x, viewPin.viewPosition.y, static_cast<uint64_t>(site.colorIndex)};
    // The callout shows again only when its pin stands alone, so it vanishes as the pin joins a
    // group and returns when the group parts.
    if (viewPin.pinId == calloutPin_ && !fading) {
      pinPopup_->setHidden(false);
      calloutSingle_ = static_cast<int64_t>(singleCount_);
      if (hoveredSingle_ != -1) hoveredSingle_ = calloutSingle_;
    }
    ++singleCount_;
  }
  // Remembers the group that swallowed the callout's pin, which draw gives a badge of its own.
  calloutGroup_ = calloutPin_ >= 0 && pinPopup_->isHidden() ? findGroupOfPin(&pins[calloutPin_]) : -1;
  // Added last, so the dragged pin is drawn over the others.
  if (dragged >= 0 && singleCount_ < static_cast<uint64_t>(kCapacity)) {
    const MapSiteRecord& site = sites_[siteIndexOf(pins[dragged])];
    singles_[singleCount_] = {pins[dragged].viewPosition.x, pins[dragged].viewPosition.y,
                              static_cast<uint64_t>(site.colorIndex)};
    calloutSingle_ = hoveredSingle_ = static_cast<int64_t>(singleCount_);
    ++singleCount_;
  }
  if (calloutPin_ >= 0 && !pinPopup_->isHidden()) placeCallout(pins[calloutPin_].viewPosition);
  if (myPositionShown_ && mapView_) mapView_->mapPointToView(&myPositionView_, &myPositionPoint_);
  if (mapView_) mapView_->setNeedsDisplay(false);
}

// Callout.

void UIMapSiteLayer::placeCallout(const UIPoint& pinPosition) {
  // Centred above the pin with a gap of 11. A callout of 200 by 100 for a pin at (150, 300) goes
  // to (50, 189), its bottom at 289.
  const UISize& size = *pinPopup_->getSize();
  pinPopup_->setPosition({pinPosition.x - size.width / 2.0f, pinPosition.y - (size.height + kCalloutLift)});
}

// Reads the current lobby info, not the stored record. An invalid index keeps the former contents.
void UIMapSiteLayer::fillCallout(uint64_t lobbyIndex) {
  const lby::LobbyInfo* info = lobbyInfo(lobbyIndex);
  if (!info) return;
  pinPopup_->setTitle(info->label);
  if (info->deviceCount > 0) {
    // Room enough: a 32-bit count has at most 10 digits plus the terminator.
    char16_t count[16];
    utils::snwprintf(count, 16, u"%u", static_cast<unsigned>(info->deviceCount));
    pinPopup_->setSubtitle(count);
    pinPopup_->setDetail(iconGlyph(kDeviceIcon));
  } else {
    // The label is reused, so the former site's count and icon have to be cleared.
    pinPopup_->setSubtitle(u"");
    pinPopup_->setDetail(u"");
  }
  // Stays 0 for a thumbnail in any other format.
  uint32_t format = 0;
  if (info->thumbnailFormat == io::fourCC("png_")) format = kPngFormat;
  if (info->thumbnailFormat == io::fourCC("jpeg")) format = kJpegFormat;
  const std::vector<uint8_t> image(info->thumbnail(), info->thumbnail() + info->thumbnailSize());
  pinPopup_->setImage(image, format);
}

// Leaves calloutPin_ to the caller, which has to set it before the next layoutPins. If a callout
// is already showing, it moves over to the new pin without a fade.
void UIMapSiteLayer::showCallout(int64_t pin, uint64_t lobbyIndex, bool animated, bool ensureVisible) {
  fillCallout(lobbyIndex);
  pinPopup_->setTag(lobbyIndex);
  placeCallout(getPins()[pin].viewPosition);
  // A callout still fading out counts as hidden: it fades in again instead of vanishing.
  if (pinPopup_->isHidden() || pinPopup_->getMarkFlag()) {
    pinPopup_->setMarkFlag(false);
    // A callout caught during its fade-out keeps its present opacity and brightens from there.
    if (pinPopup_->isHidden()) pinPopup_->setAlpha(0.0f);
    pinPopup_->setHidden(false);
    UIMapPinLabel* popup = pinPopup_.get();
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kCalloutFadeSeconds : 0.0f,
        [popup](UIAnimationController*) { popup->setAlpha(1.0f); }, {}, UIEasing::cubicInOut,
        kAnimationOptions, popup);
  }
  if (ensureVisible) ensureCalloutVisible();
}

// Pans the map, not the callout, so the label stays above its pin.
void UIMapSiteLayer::ensureCalloutVisible() {
  if (!mapView_) return;
  const UIPoint at = *pinPopup_->getPosition();
  const UISize& size = *pinPopup_->getSize();
  // Starts at 10; a callout without an image needs less by its content height, and editing adds
  // 50. With an image while editing, a callout at y = 20 has to reach 60, so the map moves down by
  // 40.
  float margin = kCalloutTopMargin;
  if (!pinPopup_->hasImageFlag()) margin -= pinPopup_->getContentSize().height;
  if (isEditing()) margin += kCalloutEditMargin;
  // The pin lies above the view as well, so nothing is moved.
  if (at.y + size.height + kPinImageSize < 0.0f) return;
  UIPoint moved = at;
  if (moved.y < margin) moved.y = margin;
  const float viewWidth = mapView_->getSize()->width;
  if (moved.x < 0.0f) {
    moved.x = kCalloutSideMargin;
  } else if (moved.x + size.width > viewWidth) {
    // In a view 800 wide, a callout 300 wide at x = 600 would end at 900; it goes to 800 - 300 -
    // 10 = 490.
    moved.x = viewWidth - size.width - kCalloutSideMargin;
  }
  if (moved == at) return;
  const UIPoint offset{moved.x - at.x, moved.y - at.y};
  // The pan is measured from the saved rectangle, so it has to be saved right before.
  mapView_->saveViewRect();
  mapView_->panFromSavedRect(&offset, true);
}

void UIMapSiteLayer::hideCallout(bool animated) {
  if (isCalloutOpen()) {
    // Read before the tag is reset, since the report below needs it.
    const uint64_t lobbyIndex = pinPopup_->getTag();
    pinPopup_->setMarkFlag(true);
    pinPopup_->setTag(kNoSite);
    // Mark, tag and index change before the callback and layout, so a nested hideCallout finds no
    // open callout and layoutPins leaves the fading label visible.
    calloutPin_ = -1;
    UIMapPinLabel* popup = pinPopup_.get();
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kCalloutFadeSeconds : 0.0f,
        [popup](UIAnimationController*) { popup->setAlpha(0.0f); },
        [popup](uint32_t result, UIAnimationController*) {
          // A callout opened again meanwhile has cleared the mark and keeps showing.
          if (result != EAS_Finished || !popup->getMarkFlag()) return;
          popup->setHidden(true);
          popup->setMarkFlag(false);
        },
        UIEasing::cubicInOut, kAnimationOptions, popup);
    if (onSelectionChanged) onSelectionChanged(lobbyIndex, false);
    layoutPins();
  }
  calloutSingle_ = -1;
}

// A tap on the open callout's pin closes it; a tap on another pin opens that one. The opening is
// reported last, when the layer's state already names the new pin.
void UIMapSiteLayer::onPinTapped(int64_t pin) {
  const uint64_t lobbyIndex = sites_[siteIndexOf(getPins()[pin])].lobbyIndex;
  if (isCalloutOpen() && pinPopup_->getTag() == lobbyIndex) {
    hideCallout(true);
  } else {
    calloutSingle_ = singleAt(getPins()[pin].viewPosition);
    showCallout(pin, lobbyIndex, true, true);
    calloutPin_ = pin;
    if (onSelectionChanged) onSelectionChanged(lobbyIndex, true);
  }
  calloutGroup_ = -1;
}

// Pointer and keys.

bool UIMapSiteLayer::onPointerDown(const UIInputEvent* event) {
  pinPressed_ = groupPressed_ = false;
  const UIPoint p = pointOf(event);
  pressPoint_ = p;
  // Groups are tested before pins, as in onPointerHover, so that the highlighted item is also the
  // one pressed.
  const int64_t group = hitTestGroups(&p);
  if (group >= 0) {
    pressedGroup_ = group;
    groupPressed_ = true;
    return true;
  }
  int64_t pin = hitTestPins(&p);
  // With a callout open, a press beside the pins is taken as well, so that its release can close
  // the callout.
  if (pin < 0) return isCalloutOpen();
  // Where pins overlap, the one with the callout wins if the press is within its radius; it could
  // otherwise not be picked for dragging.
  if (calloutPin_ >= 0 && calloutPin_ != pin &&
      isWithinRadius(&p, &getPins()[calloutPin_].viewPosition, kHitRadius)) {
    pin = calloutPin_;
  }
  setSelectedPin(pin);
  if (hoveredSingle_ == -1) hoveredSingle_ = singleAt(getPins()[pin].viewPosition);
  pinPressed_ = true;
  return true;
}

void UIMapSiteLayer::onPointerDrag(const UIInputEvent* event) {
  const UIPoint p = pointOf(event);
  // Small movements are ignored until the drag has begun, so an unsteady tap stays a tap.
  if (!draggingPin_ && !isBeyondDragThreshold(&pressPoint_, &p)) return;
  const int64_t pin = getSelectedPin();
  // Only the pin whose callout is open can be moved, and just while editing. Any other drag is
  // given up below, together with the press, so that its release is not taken for a tap.
  if (isEditing() && pinPressed_ && pin >= 0 && pin == calloutPin_ && mapView_) {
    ::UIMapPin& dragged = getPins()[pin];
    if (!draggingPin_) {
      // Looked up by position, so it has to come before the pin moves.
      calloutSingle_ = singleAt(dragged.viewPosition);
      pinPopup_->setHidden(true);
      draggingPin_ = true;
    }
    UIPoint clamped;
    autoScrollWhileDragging(&p, &dragged.viewPosition, &clamped, mapView_);
    dragged.viewPosition = clamped;
    // The drawn copy is moved directly, which spares a full layout for each pointer movement.
    if (calloutSingle_ >= 0) {
      singles_[calloutSingle_].x = clamped.x;
      singles_[calloutSingle_].y = clamped.y;
    }
    mapView_->setNeedsDisplay(false);
    return;
  }
  if (mapView_) mapView_->releasePointerCapture();
  pinPressed_ = false;
  setSelectedPin(-1);
  hoveredSingle_ = -1;
}

void UIMapSiteLayer::stopAutoScroll() {
  if (!mapView_) return;
  // A zero offset ends the scrolling that a drag to the map's edge started.
  const UIPoint stop{0.0f, 0.0f};
  setMapAutoScroll(mapView_, &stop);
}

// Finishes one of three presses: on a pin it taps or drops it, on a group it zooms in, and
// elsewhere it closes an open callout.
void UIMapSiteLayer::onPointerUp(const UIInputEvent* event) {
  if (pinPressed_) {
    pinPressed_ = false;
    const int64_t pin = getSelectedPin();
    setSelectedPin(-1);
    if (pin < 0) return;
    if (!draggingPin_) {
      onPinTapped(pin);
      return;
    }
    stopAutoScroll();
    ::UIMapPin& dropped = getPins()[pin];
    UIMapViewPoint point{dropped.x, dropped.y, 0};
    // During the drag just the view position changed; the map position is derived from it here.
    // The starting value keeps the old place if there is no map.
    if (mapView_) mapView_->viewPointToMap(&point, &dropped.viewPosition, 0);
    double latitude = 0.0, longitude = 0.0;
    MapViewController::mapPointToGeo(point, &latitude, &longitude);
    dropped.x = point.x;
    dropped.y = point.y;
    MapSiteRecord& site = sites_[siteIndexOf(dropped)];
    site.mapX = point.x;
    site.mapY = point.y;
    // Copied, because the report may rebuild sites_ and leave the reference naming another site.
    const uint64_t lobbyIndex = site.lobbyIndex;
    // Cleared before the report, so that a layout run by the listener treats the pin like the
    // others.
    draggingPin_ = false;
    if (onLocationChanged) onLocationChanged(lobbyIndex, latitude, longitude);
    // The report may have rebuilt the pins.
    const int64_t moved = findPinOfSite(lobbyIndex);
    layoutPins();
    if (moved < 0) return;
    if (calloutGroup_ == -1) {
      // Needed before onPinTapped, which would take a callout still open for this site as a
      // request to close it.
      hideCallout(false);
      // Looked up once more, as hiding the callout reports to the listener too.
      const int64_t again = findPinOfSite(lobbyIndex);
      if (again >= 0) onPinTapped(again);
    } else {
      // The pin was dropped into a group, so it has no single to show a callout at; the selection
      // is still reported.
      calloutSingle_ = -1;
      if (onSelectionChanged) onSelectionChanged(lobbyIndex, true);
    }
    return;
  }
  if (groupPressed_) {
    // The groups may have been rebuilt since the press, so the index is checked again.
    if (mapView_ && pressedGroup_ >= 0 && static_cast<uint64_t>(pressedGroup_) < getGroupCount()) {
      zoomToMapRect(mapView_, &getGroups()[pressedGroup_], kGroupZoomFactor, true);
    }
    pressedGroup_ = -1;
    groupPressed_ = false;
    return;
  }
  if (isCalloutOpen()) hideCallout(true);
}

void UIMapSiteLayer::onPointerCancel(const UIInputEvent* event) {
  setSelectedPin(-1);
  hoveredSingle_ = pressedGroup_ = -1;
  stopAutoScroll();
  pinPressed_ = false;
  // A drag that ends this way leaves the site where it was.
  if (draggingPin_) {
    draggingPin_ = false;
    // The drag changed the view position and not the map position, so a layout puts the pin back.
    layoutPins();
  }
}

bool UIMapSiteLayer::onPointerHover(const UIInputEvent* event) {
  if (draggingPin_) return false;
  const UIPoint p = pointOf(event);
  const int64_t previousSingle = hoveredSingle_;
  const int64_t previousGroup = hoveredGroup_;
  // Asks for a redraw only if the highlight moved, as hover events come in quick succession.
  const auto changed = [&] {
    if ((previousSingle != hoveredSingle_ || previousGroup != hoveredGroup_) && mapView_) {
      mapView_->setNeedsDisplay(false);
    }
  };
  const int64_t group = hitTestGroups(&p);
  if (group >= 0) {
    hoveredGroup_ = group;
    hoveredSingle_ = -1;
    changed();
    return true;
  }
  int64_t single = -1;
  for (uint64_t i = 0; i < singleCount_ && single < 0; ++i) {
    const UIPoint at{singles_[i].x, singles_[i].y};
    if (isWithinRadius(&p, &at, kHitRadius)) single = static_cast<int64_t>(i);
  }
  // The same preference for the callout's pin as in onPointerDown.
  if (single >= 0 && calloutSingle_ >= 0 && single != calloutSingle_) {
    const UIPoint at{singles_[calloutSingle_].x, singles_[calloutSingle_].y};
    if (isWithinRadius(&p, &at, kHitRadius)) single = calloutSingle_;
  }
  hoveredSingle_ = single;
  hoveredGroup_ = -1;
  changed();
  return single >= 0;
}

bool UIMapSiteLayer::onKeyDown(const UIInputEvent* event) {
  const uint32_t key = event->key.keyCode;
  // Deleting needs both edit mode and an open callout; otherwise the key is left to others.
  if ((key == UIK_Backspace || key == UIK_Delete) && isEditing() && isCalloutOpen()) {
    removeSite(pinPopup_->getTag());
    return true;
  }
  if (key != UIK_Escape) return false;
  if (draggingPin_ && mapView_ && getSelectedPin() >= 0) {
    centerOnSelectedPin(mapView_);
    pinPressed_ = false;
    setSelectedPin(-1);
    layoutPins();
    return true;
  }
  // Without a callout to close, Escape returns false and can serve whoever comes next.
  if (isCalloutOpen()) {
    hideCallout(true);
    return true;
  }
  return false;
}

bool UIMapSiteLayer::onEvent(const UIInputEvent* event) {
  if (event->type != UET_ScaleChanged) return false;
  // There is no draw context here, so the atlas is merely marked and the next draw rebuilds it.
  pinImagesDirty_ = true;
  return true;
}

// Attachment.

void UIMapSiteLayer::onAttach(UIMapView* view) {
  mapView_ = view;
  view->addSubview(pinPopup_);
}

void UIMapSiteLayer::onDetach(UIMapView* view) {
  // A tree taken down from an ancestor has already removed the callout; it never has another
  // parent.
  UIView* parent = pinPopup_->getParentView();
  FATAL_ASSERT_MSG(!parent || parent == view, "pinPopup_->getParentView() == mapView");
  pinPopup_->removeFromParent(false);
  mapView_ = nullptr;
}

// Drawing.

void UIMapSiteLayer::releaseAtlas() {
  // A render target has to go back to the context that made it, which is why that context is
  // remembered.
  if (pinAtlas_ && atlasContext_) atlasContext_->releaseRenderTarget(pinAtlas_);
  pinAtlas_ = nullptr;
  atlasContext_ = nullptr;
}

// Paints the pin images side by side: two columns per tag colour, normal and hovered, then three
// badges. Tag 3 hovered is in column 2 * 3 + 1 = 7.
void UIMapSiteLayer::buildAtlas(UIDrawContext* ctx) {
  releaseAtlas();
  pinImagesDirty_ = false;
  pinAtlas_ = ctx->createBitmapRenderTarget({kAtlasColumns * kPinImageSize, kAtlasHeight});
  // Without a target the pins and badges are not drawn; the next draw tries again, because
  // pinAtlas_ stays null.
  if (!pinAtlas_) return;
  atlasContext_ = ctx;
  const UIColor clear = UIStyle::CLEAR;
  ctx->beginDrawToBitmapRenderTarget(pinAtlas_, &clear);
  const float half = kPinImageSize / 2.0f;
  for (uint32_t i = 0; i < UIStyle::tagColorCount(); ++i) {
    const UIColor base = pinColor(i);
    const UIColor colors[2] = {base, shiftedHue(base, kHoverHueShift)};
    for (uint32_t k = 0; k < 2; ++k) {
      const UIColor& color = colors[k];
      const UIPoint centre{(2.0f * i + k) * kPinImageSize + half, half};
      UIColor halo = color;
      // White gets twice the halo opacity of the other colours.
      halo.a = color == UIStyle::WHITE ? 0.4f : 0.2f;
      fillHexagon(ctx, centre, kHaloRadius, halo);
      UIColor core = color;
      core.a = 1.0f;
      fillHexagon(ctx, centre, kCoreRadius, core);
    }
  }
  UIColor badge;
  UIStyle::color(&badge, kBadgeColor);
  for (uint32_t k = 0; k < 3; ++k) {
    const UIColor color = shiftedHue(badge, kBadgeHueShifts[k]);
    UIPoint points[6];
    hexagon(points, {(kBadgeColumn + k) * kPinImageSize + half, half}, kHaloRadius);
    drawPinBadges(ctx, &color, points, 6);
  }
  ctx->endDrawToBitmapRenderTarget();
}

void UIMapSiteLayer::draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) {
  // An atlas made by another context cannot be used with this one.
  if (atlasContext_ && atlasContext_ != ctx) releaseAtlas();
  if (!pinAtlas_ || pinImagesDirty_) buildAtlas(ctx);
  const float half = kPinImageSize / 2.0f;
  if (pinAtlas_) {
    const UIMapPinGroup* groups = getGroups();
    for (uint64_t i = 0; i < getGroupCount(); ++i) {
      uint32_t index = kBadgeColumn;
      if (static_cast<int64_t>(i) == hoveredGroup_) {
        index = kHoveredBadgeColumn;
      } else if (static_cast<int64_t>(i) == calloutGroup_) {
        index = kCalloutBadgeColumn;
      }
      // Badge cells use the atlas's full height, pin cells just the square kPinImageSize.
      const UIRect source = column(index, kAtlasHeight);
      const UIPoint& c = groups[i].centre;
      const UIRect destination{c.x - half, c.y - kAtlasHeight / 2.0f, c.x + half, c.y + kAtlasHeight / 2.0f};
      ctx->drawBitmap(pinAtlas_, &source, &destination, 1.0f, 1, nullptr);
    }
    drawGroupCounts(ctx, getHitRadius(), getHitRadius());
    for (uint64_t i = 0; i < singleCount_; ++i) {
      const Single& single = singles_[i];
      // Has to match the column order of buildAtlas; the modulo keeps a stray colour index away
      // from the badge columns.
      const uint32_t index = static_cast<uint32_t>(2 * (single.colorIndex % UIStyle::tagColorCount())) +
                             (static_cast<int64_t>(i) == hoveredSingle_ ? 1u : 0u);
      const UIRect source = column(index, kPinImageSize);
      const UIRect destination{single.x - half, single.y - half, single.x + half, single.y + half};
      ctx->drawBitmap(pinAtlas_, &source, &destination, 1.0f, 1, nullptr);
    }
  }
  // The arrows mark the pin that onPointerDrag would let the user move.
  if (isEditing() && calloutSingle_ >= 0 && static_cast<uint64_t>(calloutSingle_) < singleCount_) {
    const Single& single = singles_[calloutSingle_];
    const UIPoint& origin = *ctx->getOrigin();
    const UIPoint centre{single.x + origin.x - 1.0f, single.y + origin.y - 1.0f};
    const UIColor color = pinColor(single.colorIndex);
    drawMoveArrows(ctx, &centre, &color, kPinImageSize);
  }
  drawMyPosition(ctx);
}

void UIMapSiteLayer::drawMyPosition(UIDrawContext* ctx) {
  if (!myPositionShown_) return;
  const uint64_t now = sys::performanceCounter();
  const double elapsedMs =
      static_cast<double>(sys::counterToMs(now - static_cast<uint64_t>(myPositionSince_)));
  // Falls from 1 to 0 over kMarkerMilliseconds: halfway the ring has opacity 0.5 and the halo
  // 0.05. Below 0.02, after 98% of the time, the marker is switched off, which also ends the
  // redraw requests.
  float f = static_cast<float>(1.0 - elapsedMs / kMarkerMilliseconds);
  if (f < kMarkerFloor) f = kMarkerFloor;
  if (f < kMarkerEnd) {
    myPositionShown_ = false;
    return;
  }
  const UIPoint& c = myPositionView_;
  UIColor color = kMarkerColor;
  color.a = f;
  ctx->strokeEllipse({c.x - kMarkerRingRadius, c.y - kMarkerRingRadius, c.x + kMarkerRingRadius,
                      c.y + kMarkerRingRadius},
                     color, 2.0f);
  ctx->fillEllipse({c.x - kMarkerDotRadius, c.y - kMarkerDotRadius, c.x + kMarkerDotRadius, c.y + kMarkerDotRadius},
                   color, 0.0f);
  UIColor halo = kMarkerColor;
  halo.a = f / 10.0f;
  ctx->fillEllipse({c.x - kMarkerHaloRadius, c.y - kMarkerHaloRadius, c.x + kMarkerHaloRadius,
                    c.y + kMarkerHaloRadius},
                   halo, 0.0f);
  // The marker fades by itself: the map draws again while it shows.
  if (mapView_) mapView_->setNeedsDisplay(false);
}

}  // namespace app
