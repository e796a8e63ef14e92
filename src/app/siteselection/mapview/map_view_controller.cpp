/*
 * Shows the lobby's sites as pins on a tile map and turns list choices, drops and button clicks
 * into calls on the pin layer and callbacks to the owner. Site data is read from the lobby manager
 * by index, projected to a level-0 map point and handed to the layer between beginPinUpdates and
 * endPinUpdates. sitePinCount_ follows the pins and, together with editing_, decides which of the
 * two hints may appear, so code that adds or clears pins has to keep it right. viewWillAppear
 * empties the layer, so setSites has to run after it to bring the pins back. Animations and
 * location listeners hold this or raw label pointers, and the destructor stops them before the
 * members go.
 */
#include "app/siteselection/mapview/map_view_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_site_color.h"
#include "app/siteselection/mapview/map_site_info.h"
#include "foundation/map/web_mercator.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/any_data_wrapper.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/mapview_rhi.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

// The site list's width and twice the header bar's height.
constexpr float kSidebarWidth = 250.0f;
constexpr float kHeaderBarHeight = 60.0f;
// Added once to the label's whole width, not once per side.
constexpr float kHintExtraWidth = 14.0f;
constexpr float kHintTop = 6.0f;
constexpr float kHintTopOnResize = 5.0f;
constexpr uint8_t kStretchBoth = 15;
constexpr uint8_t kLeftTopFixed = 5;
constexpr uint8_t kRightBottomFixed = 10;
constexpr uint8_t kTopFixed = 4;
constexpr uint32_t kElliptic = 1;
constexpr EIcon kMyPositionIcon = static_cast<EIcon>(87);
constexpr EIcon kShowAllIcon = static_cast<EIcon>(93);
constexpr UIColor kDisabledTitle{0.765f, 0.765f, 0.769f, 1.0f};
constexpr uint32_t kTextWarning = 76;
constexpr uint32_t kTextLocationOff = 431;
constexpr uint32_t kTextEditHint = 430;
constexpr uint32_t kTextDragHint = 432;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The provider captures only the id and looks the text up when the tip is asked for, so it follows
// a later change of language and needs nothing from the controller. With no room for an item it
// writes nothing and returns 0.
UIView::ToolTipProvider helpText(uint32_t id) {
  return [id](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(id);
    return 1;
  };
}

UIColor palette(int32_t id, float alpha = 1.0f) {
  UIColor color;
  UIStyle::colorWithAlpha(&color, id, alpha);
  return color;
}

void styleCircularButton(UIButton* button) {
  button->setBackgroundColor(UIColor{1.0f, 1.0f, 1.0f, 0.5f}, UBS_Normal);
  button->setBackgroundColor(UIStyle::WHITE, UBS_Highlighted);
  button->setBackgroundColor(UIStyle::WHITE, UBS_Pressed);
  button->setBackgroundColor(UIColor{1.0f, 1.0f, 1.0f, 0.2f}, UBS_Disabled);
  button->setTitleStyle(palette(36), 8, 0.0f, UBS_Normal);
  button->setTitleStyle(palette(1), 8, 0.0f, UBS_Highlighted);
  button->setTitleStyle(palette(1), 8, 0.0f, UBS_Pressed);
  button->setTitleStyle(kDisabledTitle, 8, 0.0f, UBS_Disabled);
}

// The 100 by 33 size is only a start: font and insets are set first, then the width the label has
// by then is read back and widened. The label starts hidden, because isHidden() is how the rest of
// the class tells whether a hint is up.
std::shared_ptr<UILabel> makeHint(uint32_t textId) {
  auto label = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{100.0f, 33.0f}, text(textId));
  label->setFont(1, 0.0f);
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  label->setFrameInsets(true, none);
  label->setSize({label->getSize()->width + kHintExtraWidth, MapViewController::kButtonSize});
  label->setBackgroundColor(palette(31, 0.6f));
  label->setTextColor(palette(35));
  label->setTextAlignment(2);
  label->setVerticalAlignment(2);
  label->setAutoresizingMask(kTopFixed);
  label->setHidden(true);
  return label;
}

