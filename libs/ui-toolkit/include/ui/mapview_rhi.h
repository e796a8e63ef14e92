/*
 * Shows a map that callers, pointer input and timed motion can all move, with its position held in
 * one animated rectangle, mapRect_. The conversion functions between map and view coordinates are
 * const and write to an out parameter, so they can be used without moving the map. As a view the
 * class takes drawing, layout and input; as a run loop item it gets the elapsed time for motion
 * that goes on without input. Layers, renderer and tile provider are held by raw pointer, while
 * the error cover, info button and attribution views are shared pointers.
 */
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "foundation/utils/callback_list.h"
#include "foundation/utils/inline_vector.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/scroll/kinetic_scroller.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"
#include "ui/map/map_view_geometry.h"

namespace map {
class TileDataProvider;
class TileRenderer;
class TileRendererView;
struct TileAttribution;
}  // namespace map

class IUIMapViewLayer;
class UIButton;
class UIImageView;
class UILabel;
class UIMapViewConnectionErrorCoverView;
class UIRunLoop;
struct UITouchPoint;

// The tiled world map: tiles of the tile renderer view under a stack of layers, panned, zoomed,
// pinched and flung, with the map provider's attribution and server state. The geometry is one
// animated map rectangle: where the unit map square lies, in view widths. Main thread only; made
// with std::make_shared.
class UIMapView : public UIView, public IUIRunLoopItem {
 public:
  // Animation parameters of the animated geometry operations.
  struct AnimationParams {
    // Both fields have defaults, so a caller can change the duration alone and keep the easing.
    UIEasingFunction easing = UIEasing::cubicInOut;
    float duration = 1.0f;
  };
  // The values are not contiguous, so they cannot index a table. A new view starts as
  // MS_Unavailable, not as MS_Reachable, which is 0.
  enum : uint32_t { MS_Reachable = 0, MS_NewPeriod = 1, MS_Limited = 2, MS_Refused = 403, MS_Unavailable = 503 };
  static constexpr float kMinimumExtent = 8.0e-7f;
  static constexpr double kMinimumInflation = 2e-6;
  static constexpr float kLayerFitInflation = 0.25f;

  utils::Callback<void(const UISize&)> onResize;

  // A null provider is a fatal assertion.
  UIMapView(map::TileRenderer* renderer, map::TileDataProvider* provider, UIPoint origin, UISize size);
  ~UIMapView() override;

  // Layers (not owned).
  void addLayer(IUIMapViewLayer* layer);
  // The view keeps plain pointers, in layers_ and perhaps in capturedLayer_, so a layer has to be
  // removed before it is destroyed if the view lives on.
  void removeLayer(IUIMapViewLayer* layer);
  size_t getLayerCount() const { return layers_.size(); }

  // Geometry; params null means the defaults (1.0 s, cubicInOut).
  void setViewRect(const UIMapViewRectF64* rect, bool animated, const AnimationParams* params);
  void setMapBounds(const UIMapViewRectF64* rect);
  void setCenter(const UIMapViewPoint* point, bool animated, const AnimationParams* params);
  UIMapViewRectF64* fitRectToView(UIMapViewRectF64* out, const UIMapViewMapRect& rect) const;
  void zoomToRect(const UIMapViewMapRect& rect, bool animated);
  static void inflateMapRect(UIMapViewMapRect* rect, float factor);
  void getLayersBoundingRect(UIMapViewRectF64* out) const;
  void showAllLayers(bool animated);
  void fitLayers(IUIMapViewLayer* unused);
  void setFallbackRect(const UIMapViewMapRect& rect);
  void setAutoFitToLayers(bool enabled);
  void setInteractionEnabled(bool enabled) { interactionEnabled_ = enabled; }
  void setNoForcedUpdateWhenLimited(bool enabled) { noForcedUpdateWhenLimited_ = enabled; }
  // Multiplies the present value, so calls add up: two calls with 0.5 give 1.5 x 1.5 = 2.25 times
  // the extent, not twice. A factor of 0 changes nothing, and -1 would make the extent 0, from
  // which no later call can raise it.
  void scaleMinimumExtent(float factor) { minimumExtent_ *= 1.0f + factor; }
  // Works in place on the caller's rectangle; being const, it leaves the view's own geometry as it
  // is.
  void limitZoom(UIMapViewRectF64* rect) const;
  bool zoomAtPoint(const UIPoint* p, float factor, bool animated, const AnimationParams* params);
  UIMapViewRectF64* translateContentRect(const UIPoint* offset, const UIMapViewRectF64* source,
                                         UIMapViewRectF64* out) const;
  void saveViewRect();
  // Starts from savedRect_ rather than the rectangle on screen, so saveViewRect has to come first.
  // The offset is the whole distance since then: a move of 10 followed by one of 15 is passed as
  // 10, then 25.
  void panFromSavedRect(const UIPoint* offset, bool animated);
  UIPoint* mapPointToView(UIPoint* out, const UIMapViewPoint* point) const;
  UIMapViewPoint* viewPointToMap(UIMapViewPoint* out, const UIPoint* point, uint32_t level) const;
  // The transform fits only points of the level it was made for. The middle of the map is x = 0.5
  // at level 0 but 0.5 x 8 = 4 at level 3, so the scale for level 3 is one eighth of that for
  // level 0. Mixing levels puts points in the wrong place.
  UIMapViewTransform* getMapToViewTransform(UIMapViewTransform* out, uint32_t level) const;
  uint16_t getZoomLevel() const { return zoomLevel_; }
  bool isAnimating() const { return animating_; }
  void updateVisibleRect();
  void updateTiles(bool force);

