#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "foundation/utils/prefetch.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "ui/core/ui_vector3d.h"
#include "ui/core/view/ui_draw_surface_cache.h"
#include "ui/core/view/ui_layout_change.h"
#include "ui/core/view/ui_subview_entry.h"

class IUIViewHierarchyListener;
class UIDrawContext;
class UIEventHandler;
class UIEventRecognizer;
struct UIDragAndDropData;
struct UIEvent;
struct UIInputEvent;
struct UIHelpItem;

// The base of every visible element: a node of the view tree with its geometry, drawing
// properties and place in the responder chain. Always made with std::make_shared and held by
// shared pointers; a parent owns its subviews, a subview points back to its parent. Main thread
// only.
class UIView : public std::enable_shared_from_this<UIView> {
 public:
  // Redraw states (needsImmediateRedraw_).
  enum : uint32_t { IRM_None = 0, IRM_Self = 1, IRM_Descendants = 2 };
  // Autoresizing mask bits.
  enum : uint8_t {
    AR_LeftFixed = 1,
    AR_RightFixed = 2,
    AR_TopFixed = 4,
    AR_BottomFixed = 8,
    AR_CenterVertically = 16,
    AR_CenterHorizontally = 32,
  };
  // Decoration flags.
  enum : uint8_t { DF_PixelBorder = 1, DF_InsetBorder = 2, DF_InnerShadow = 4, DF_GradientBorder = 8 };
  // Draw flags.
  enum : uint8_t { DRF_Opaque = 1, DRF_OwnLayer = 2 };
  // Surface kinds of the cache mode (bits 16-23); the low 16 bits place a surface whose view
  // changed size (CP_ placements).
  static constexpr uint32_t CRM_ModeMask = 0xff0000;
  static constexpr uint32_t CRM_SurfaceMask = 0xfe0000;
  static constexpr uint32_t CRM_PlacementMask = 0xffff;
  // The kind that is aspect-fitted while its size differs and re-rendered once it has settled.
  static constexpr uint32_t CRM_ResizeKind = 0x40000;
  enum : uint32_t { CP_Stretch = 10, CP_AspectFit = 11, CP_AspectFill = 12 };
  // setDrawFlags modes.
  enum : uint32_t { DFM_Self = 0, DFM_Descendants = 1, DFM_SelfAndDescendants = 2 };
  // onHierarchyChanged kinds.
  enum : int { HC_Added = 0, HC_Removed = 1 };
  // Interaction modes beyond the bits (1 handles events itself, 4 gets events while disabled).
  enum : uint8_t { UI_Self = 1, UI_WhileDisabled = 4, UI_Swallow = 3, UI_Ignore = 16 };
  // dispatchEvent answers.
  enum : int { DR_NotHandled = 0, DR_Handled = 1, DR_Swallowed = 2 };
  // cancelEvent flags.
  enum : uint32_t { CF_SkipAncestors = 1, CF_Subviews = 2 };
  // Returns true when the view takes the drop.
  using DropHandler = utils::Callback<bool(UIDragAndDropData*)>;
  // Fills at most maxCount help records (UIHelpItem::kToolTipCount for the tooltip, kHelpCount
  // for the help overlay) and answers how many it wrote; empty means the view offers no help.
  using ToolTipProvider = utils::Callback<uint32_t(UIHelpItem* items, uint32_t maxCount)>;

  UIView(UIPoint origin, UISize size);
  virtual ~UIView();
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;