// A label 200 wide on a map 774 wide lands at x = (774 - 200) / 2 = 287. A label wider than the
// map gets a negative x and overhangs equally on both sides.
void centreAtTop(UILabel* label, float width, float top) {
  label->setPosition({(width - label->getSize()->width) / 2.0f, top});
}

}  // namespace

UIMapViewPoint MapViewController::geoToMapPoint(double latitude, double longitude, uint32_t zoom) {
  const map::MercatorPoint p = map::geoToMapPoint(latitude, longitude, zoom);
  return {p.x, p.y, p.zoom};
}

void MapViewController::mapPointToGeo(const UIMapViewPoint& point, double* latitude, double* longitude) {
  map::mapPointToGeo({point.x, point.y, point.level}, latitude, longitude);
}

MapViewController::MapViewController(AppServices* services)
    : services_(services), siteLayer_(services->heap, services->lobbyManager) {
  // This size stands when there is no view manager or no content layer yet. It gives a map of 1024
  // - 250 = 774 by 600 - 2 * 60 = 480, from which the button positions below are worked out.
  UISize content{1024.0f, 600.0f};
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (const std::shared_ptr<UIView> layer = manager->getContentLayer()) content = *layer->getSize();
  }
  const float w = content.width - kSidebarWidth;
  const float h = content.height - 2.0f * kHeaderBarHeight;
  mapView_ = std::make_shared<UIMapView>(services_->tileRenderer, services_->tileDataProvider, UIPoint{0.0f, 0.0f},
                                         UISize{w, h});
  mapView_->setAutoresizingMask(kStretchBoth);
  mapView_->setDropHandler([this](UIDragAndDropData* data) { return handleSiteDrop(data); });
  // placeHints uses both hint labels, which are made only at the end of this constructor, so
  // nothing before that point may resize the map.
  mapView_->onResize = [this](const UISize&) { placeHints(); };

  // The layer's callbacks are forwarded through lambdas that look at the public callback on each
  // call, so the owner may set or replace its callbacks after construction and may leave any of
  // them empty.
  siteLayer_.onLogOnToSite = [this](const sys::UUID& siteId) {
    if (onLogOnToSite) onLogOnToSite(siteId);
  };
  siteLayer_.onCustomizeSite = [this](const lby::LobbyInfo& info, uint64_t lobbyIndex) {
    if (onCustomizeSite) onCustomizeSite(info, lobbyIndex);
  };
  siteLayer_.onSelectionChanged = [this](uint64_t lobbyIndex, bool selected) {
    if (onSelectionChanged) onSelectionChanged(lobbyIndex, selected);
  };
  siteLayer_.onLocationChanged = [this](uint64_t lobbyIndex, double latitude, double longitude) {
    // Both coordinates at DBL_MAX mean that the location was cleared, so one pin is gone; a move
    // leaves the count alone. The test against 0 keeps the unsigned count from wrapping round.
    if (latitude == DBL_MAX && longitude == DBL_MAX && sitePinCount_ > 0) --sitePinCount_;
    if (onLocationChanged) onLocationChanged(lobbyIndex, latitude, longitude);
  };
  siteLayer_.onAllSitesRemoved = [this] {
    // The count has to be 0 before the hint is faded: the drag hint that follows the edit hint
    // refuses to show while any pin is counted.
    sitePinCount_ = 0;
    hideEditHint(true, true);
  };

  // Without a motion manager no listener is registered and the status stays LOC_None. The
  // listeners get this as their context, and the destructor removes them by the same pointer.
  if (services_->motionManager) {
    sys::addLocationListener(services_->motionManager, &MapViewController::onLocationUpdate, this);
    sys::addLocationStatusListener(services_->motionManager, &MapViewController::onLocationStatus, this);
    locationStatus_ = sys::getLocationStatus(services_->motionManager);
  }

  const UISize button{kButtonSize, kButtonSize};
  sidebarButton_ = std::make_shared<UIButton>(u"\u2261", UIPoint{15.0f, 5.0f}, button, 0u);
  UIStyle::styleButton(sidebarButton_.get(), 0, 1);
  sidebarButton_->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
  sidebarButton_->setAutoresizingMask(kLeftTopFixed);
  sidebarButton_->setToolTipProvider(helpText(193));
  sidebarButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (onToggleSidebar) onToggleSidebar();
  };

  // The map's own button and the two round ones form a row 48 apart, counted from the right edge:
  // on a map 774 by 480 they sit at x = 630, 678 and 726, y = 442. With buttons of 33 that leaves
  // 15 between them and at the right, and 5 below.
  mapView_->setButtonPosition({w - 144.0f, h - 38.0f});

  myPositionButton_ = std::make_shared<UIButton>(iconGlyph(kMyPositionIcon), UIPoint{w - 96.0f, h - 38.0f}, button,
                                                 kElliptic);
  myPositionButton_->setTitleOffset({-2.0f, 2.0f});
  styleCircularButton(myPositionButton_.get());
  myPositionButton_->setAutoresizingMask(kRightBottomFixed);
  myPositionButton_->setToolTipProvider(helpText(226));
  myPositionButton_->onClick = [this](UIButton*, const UIEvent&) { showMyPosition(); };

  showAllButton_ = std::make_shared<UIButton>(iconGlyph(kShowAllIcon), UIPoint{w - 48.0f, h - 38.0f}, button,
                                              kElliptic);
  styleCircularButton(showAllButton_.get());
  showAllButton_->setAutoresizingMask(kRightBottomFixed);
  showAllButton_->setToolTipProvider(helpText(225));
  showAllButton_->onClick = [this](UIButton*, const UIEvent&) { mapView_->showAllLayers(true); };

  myPositionButton_->setEnabled(false);
  // A position already known to the motion manager counts at once, so the button need not wait for
  // the first update. The status, the position and the button itself must all be in place before
  // updateMyPositionButton runs.
  if (services_->motionManager) hasPosition_ = sys::getLastLocation(services_->motionManager, &position_);
  updateMyPositionButton();

  editHintLabel_ = makeHint(kTextEditHint);
  dragHintLabel_ = makeHint(kTextDragHint);
  centreAtTop(editHintLabel_.get(), w, kHintTop);
  centreAtTop(dragHintLabel_.get(), w, kHintTop);
  mapView_->addSubview(editHintLabel_);
  mapView_->addSubview(dragHintLabel_);
}