  // During an animation this is an interpolated rectangle; getTargetMapRect gives the one it will
  // end on. Code that works out a further move should choose between them on purpose.
  const UIMapViewRectF64& getMapRect() const { return mapRect_.current(); }
  const UIMapViewRectF64& getTargetMapRect() const { return mapRect_.target(); }
  const UIMapViewRectF64& getVisibleRect() const { return visibleRect_; }
  const UIRect& getViewport() const { return viewport_; }
  float getMinimumExtent() const { return minimumExtent_; }

  // Input.
  void setAutoScrollVelocity(const UIPoint* v);
  const UIPoint& getAutoScrollVelocity() const { return autoScrollVelocity_; }
  bool isAutoScrolling() const { return autoScroll_; }
  // Only sets the flag: a captured layer stays captured, and dragging_ and pinching_ keep their
  // values.
  void cancelPointerTracking() { pointerHandled_ = true; }
  // Forgets the layer without telling it; no onPointerCancel is sent from here.
  void releasePointerCapture() { capturedLayer_ = nullptr; }
  IUIMapViewLayer* getCapturedLayer() const { return capturedLayer_; }
  bool isFlinging() const { return flinging_; }
  bool isDragging() const { return dragging_; }
  bool isPinching() const { return pinching_; }

  // Server state and attribution.
  void setMapServerState(uint32_t state, const map::TileAttribution* attribution);
  uint32_t getMapServerState() const { return mapServerState_; }
  bool updateAttribution(const map::TileAttribution* attribution, bool force);
  void showServerStateInfo();
  void showConnectionErrorCover(uint32_t kind);
  void hideConnectionErrorCover();
  void setButtonPosition(const UIPoint& position);
  // This pointer and those of the three getters below start out null, and the attribution views
  // can be released again, so test them before use.
  const std::shared_ptr<UIButton>& getInfoButton() const { return infoButton_; }
  const std::shared_ptr<UIMapViewConnectionErrorCoverView>& getErrorCover() const { return errorCover_; }
  const std::shared_ptr<UILabel>& getAttributionLabel() const { return attributionLabel_; }
  const std::shared_ptr<UIImageView>& getAttributionLogo() const { return attributionLogo_; }
  map::TileRendererView* getTileRendererView() const { return tileRendererView_; }

  // UIView.
  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onKeyDown(const UIInputEvent* form) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

