#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/map/map_pin_layer.h"
#include "ui/map/map_view_geometry.h"
#include "video/lobby/lobby_info.h"

class UIMapPinLabel;

namespace lby {
class LobbyManager;
}

namespace app {

// One site as the pin layer shows it, copied from the lobby when the pin is made.
struct MapSiteRecord {
  char16_t label[lby::LOBBY_LABEL_UNITS];
  int64_t colorIndex;  // 0 to 6, a tag colour
  uint64_t lobbyIndex;
  uint64_t deviceCount;
  double mapY;  // normalized Web-Mercator
  double mapX;
};

// The site pins of the site map: coloured hexagons grouped into count badges where they crowd,
// a callout with the site's name, device count and thumbnail that logs on to the site or, in
// edit mode, opens its configuration or removes it from the map; in edit mode the callout's pin
// can be dragged to a new place. Sites are named by lobby index and read from the lobby manager
// whenever they are shown. Held by value by the map page; main thread only.
class UIMapSiteLayer : public UIMapPinLayer {
 public:
  static constexpr int32_t kCapacity = 512;
  static constexpr float kHitRadius = 22.0f;
  static constexpr float kGroupDistance = 50.0f;
  static constexpr int64_t kUngroupedZoom = 19;
  static constexpr float kCalloutWidth = 161.8033f;
  static constexpr float kCalloutHeight = 110.0f;
  static constexpr float kCalloutMargin = 10.0f;
  static constexpr float kPinImageSize = 44.0f;
  static constexpr float kAtlasHeight = 50.0f;
  static constexpr uint32_t kAtlasColumns = 2 * 7 + 3;
  // The viewport grows by these before pins are laid out: left, top, right, bottom.
  static constexpr float kVisibleOutset[4] = {150.0f, 100.0f, 150.0f, 150.0f};
  static constexpr double kMarkerMilliseconds = 10000.0;
  static constexpr UIColor kMarkerColor{0.886f, 0.0f, 0.082f, 1.0f};

  // A pin not grouped with others, in drawing order.
  struct Single {
    float x;
    float y;
    uint64_t colorIndex;
  };

  utils::Callback<void(const lby::LobbyInfo& info, uint64_t lobbyIndex)> onCustomizeSite;
  // A pin was dragged (degrees) or removed from the map (DBL_MAX, DBL_MAX).
  utils::Callback<void(uint64_t lobbyIndex, double latitude, double longitude)> onLocationChanged;
  utils::Callback<void(const sys::UUID& siteId)> onLogOnToSite;
  // A callout opened (true) or closed (false) for the site.
  utils::Callback<void(uint64_t lobbyIndex, bool selected)> onSelectionChanged;
  // The user removed the last pin.
  utils::Callback<void()> onAllSitesRemoved;

  UIMapSiteLayer(utils::IHeap* heap, lby::LobbyManager* lobbyManager);
  ~UIMapSiteLayer() override;

  // IUIMapViewLayer.
  void draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) override;
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoomLevel) override;
  void onAttach(UIMapView* view) override;
  void onDetach(UIMapView* view) override;
  bool onPointerDown(const UIInputEvent* event) override;
  void onPointerUp(const UIInputEvent* event) override;
  void onPointerDrag(const UIInputEvent* event) override;
  void onPointerCancel(const UIInputEvent* event) override;
  bool onPointerHover(const UIInputEvent* event) override;
  bool onKeyDown(const UIInputEvent* event) override;
  bool onEvent(const UIInputEvent* event) override;

  // Every change of the site list happens between these; the end lays the pins out again.
  void beginPinUpdates();
  void endPinUpdates();
  // False when the layer holds kCapacity sites.
  bool addSite(const MapSiteRecord& site);
  // Nothing when the site has no pin.
  void removeSitePin(uint64_t lobbyIndex);
  void updateSite(const MapSiteRecord& site);
  void clearSites();
  // The user's removal from the map: reports (DBL_MAX, DBL_MAX), then, after the last pin, that
  // all sites went.
  void removeSite(uint64_t lobbyIndex);
  // A site chosen in the list: zooms in until its pin stands alone and opens its callout.
  void selectSite(uint64_t lobbyIndex, bool animated);
  int64_t findGroupOfSite(uint64_t lobbyIndex) const;
  void setEditing(bool editing);
  void showMyPosition(const UIMapViewPoint& point);
  void onCalloutMainButton(uint64_t lobbyIndex);
  void hideCallout(bool animated);
  // A callout is shown for a pin (and not fading out).
  bool isCalloutOpen() const;

  uint64_t getSiteCount() const { return siteCount_; }
  const MapSiteRecord* getSites() const { return sites_.get(); }
  // The site's pin index, or -1.
  int64_t findPinOfSite(uint64_t lobbyIndex) const;
  uint64_t getSingleCount() const { return singleCount_; }
  const Single* getSingles() const { return singles_.get(); }
  int64_t getCalloutPin() const { return calloutPin_; }
  int64_t getCalloutSingle() const { return calloutSingle_; }
  int64_t getCalloutGroup() const { return calloutGroup_; }
  int64_t getHoveredSingle() const { return hoveredSingle_; }
  int64_t getHoveredGroup() const { return hoveredGroup_; }
  const UIRect& getVisibleRect() const { return visibleRect_; }
  bool isDraggingPin() const { return draggingPin_; }
  bool isMyPositionShown() const { return myPositionShown_; }
  const UIPoint& getMyPositionView() const { return myPositionView_; }
  const std::shared_ptr<UIMapPinLabel>& getCallout() const { return pinPopup_; }
  UIMapView* getMapView() const { return mapView_; }

 private:
  const lby::LobbyInfo* lobbyInfo(uint64_t lobbyIndex) const;
  void layoutPins();
  void fillCallout(uint64_t lobbyIndex);
  void ensureCalloutVisible();
  void showCallout(int64_t pin, uint64_t lobbyIndex, bool animated, bool ensureVisible);
  void placeCallout(const UIPoint& pinPosition);
  void onPinTapped(int64_t pin);
  // The index into the singles of the single at the pin's view position, or -1.
  int64_t singleAt(const UIPoint& position) const;
  int16_t siteIndexOf(const ::UIMapPin& pin) const;
  void setSiteIndex(::UIMapPin& pin, int16_t siteIndex) const;
  void buildAtlas(UIDrawContext* ctx);
  void releaseAtlas();
  void drawMyPosition(UIDrawContext* ctx);
  void stopAutoScroll();

  bool isPinUpdate_ = false;
  bool pinPressed_ = false;
  bool groupPressed_ = false;
  int64_t hoveredSingle_ = -1;
  int64_t calloutSingle_ = -1;
  int64_t pressedGroup_ = -1;
  int64_t hoveredGroup_ = -1;
  int64_t calloutGroup_ = -1;
  int64_t calloutPin_ = -1;
  UIRect visibleRect_{0.0f, 0.0f, 0.0f, 0.0f};
  UIMapViewPoint myPositionPoint_;
  UIPoint myPositionView_;
  bool myPositionShown_ = false;
  int64_t myPositionSince_ = 0;
  UIMapView* mapView_ = nullptr;
  lby::LobbyManager* lobbyManager_;
  std::shared_ptr<UIMapPinLabel> pinPopup_;
  std::unique_ptr<MapSiteRecord[]> sites_;
  uint64_t siteCount_ = 0;
  std::unique_ptr<Single[]> singles_;
  uint64_t singleCount_ = 0;
  UINativeRenderTarget* pinAtlas_ = nullptr;
  UIDrawContext* atlasContext_ = nullptr;  // the context that made the atlas
};

}  // namespace app