MapViewController::~MapViewController() {
  // Listeners and animations go first, since their callbacks use this and the raw label pointers,
  // which must still be valid if one runs. The delayed selection of focusSite is registered under
  // this, each fade under its label, hence the three stops.
  if (services_->motionManager) sys::removeLocationListeners(services_->motionManager, this);
  UIAnimationManager* animations = UIAnimation::manager();
  animations->stopAnimationsOf(this);
  animations->stopAnimationsOf(editHintLabel_.get());
  animations->stopAnimationsOf(dragHintLabel_.get());
  // The map and its buttons may outlive the page inside a view tree: nothing of theirs calls back.
  mapView_->setDropHandler({});
  mapView_->onResize = {};
  // The map holds the address of a member of this object, which would dangle once the controller
  // is gone.
  mapView_->removeLayer(&siteLayer_);
  // The click handlers capture this; the tool tip providers do not and may stay.
  for (UIButton* button : {sidebarButton_.get(), myPositionButton_.get(), showAllButton_.get()}) button->onClick = {};
  sidebarButton_.reset();
  myPositionButton_.reset();
  showAllButton_.reset();
  editHintLabel_.reset();
  dragHintLabel_.reset();
}

// The hints are already children of the map from the constructor; only the pin layer and the
// buttons are attached here. The caller shares ownership of the map, which can therefore outlive
// the controller.
void MapViewController::loadView(std::shared_ptr<UIView>* out) {
  mapView_->addLayer(&siteLayer_);
  mapView_->addSubview(sidebarButton_);
  mapView_->addSubview(myPositionButton_);
  mapView_->addSubview(showAllButton_);
  *out = mapView_;
}

void MapViewController::viewWillAppear(UIViewController*, AnyData*) {
  siteLayer_.beginPinUpdates();
  siteLayer_.clearSites();
  siteLayer_.endPinUpdates();
  sitePinCount_ = 0;
}

// The x of a centred hint depends on the map's width, so both are placed again on every resize,
// hidden or not.
void MapViewController::placeHints() {
  const float width = mapView_->getSize()->width;
  centreAtTop(editHintLabel_.get(), width, kHintTopOnResize);
  centreAtTop(dragHintLabel_.get(), width, kHintTopOnResize);
}