 private:
  // Static, so it has no view of its own and can reach one only through its arguments.
  static void onProviderUpdate(void* context, const void* event, const utils::CallbackList::Entry& entry);
  void assignNow(const UIMapViewRectF64& rect);
  void applyCandidate(const UIMapViewRectF64& candidate);
  void createInfoButton();
  void setInfoHelp(const char16_t* text);
  bool createAttributionLabel(const map::TileAttribution* attribution);
  bool createAttributionLogo(const map::TileAttribution* attribution);
  void placeAttribution(const map::TileAttribution* attribution, UIView* view);
  void releaseAttributionLabel();
  void releaseAttributionLogo();
  void forgetServices();
  bool beginDrag(const UIPoint& p, float threshold);
  void beginPinch(const UIPoint& p1, const UIPoint& p2);
  bool findPinchTouches(const UIInputEvent* form, const UITouchPoint** first, const UITouchPoint** second) const;
  void continuePinchZoom();
  UIPoint localPoint(const UITouchPoint& touch) const;
  // Map rectangles are measured in view widths on both axes, so vertical positions need the view's
  // proportions: in an 800 x 400 view the bottom edge lies at 0.5, not at 1.
  float aspect() const;

  UIRunLoop* runLoop_ = nullptr;
  // The start value makes the map exactly one view wide. With {-1, -1, 3, 3} it is four views
  // wide, and the view's left and right edges fall on map x (0 + 1) / 4 = 0.25 and (1 + 1) / 4 =
  // 0.5. Animation is linear in each edge, so halfway between the two the width is 2.5.
  animatable<UIMapViewRectF64> mapRect_{UIMapViewRectF64{0.0, 0.0, 1.0, 1.0}};
  UIMapViewRectF64 visibleRect_{0.0, 0.0, 1.0, 1.0};
  UIMapViewRectF64 savedRect_{0.0, 0.0, 1.0, 1.0};
  UIRect viewport_{0.0f, 0.0f, 0.0f, 0.0f};
  UIMapViewMapRect fallbackRect_{{0.0, 0.0, 0}, {1.0, 1.0, 0}};
  // DBL_MAX lies outside the normalized range of 0 to 1, so no real rectangle compares equal until
  // one has been stored. The comparison includes the levels of both corners.
  UIMapViewMapRect lastFittedRect_{{DBL_MAX, DBL_MAX, 0}, {DBL_MAX, DBL_MAX, 0}};
  bool pointerHandled_ = false;
  uint64_t animationHandle_ = 0;
  uint64_t firstTouchId_ = 0;
  uint64_t secondTouchId_ = 0;
  // Held in map coordinates, which stay put when the map pans or zooms, unlike the view points
  // below.
  UIMapViewPoint firstMapPosition_;
  UIMapViewPoint secondMapPosition_;
  UIPoint pressPoint_;
  UIPoint secondPressPoint_;
  UIPoint lastPoint_;
  UIPoint lastSecondPoint_;
  UIPoint lastPinchPoint_;
  UIPoint dragVelocity_{0.0f, 0.0f};
  UIPoint pinchVelocity_{0.0f, 0.0f};
  bool pinching_ = false;
  bool twoFingerTapPending_ = false;
  bool doubleTapPending_ = false;
  bool pinchZooming_ = false;
  bool moved_ = false;
  bool dragging_ = false;
  KineticScroller kinetic_;
  bool flinging_ = false;
  bool panningAfterPinch_ = false;
  // A factor, so 1 means no change; the velocities beside it rest at 0.
  float pinchScale_ = 1.0f;
  float minimumExtent_ = kMinimumExtent;
  float pinchScaleVelocity_ = 0.0f;
  UIPoint autoScrollVelocity_{0.0f, 0.0f};
  bool animating_ = false;
  bool autoScroll_ = false;
  uint16_t zoomLevel_ = 0;
  uint32_t aerialLevel_ = 0;
  IUIMapViewLayer* capturedLayer_ = nullptr;
  // This and the provider pointer have no initializer, so the constructor must set both.
  map::TileRenderer* tileRenderer_;
  map::TileDataProvider* tileDataProvider_;
  map::TileRendererView* tileRendererView_ = nullptr;
  uint32_t mapServerState_ = MS_Unavailable;
  utils::InlineVector<IUIMapViewLayer*, 8> layers_;
  bool interactionEnabled_ = true;
  bool autoFitToLayers_ = false;
  bool noForcedUpdateWhenLimited_ = false;
  std::shared_ptr<UIMapViewConnectionErrorCoverView> errorCover_;
  std::shared_ptr<UIButton> infoButton_;
  std::shared_ptr<UILabel> attributionLabel_;
  std::shared_ptr<UIImageView> attributionLogo_;
};