  // Drawing (the display pass).
  virtual void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                              const float borderWidths[4]);
  virtual void drawShadow(UIDrawContext* ctx, const UIPoint* origin, const UISize* size);
  // Whether the view's background is UIView::drawBackground's, so that an opaque one fills the
  // view's bounds (or their inset) and the display pass may leave out what it covers below: true
  // for UIView itself; a subclass that keeps that drawBackground may answer true.
  virtual bool hasPlainBackground() const;
  // A rectangle in the view's own units whose device pixels onDraw, drawn next into ctx at full
  // opacity (pixels snapped unless subpixel), is certain to paint wholly opaque (a picture); false
  // for none, the default. The display pass leaves out what lies below it, 2 device pixels inside.
  virtual bool opaqueDrawRect(const UIDrawContext* ctx, bool subpixel, UIRect* rect) const { return false; }
  virtual void onDraw(UIDrawContext* ctx) {}
  // Whether view displayed at origin (as display takes it, the frame prepared) paints every device
  // pixel of {0, 0, width, height} with the opaque background of a plain view, its own or a
  // descendant's, so that the target need not be cleared before.
  static bool paintsOver(const UIView* view, const UIDrawContext* ctx, const UIPoint* origin, uint32_t width,
                         uint32_t height);
  // Base: autoresizing of the subviews.
  virtual void layoutSubviews(const UILayoutChange& change);
  virtual bool removeSubview(std::shared_ptr<UIView>& view, bool releaseResources);
  virtual void onHierarchyChanged(int change, UIView* view) {}
  virtual void onSubviewOrderChanged(UIView* subview, int delta) {}
  virtual bool onEvent(const UIInputEvent* form) { return false; }
  virtual bool onPointerDown(const UIInputEvent* form) { return false; }
  virtual void onPointerDrag(const UIInputEvent* form) {}
  virtual void onPointerUp(const UIInputEvent* form) {}
  virtual bool onPointerHover(const UIInputEvent* form) { return false; }
  virtual void onPointerCancel(const UIInputEvent* form, uint32_t flags) {}
  virtual bool onCharacter(const UIInputEvent* form) { return false; }
  virtual bool onKeyDown(const UIInputEvent* form) { return false; }
  virtual bool onKeyUp(const UIInputEvent* form) { return false; }
  // Base: true while a drop handler is set and the event's position lies in the window frame.
  virtual bool onDragAndDrop(const UIInputEvent* form);
  virtual void onEnabledChanged(bool enabled) {}
  // Subclasses drop device-dependent resources (text layouts, bitmaps).
  virtual void releaseResources() {}
  virtual void addSubview(std::shared_ptr<UIView> view);
  // The union of the subviews' target frames; UIRect::none() without subviews.
  virtual void getContentBounds(UIRect* out) const;
  virtual bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous);
  virtual void didResignFirstResponder(std::shared_ptr<UIView>& next) {}
  // Scroll containers reveal the descendant.
  virtual void scrollToVisible(UIView* descendant) {}

  // Hierarchy.
  bool removeFromParent(bool releaseResources);
  void removeAllSubviews(bool recursive);
  void bringToFront();
  void sendToBack();
  void moveAbove(std::shared_ptr<UIView>& sibling);
  UIView* getParentView() const { return parent_; }
  const std::vector<UISubviewEntry>& getSubviews() const { return subviews_; }
  void setHierarchyListener(IUIViewHierarchyListener* listener) { hierarchyListener_ = listener; }
  void setDebugName(const char* name) { debugName_ = name; }

  // Properties.
  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isUserInteractionEnabled() const { return (userInteraction_ & 1) != 0; }
  void setUserInteraction(uint8_t mode);
  uint8_t getUserInteraction() const { return userInteraction_; }
  void setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    forgetDrawn();
  }
  bool getClipsToBounds() const { return clipsToBounds_; }
  void setAutoresizingMask(uint8_t mask) { autoresizingMask_ = mask; }
  uint8_t getAutoresizingMask() const { return autoresizingMask_; }
  void setRawTouchEventsEnabled(bool enabled) { rawTouchEvents_ = enabled; }
  bool getRawTouchEventsEnabled() const { return rawTouchEvents_; }
  void setAlpha(float alpha);
  float getAlpha() const { return alpha_.target(); }
  void setBackgroundColor(const UIColor& color);
  const UIColor& getBackgroundColor() const { return backgroundColor_.target(); }
  void getEffectiveBackgroundColor(UIColor* out, bool inherit) const;
  void setBorder(uint8_t edges, const UIColor& color, float width);
  void setInsetBorder(const float widths[4], const UIColor& color);
  void setGradientBorder(const float widths[4], const UIColor& color);
  void setBorderColor(const UIColor& color);
  const UIColor& getBorderColor() const { return borderColor_; }
  const float* getBorderWidths() const { return borderWidths_; }
  uint8_t getDecorationFlags() const { return decorationFlags_; }
  bool hasBorder() const;
  void setShadow(const UIPoint& offset, float radius, float spread, const UIColor& color);
  const UIColor& getShadowColor() const { return shadowColor_; }
  float getShadowSpread() const { return shadowSpread_; }
  float getShadowRadius() const { return (decorationFlags_ & DF_InnerShadow) ? -shadowRadius_ : shadowRadius_; }
  const float* getShadowOutsets() const { return shadowOutsets_; }
  void setRotation(const UIVector3D& rotation) { rotation_ = rotation; }
  const UIVector3D& getRotation() const { return rotation_.target(); }
  void setAnchorPoint(const UIVector3D& anchor) { anchorPoint_ = anchor; }
  const UIVector3D& getAnchorPoint() const { return anchorPoint_; }
  uint8_t getDrawFlags() const { return drawFlags_; }
  void setDrawFlags(uint8_t mask, bool set, uint32_t mode);
  // Switches caching on or off; kind or placement changes while it stays on keep the mode.
  void setCacheMode(uint32_t mode);
  uint32_t getCacheMode() const { return cacheMode_; }
  const UIDrawSurfaceCache& getDrawSurfaceCache() const { return drawSurfaceCache_; }
  // The perspective matrix (4 x 4, row vectors) of a rotation about the anchor of a view of size.
  static void perspectiveMatrix(float out[16], const UIVector3D& rotation, const UIVector3D& anchor,
                                const UISize& size);
  // The destination of a surface of content size c inside a (the size grown by the shadow).
  static UIRect placeSurface(uint32_t placement, const UISize& c, const UISize& a);
  bool isDisplayCache() const { return (cacheMode_ & CRM_SurfaceMask) != 0; }
  // Any surface kind of the cache mode.
  bool hasSurfaceCache() const { return (cacheMode_ & CRM_ModeMask) != 0; }
  // The kind whose placement follows its content's alignment.
  bool isCacheMode1() const { return (cacheMode_ & CRM_ModeMask) == 0x10000; }
  // A value of the view's user (0 at construction).
  void setTag(uint64_t tag) { tag_ = tag; }
  uint64_t getTag() const { return tag_; }
  // Not hidden, with a current alpha, width and height above 0.
  bool isVisible() const;
  bool isVisibleInHierarchy(bool checkAncestors) const;

  // Geometry (targets) and layout.
  const UIPoint* getPosition() const { return &position_.target(); }
  const UISize* getSize() const { return &size_.target(); }
  // The values on screen, which drawing reads.
  const UIPoint& getCurrentPosition() const { return position_.current(); }
  const UISize& getCurrentSize() const { return size_.current(); }
  float getCurrentAlpha() const { return alpha_.current(); }
  void getFrame(UIRect* out) const;
  void getWindowFrame(UIRect* out) const;
  void getCenter(UIPoint* out) const;
  const UIPoint& getWindowPosition() const { return windowPosition_; }
  bool containsWindowPoint(const UIPoint& p) const;
  void convertFromWindow(UIPoint* out, const UIPoint& p) const;
  void convertToWindow(UIPoint* out, const UIPoint& p) const;
  // A point in from's coordinates (the content layer's when from is null) in this view's.
  void convertPoint(UIPoint* out, const UIPoint& p, const UIView* from) const;
  bool hasLayoutChanges(uint32_t mask) const { return (layoutChanges_.current() & mask) != 0; }
  void setPosition(const UIPoint& position);
  void setCenter(const UIPoint& center);
  // Lays the subviews out at once.
  void setSize(const UISize& size);
  void setSizeValue(const UISize& size);
  void setFrameInsets(bool resize, const float insets[4]);
  void setNeedsLayout(bool toRoot);
  bool needsLayout() const { return needsLayout_; }
  bool needsLayoutSubviews() const { return needsLayoutSubviews_; }
  void sortSubviews(bool removeRemoved, bool sort, bool recursive);
  static void markLayoutDirty(UIView* view, uint32_t bits, bool force);
  // The per-frame layout pass; true when a window position in the subtree changed.
  bool updateLayout(bool force);

  // Display.
  static void markNeedsDisplay(UIView* view, bool self, bool recursive);
  void setNeedsDisplay(bool recursive) { markNeedsDisplay(this, true, recursive); }
  bool needsDisplay(bool includeDescendants) const;
  uint32_t getRedrawState() const { return needsImmediateRedraw_; }
  // Draws the tree, its top-left corner at the view's position minus origin.
  void display(UIDrawContext* ctx, const UIPoint* origin);
  static void displayTree(UIView* view, UIDrawContext* ctx, const UIPoint* parentOrigin);
  // Draws the view's background and content at origin.
  static void drawSelf(UIView* view, const UIPoint* origin, const UISize* size, UIDrawContext* ctx);
  // Brings the redraw states up to date before a painted frame.
  void updateSurfaceCaches(UIDrawContext* ctx);
  static bool updateSurfaceCache(UIView* view, UIDrawContext* ctx, const UIPoint* offset, bool createLayer);
  void releaseCachedResources(bool recursive);

  // Events.
  // 0 not handled, 1 handled, 2 swallowed. The caller keeps the view alive for the call.
  int dispatchEvent(UIEvent& e, bool descend);
  // System events (type UET_InputDeviceChanged and above).
  bool handleSystemEvent(const UIInputEvent* evt);
  // Ends the view's pointer sequence (CF_ flags).
  static void cancelEvent(UIView* view, const UIInputEvent* form, uint32_t flags);
  // False for a hidden or transparent view; else whether the touch lies within the target size.
  bool isTouchInside(const UIInputEvent& form, UIPoint* local, int touchIndex) const;
  bool convertEventToLocal(const UIInputEvent& event, UIInputEvent* out) const;
  void setEventHandler(UIEventHandler* handler);
  UIEventHandler* getEventHandler() const { return eventHandler_; }
  void addGestureRecognizer(std::shared_ptr<UIEventRecognizer> recognizer);
  void removeGestureRecognizer(std::shared_ptr<UIEventRecognizer>& recognizer);
  void removeAllGestureRecognizers();
  const std::shared_ptr<UIEventRecognizer>& getGestureRecognizers() const { return recognizers_; }
  void setDropHandler(const DropHandler& handler) { dropHandler_ = handler; }
  const DropHandler& getDropHandler() const { return dropHandler_; }
  void setToolTipProvider(const ToolTipProvider& provider) { toolTipProvider_ = provider; }
  const ToolTipProvider& getToolTipProvider() const { return toolTipProvider_; }

  // Responder chain.
  bool becomeFirstResponder();
  void resignFirstResponder();
  bool isFirstResponder();
  bool setNextFirstResponder(std::shared_ptr<UIView>& view);
  void resetNextFirstResponder();
  void getNextFirstResponder(std::shared_ptr<UIView>* out) const;
  bool hasNextFirstResponder() const;

 private:
  UISubviewEntry* findEntry(const UIView* view);
  bool moveSubviewAbove(UIView* view, UIView* sibling);
  void reorderedBy(UIView* view, int delta);
  static void notifyHierarchy(UIView* view, int change, UIView* argument, bool resign);

  // Kinds of dispatchKind_. A plain leaf is a UIView itself without subviews, event handler or
  // recognizers; an inert one also does not swallow, so that no pointer-down, hover or wheel form
  // makes it answer or run any code.
  enum : uint8_t { DK_Unknown = 0, DK_Other = 1, DK_PlainLeaf = 2, DK_InertLeaf = 3 };
  uint8_t findDispatchKind() const;
  // After a change of what findDispatchKind reads or of the places in a subview list: the kind is
  // found again, and no view trusts its pass marks.
  void forgetDispatchKind();
  // dispatchEvent for a view with an event handler or a clip.
  int dispatchFiltered(UIEvent& e, bool descend);
  // The handler's afterDispatch, while the view still has that handler.
  void afterDispatch(UIEventHandler* handler, const UIEvent& e) const;
  // dispatchEvent's walk of the subviews, front to back, to the first that answers.
  int dispatchToSubviews(UIEvent& e);
  // The view's own answer (recognizers, then the form's operation) and the handling view.
  int answerEvent(UIEvent& e, const UIInputEvent* form);
  int answerWithRecognizers(UIEvent& e, const UIInputEvent* form);
  // A swallowing view swallows an unhandled positioned form inside it.
  int answerUnhandled(UIEvent& e, const UIInputEvent* form);
  // Records the view as the handling one unless another is, and answers result.
  int answered(UIEvent& e, int result);
  // Whether the first position of a pointer-down, hover or wheel form lies inside the view; other
  // types always pass.
  bool positionPasses(const UIInputEvent* form) const;
  void dropSurface() { drawSurfaceCache_.renderTarget.reset(); }
  // Boxes of the device pixels that opaque backgrounds of plain views drawn later fill wholly.
  struct CoverSearch;
  // Adds view at origin (its translation before snapping), drawn within the device pixels of
  // clip, to the search: its own background when that is a plain opaque fill, else its subviews.
  static void searchCover(const UIView* view, const UIPoint& origin, const UIRect& clip, CoverSearch* search);
  // drawSelf where the caller has set translation, origin as the context snaps it, for the view.
  static void drawSelfAt(UIView* view, const UIPoint* origin, const UIPoint& translation, const UISize* size,
                         UIDrawContext* ctx);
  // Starts loading the bytes the display pass and the cover search read of a view: its first 288,
  // the two blocks, without the counts (the pass holds no reference).
  static void prefetchDrawn(const UIView* view) {
    const char* at = reinterpret_cast<const char*>(view);
    utils::prefetch(at);
    utils::prefetch(at + 64);
    utils::prefetch(at + 128);
    utils::prefetch(at + 192);
    utils::prefetch(at + 256);
    utils::prefetch(at + 287);
  }
  // Whether displayTree draws the view with its background alone: a UIView itself without
  // decorations, shadow, clip, surface or subviews (removed entries count).
  bool isPlainLeaf() const;
  // What the display pass draws for one entry of a subview list, recorded by a pass over the whole
  // list and drawn from by the next passes while it holds, so that they read a record a leaf
  // instead of the leaf's lines: a plain leaf's values that the pass reads (LD_Plain; LD_Skip when
  // it draws nothing, as for a removed entry), or the view drawn as any subview is (LD_View; also
  // a plain leaf while a value of it animates, as animations change them without the view).
  struct LeafDraw {
    UIView* view;
    UIPoint position;
    UISize size;
    UIColor background;
    float alpha;
    float enabledFactor;  // 0.5 while disabled
    uint8_t kind;
    bool subpixel;
  };
  enum : uint8_t { LD_Skip = 0, LD_Plain = 1, LD_View = 2 };
  // States of a view's records (leafDrawState_): none yet or dropped, being made by the pass
  // that runs, held, and held to be of no use (no plain leaf in the list).
  enum : uint8_t { LDS_Unknown = 0, LDS_Building = 1, LDS_Records = 2, LDS_None = 3 };
  // The record of a plain leaf, LD_Plain or LD_Skip.
  static LeafDraw leafDrawOf(const UIView* view);
  // Whether a value of the view that a plain leaf's record holds is animating.
  bool drawnValuesAnimate() const;
  // displayTree for a plain leaf with the values of leaf, whose parent is drawn at parentOrigin
  // with opacity.
  static void drawPlainLeaf(const LeafDraw& leaf, UIDrawContext* ctx, const UIPoint& parentOrigin, float opacity);
  // displayTree for a plain leaf, read from the view.
  static void displayPlainLeaf(const UIView* view, UIDrawContext* ctx, const UIPoint& parentOrigin, float opacity);
  // Draws view's subviews, drawn at origin with opacity, from its records while they hold; answers
  // how many entries it drew (all when the records still hold).
  static size_t displayRecorded(UIView* view, UIDrawContext* ctx, const UIPoint& origin, float opacity);
  // After a change of what a plain leaf's record holds of the view, or of whether it is one: its
  // parent's records are dropped.
  void forgetDrawn() {
    if (parent_) parent_->leafDrawState_ = LDS_Unknown;
  }
  // After a change of the subview list: the view's records are dropped, and its parent's.
  void forgetEntries() {
    leafDrawState_ = LDS_Unknown;
    forgetDrawn();
  }
  // Any shadow outset above 0: setShadow sets shadowKind_ to 1 exactly then.
  bool hasShadowOutsets() const { return shadowKind_ == 1; }
  UISize fullSize(const UISize& size) const;
  // Renders the view (state 1, cached) into its own surface or, without createLayer, into the
  // ancestor's being rendered; false when something in it asked to be drawn again.
  bool renderSurface(UIDrawContext* ctx, const UIPoint* offset, bool createLayer);
  // Draws the cached surface; false when the context failed.
  bool drawCachedSurface(UIDrawContext* ctx, const UIPoint& origin, const UISize& size);

  // What every event dispatch reads, first and together, so that a pass over many views touches
  // few cache lines per view; the display pass reads these and the block after them.
  bool enabled_ = true;
  bool hidden_ = false;
  bool clipsToBounds_ = false;
  bool rawTouchEvents_ = false;
  uint8_t userInteraction_ = 1;
  uint8_t decorationFlags_ = 0;
  uint8_t shadowKind_ = 0;
  uint8_t drawFlags_ = 0;
  UIEventHandler* eventHandler_ = nullptr;  // not owned
  std::vector<UISubviewEntry> subviews_;
  animatable<float> alpha_{1.0f};
  std::shared_ptr<UIEventRecognizer> recognizers_;
  uint8_t needsImmediateRedraw_ = IRM_None;
  // What a walk of the parent's subviews needs to know of the view before reading more of it (DK_
  // kinds), found again by the next walk after forgetDispatchKind.
  uint8_t dispatchKind_ = DK_Unknown;
  uint32_t cacheMode_ = 0;
  // What the display pass reads of every view drawn: the values on screen lie in the first bytes
  // of each, so that with the block before it the pass reads the first 288 bytes of a view.
  animatable<UIPoint> position_;
  animatable<UISize> size_;
  animatable<unsigned int, UIEasing::LockMinimumTargetValue> layoutChanges_{3u};
  animatable<UIColor> backgroundColor_;
  float shadowOutsets_[4] = {};
  UIColor borderColor_;
  float borderWidths_[4] = {};
  UIDrawSurfaceCache drawSurfaceCache_;
  const char* debugName_ = nullptr;
  uint64_t tag_ = 0;
  DropHandler dropHandler_;
  ToolTipProvider toolTipProvider_;
  bool hasPreviousResponder_ = false;
  bool inLayout_ = false;
  bool needsLayout_ = false;
  bool needsLayoutSubviews_ = false;
  uint8_t autoresizingMask_ = AR_LeftFixed | AR_TopFixed;
  UIView* parent_ = nullptr;
  UIPoint windowPosition_;
  UIColor shadowColor_;  // also the outer colour of a gradient border
  UIPoint shadowOffset_;
  float shadowRadius_ = 0.0f;
  float shadowSpread_ = 0.0f;
  UIColor gradientInnerColor_;
  UIVector3D anchorPoint_;
  animatable<UIVector3D> rotation_;
  std::weak_ptr<UIView> nextFirstResponder_;
  IUIViewHierarchyListener* hierarchyListener_ = nullptr;
  // Bit i set: the subview entry i is removed or an inert leaf, as the walks that left the marks
  // found them; they hold while the dispatch generation is the one they were found at.
  uint64_t passMarks_ = 0;
  uint64_t passMarksGeneration_ = 0;
  // The display pass's records of the subview list, one an entry while leafDrawState_ is
  // LDS_Records (forgetDrawn and forgetEntries drop them).
  std::vector<LeafDraw> leafDraws_;
  uint8_t leafDrawState_ = LDS_Unknown;
};