MapSiteRecord MapViewController::makeRecord(const lby::LobbyInfo& info, uint64_t lobbyIndex, double latitude,
                                            double longitude) const {
  // The label is copied as a fixed block and its last unit is then set to 0, so a label that fills
  // the whole array loses its last unit but is still terminated.
  MapSiteRecord record{};
  std::memcpy(record.label, info.label, sizeof(record.label));
  record.label[lby::LOBBY_LABEL_UNITS - 1] = 0;
  record.colorIndex = siteColorIndex(info);
  record.lobbyIndex = lobbyIndex;
  // A negative count becomes 0; cast directly, -1 would turn into a huge unsigned number.
  record.deviceCount = info.deviceCount > 0 ? static_cast<uint64_t>(info.deviceCount) : 0;
  // At zoom 0 the map is the unit square: latitude 0, longitude 0 gives x = 0.5, y = 0.5.
  const UIMapViewPoint point = geoToMapPoint(latitude, longitude, 0);
  record.mapY = point.y;
  record.mapX = point.x;
  return record;
}

// Replaces all pins in one update and counts them afresh. With indices 0, 1 and 7, five lobbies
// and no location for site 1, only site 0 gets a pin: 7 is out of range and 1 is skipped, so the
// count is 1. A site the layer refuses is not counted either.
void MapViewController::setSites(const std::vector<uint64_t>& lobbyIndices) {
  lby::LobbyManager* lobbies = services_->lobbyManager;
  const uint64_t count = static_cast<uint64_t>(lobbies->getLobbyCount());
  siteLayer_.beginPinUpdates();
  siteLayer_.clearSites();
  sitePinCount_ = 0;
  for (const uint64_t index : lobbyIndices) {
    // The list may be older than the lobby manager's contents; the test also comes before the
    // index is narrowed to int.
    if (index >= count) continue;
    const lby::LobbyInfo& info = lobbies->getLobbyInfo(static_cast<int>(index));
    if (!info.hasValidLocation()) continue;
    if (siteLayer_.addSite(makeRecord(info, index, info.latitude, info.longitude))) ++sitePinCount_;
  }
  siteLayer_.endPinUpdates();
  if (sitePinCount_ > 0) {
    // The map moves with an animation only when the page is fully on screen; before that it jumps
    // straight to the view of all pins.
    mapView_->showAllLayers(getCurrentState() == AS_DidAppear);
  } else if (dragHintLabel_->isHidden()) {
    showDragHint(false);
  }
}

// Refreshes what an existing pin shows from the current lobby data. It does not touch
// sitePinCount_, so sites that gain or lose a pin have to go through the other paths. An index out
// of range is ignored.
void MapViewController::updateSite(uint64_t lobbyIndex) {
  lby::LobbyManager* lobbies = services_->lobbyManager;
  if (lobbyIndex >= static_cast<uint64_t>(lobbies->getLobbyCount())) return;
  const lby::LobbyInfo& info = lobbies->getLobbyInfo(static_cast<int>(lobbyIndex));
  siteLayer_.beginPinUpdates();
  siteLayer_.updateSite(makeRecord(info, lobbyIndex, info.latitude, info.longitude));
  siteLayer_.endPinUpdates();
}

void MapViewController::focusSite(const UIMapViewPoint& point, uint64_t lobbyIndex, bool animated) {
  const UIMapViewRectF64& visible = mapView_->getVisibleRect();
  // Worked out before setCenter, because the rectangle is held by reference and moving the map may
  // change it. Points on the edge count as visible.
  const bool inside =
      visible.left <= point.x && point.x <= visible.right && visible.top <= point.y && point.y <= visible.bottom;
  mapView_->setCenter(&point, animated, nullptr);
  if (inside) {
    selectSite(lobbyIndex, true);
    return;
  }
  // The callout opens once the map has moved there.
  UIAnimation::animate(
      UIAnimation::manager(), kFocusDelaySeconds, {},
      [this, point, lobbyIndex, animated](uint32_t result, UIAnimationController*) {
        // The animation has no body and serves only as a timer. If it is stopped, nothing is
        // selected. The point was captured by value, as the caller's object may be gone by now.
        if (result != EAS_Finished) return;
        // A site still inside a group after the move is centred once more before it is selected.
        if (siteLayer_.findGroupOfSite(lobbyIndex) != -1) mapView_->setCenter(&point, animated, nullptr);
        selectSite(lobbyIndex, true);
      },
      UIEasing::cubicInOut, kAnimationOptions, this);
}

// A request that comes during a transition is dropped, not kept for later.
void MapViewController::selectSite(uint64_t lobbyIndex, bool animated) {
  // 16 while a controller transition runs.
  if (mapView_->getUserInteraction() == UIView::UI_Self) siteLayer_.selectSite(lobbyIndex, animated);
}

// Places or moves the dragged site and reports the new location. Any payload that is not a
// MapSiteInfo is turned down with false, before anything on the map has changed.
bool MapViewController::handleSiteDrop(UIDragAndDropData* data) {
  const auto* payload = data ? dynamic_cast<const AnyDataWrapper<MapSiteInfo>*>(data->payload.get()) : nullptr;
  if (!payload) return false;
  const MapSiteInfo site = payload->value;
  lby::LobbyManager* lobbies = services_->lobbyManager;
  // A drag outlives a change of the site list: the index must still name the dragged site.
  if (site.lobbyIndex >= static_cast<uint64_t>(lobbies->getLobbyCount())) return false;
  const lby::LobbyInfo& info = lobbies->getLobbyInfo(static_cast<int>(site.lobbyIndex));
  if (!(info.siteId == site.siteId)) return false;

  // The drop position goes from window to view to level-0 map coordinates, and from there to
  // degrees. The map point is used for the pin, the degrees only for the callback.
  UIPoint local;
  mapView_->convertFromWindow(&local, data->position);
  UIMapViewPoint point;
  mapView_->viewPointToMap(&point, &local, 0);
  double latitude = 0.0, longitude = 0.0;
  mapPointToGeo(point, &latitude, &longitude);
  // The zero coordinates are placeholders: the drop point replaces their projection right after,
  // which spares the pin a round trip through degrees.
  MapSiteRecord record = makeRecord(info, site.lobbyIndex, 0.0, 0.0);
  record.mapX = point.x;
  record.mapY = point.y;

  // Asked before the old pin is removed, since afterwards the site would look new. With three pins
  // on the map, moving one leaves the count at 3, while dropping a site that had none makes it 4.
  const bool wasOnMap = siteLayer_.findPinOfSite(site.lobbyIndex) >= 0;
  siteLayer_.beginPinUpdates();
  siteLayer_.removeSitePin(site.lobbyIndex);
  const bool added = siteLayer_.addSite(record);
  siteLayer_.endPinUpdates();
  if (added && !wasOnMap) ++sitePinCount_;

  hideDragHint(true);
  // A pin that stands alone can open its callout at once. One that was merged into a group goes
  // through focusSite, which centres the map on it first.
  if (siteLayer_.findGroupOfSite(site.lobbyIndex) == -1) {
    selectSite(site.lobbyIndex, true);
  } else {
    focusSite(point, site.lobbyIndex, true);
  }
  if (onSelectionChanged) onSelectionChanged(site.lobbyIndex, true);
  // The controller does not write the location to the lobby data itself; the callback is the only
  // place where the new degrees leave this method.
  if (onLocationChanged) onLocationChanged(site.lobbyIndex, latitude, longitude);
  return true;
}

// Edit mode and hints.

void MapViewController::setEditing(bool editing) {
  // A repeated call must not start the hint fades again.
  if (editing == editing_) return;
  editing_ = editing;
  siteLayer_.setEditing(editing);
  sidebarButton_->setEnabled(!editing);
  mapView_->setNoForcedUpdateWhenLimited(editing);
  if (editing) {
    // The two hints take turns: while the drag hint is up the edit hint waits, and hideDragHint
    // shows it later if edit mode is still on.
    if (dragHintLabel_->isHidden()) showEditHint(true);
  } else {
    hideEditHint(true, false);
  }
}

// Alpha goes to 0 before the label is unhidden, so it does not flash at full strength. Without
// animation the duration is 0 and the same path runs. The label is passed as the animation's
// owner, which is what lets the destructor stop it.
void MapViewController::fadeIn(UILabel* label, bool animated) {
  label->setAlpha(0.0f);
  label->setHidden(false);
  UIAnimation::animate(
      UIAnimation::manager(), animated ? kHintFadeSeconds : 0.0f,
      [label](UIAnimationController*) { label->setAlpha(1.0f); },
      [label](uint32_t result, UIAnimationController*) {
        if (result == EAS_Finished) label->bringToFront();
      },
      UIEasing::cubicInOut, kAnimationOptions, label);
}

void MapViewController::showEditHint(bool animated) { fadeIn(editHintLabel_.get(), animated); }

void MapViewController::hideEditHint(bool animated, bool thenShowDragHint) {
  UILabel* label = editHintLabel_.get();
  UIAnimation::animate(
      UIAnimation::manager(), animated ? kHintFadeSeconds : 0.0f,
      [label](UIAnimationController*) { label->setAlpha(0.0f); },
      [this, label, animated, thenShowDragHint](uint32_t result, UIAnimationController*) {
        // The label is hidden only when the fade has run to its end, so isHidden() stays false
        // throughout it. A fade cut short neither hides the label nor brings up the next hint.
        if (result != EAS_Finished) return;
        label->setHidden(true);
        if (thenShowDragHint) showDragHint(animated);
      },
      UIEasing::cubicInOut, kAnimationOptions, label);
}

void MapViewController::showDragHint(bool animated) {
  // Tested when the hint is due, not when it was requested: a pin placed during the half second in
  // which the edit hint fades out still prevents it.
  if (sitePinCount_ != 0) return;
  fadeIn(dragHintLabel_.get(), animated);
}

void MapViewController::hideDragHint(bool animated) {
  if (dragHintLabel_->isHidden()) return;
  UILabel* label = dragHintLabel_.get();
  UIAnimation::animate(
      UIAnimation::manager(), animated ? kHintFadeSeconds : 0.0f,
      [label](UIAnimationController*) { label->setAlpha(0.0f); },
      [this, label, animated](uint32_t result, UIAnimationController*) {
        if (result != EAS_Finished) return;
        label->setHidden(true);
        // editing_ is read at the end of the fade, so edit mode switched on while the drag hint
        // was fading still gets its hint, and edit mode switched off meanwhile does not.
        if (editing_) showEditHint(animated);
      },
      UIEasing::cubicInOut, kAnimationOptions, label);
}

// My position.

void MapViewController::updateMyPositionButton() {
  // When location is turned off the button stays clickable, because the click then explains why
  // there is no position. When it is available, a position must be known as well.
  const bool enabled = (locationStatus_ == sys::LOC_Available && hasPosition_) || locationStatus_ == sys::LOC_TurnedOff;
  myPositionButton_->setEnabled(enabled);
}

// A static function, since the listener interface takes a plain pointer and a context; the context
// is the controller given at registration.
void MapViewController::onLocationStatus(void* context, uint32_t status) {
  auto* self = static_cast<MapViewController*>(context);
  self->locationStatus_ = status;
  self->updateMyPositionButton();
  if (status == sys::LOC_Available) {
    self->hasPosition_ = sys::getLastLocation(self->services_->motionManager, &self->position_);
  }
}

void MapViewController::onLocationUpdate(void* context, const sys::LocationPosition& position) {
  auto* self = static_cast<MapViewController*>(context);
  self->position_ = position;
  self->hasPosition_ = true;
  // This compares by the order of the status values: with a status above LOC_TurnedOff the
  // position is stored but the button stays as it was.
  if (self->locationStatus_ <= sys::LOC_TurnedOff) self->myPositionButton_->setEnabled(true);
}

// With location turned off this only shows the warning and leaves the map where it is. Otherwise
// it uses the last stored position without testing hasPosition_, relying on the button's enabled
// state to hold back clicks.
void MapViewController::showMyPosition() {
  if (locationStatus_ == sys::LOC_TurnedOff) {
    auto alert = std::make_shared<UIAlertDialog>(text(kTextWarning), text(kTextLocationOff), DDB_OK, DDB_OK, nullptr);
    alert->show(nullptr);
    return;
  }
  const UIMapViewPoint point = geoToMapPoint(position_.latitude, position_.longitude, 0);
  mapView_->setCenter(&point, true, nullptr);
  siteLayer_.showMyPosition(point);
}

}  // namespace app
