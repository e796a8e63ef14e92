#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/view/ui_view.h"
#include "ui/popover_style.h"

class IUIPopoverDelegate;
class UIPolygon;

// A floating panel over the current screen that points at a source with a 10-unit arrow, sits at
// a fixed rectangle or is laid out against the window. Presented modally through the view manager,
// it must be owned by a std::shared_ptr. Holds the placement, the panel's two views and their
// transitions; the content comes with UIPopoverController. Main thread only.
class UIPopoverControllerBase : public UIViewController {
 public:
  // Dismissal reasons.
  enum : uint32_t { DR_Outside = 0, DR_Cancelled = 1, DR_Accepted = 2 };
  static constexpr float kArrowSize = 10.0f;
  static constexpr float kTransitionSeconds = 0.3f;
  // Window widths from here on get margins around centred popovers.
  static constexpr float kMarginWidth = 480.0f;

  // The panel's frame and the controller's view: re-places the panel when the window changes and
  // turns Escape and the cancel event into a dismissal.
  class UIPopoverBaseView : public UIView {
   public:
    UIPopoverBaseView(UIPoint origin, UISize size, UIPopoverControllerBase* owner);
    ~UIPopoverBaseView() override;
    void onDraw(UIDrawContext* ctx) override;
    void layoutSubviews(const UILayoutChange& change) override;
    bool onEvent(const UIInputEvent* form) override;

    bool isRedrawPending() const { return redrawPending_; }
    void setPlacing(bool placing) { placing_ = placing; }
    // The owner forgets the view when it goes.
    void detachOwner() { owner_ = nullptr; }

   private:
    bool redrawPending_ = false;
    bool placing_ = false;
    UIPopoverControllerBase* owner_;  // not owned
  };

  // Draws the panel's outline with its arrow and the shadow; a press outside the body (the arrow
  // strip included) counts as a tap outside.
  class UIPopoverShapeView : public UIView {
   public:
    static constexpr uint32_t kMaxOutlinePoints = 7;

    UIPopoverShapeView(UIPoint origin, UISize size, const UIPopoverStyle* style);
    ~UIPopoverShapeView() override;
    void drawShadow(UIDrawContext* ctx, const UIPoint* origin, const UISize* size) override;
    void onDraw(UIDrawContext* ctx) override;
    void layoutSubviews(const UILayoutChange& change) override;
    bool onPointerDown(const UIInputEvent* form) override;

    // The view's bounds less the 10-unit strip on the arrow's edge.
    static UIRect bodyRect(const UISize& size, int32_t arrowDirection);
    // The clockwise outline of a body with the style's arrow; answers the point count (4 or 7).
    static uint32_t buildOutline(UIPoint out[kMaxOutlinePoints], const UIRect& body, const UIPopoverStyle& style);

    utils::Callback<void()> outsideTapCallback;

   private:
    bool outlineDirty_ = true;
    const UIPopoverStyle* style_;  // the controller's, read only
    std::shared_ptr<UIPolygon> outline_;
  };

  UIPopoverControllerBase();
  ~UIPopoverControllerBase() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;
  // Adds the content to the panel.
  virtual void attachContentView(const std::shared_ptr<UIView>& parent) {}
  // Positions and sizes the content.
  virtual void layoutContentView() {}

  // The view must outlive the popover.
  void setSourceView(UIView* view) { style_.sourceView = view; }
  void present(AnyData* data);
  void dismiss(uint32_t reason);
  bool isPresented() const { return presented_; }
  // Places the panel for the content layer's size and moves it there.
  void updatePlacement();
  const UIPopoverStyle& getStyle() const { return style_; }
  UIPopoverBaseView* getBaseView() const { return baseView_.get(); }
  UIPopoverShapeView* getShapeView() const { return shapeView_.get(); }

  // (reason): from dismiss and a tap outside.
  utils::Callback<void(uint32_t)> dismissCallback_;
  // When the panel has disappeared.
  utils::Callback<void()> didDisappearCallback_;

 protected:
  struct Transition {
    float alpha = 0.0f;
    UIPoint origin;
    UISize size;
  };

  // Binds the delegate (or clears it) and points it at this popover.
  void bindDelegate(const std::shared_ptr<IUIPopoverDelegate>& delegate);

  UIPopoverStyle style_;
  std::weak_ptr<IUIPopoverDelegate> delegate_;

 private:
  // Tries one arrow edge: true when it fits; a shrunk candidate may be left in bestStyle_.
  bool tryEdge(int32_t edge, float W, float H);
  void offerCandidate(const UIPopoverStyle& candidate);
  void placeCentred(float W, float H);
  void placeArrow(float W, float H, const UIPoint& layerCentre);
  UIPoint arrowBaseMiddle() const;

  UIViewController* presentingController_;  // the view manager's root controller; not owned
  bool presented_ = false;
  UIPopoverStyle bestStyle_;
  Transition appearFrom_;
  Transition shown_;
  Transition disappearTo_;
  std::shared_ptr<UIPopoverBaseView> baseView_;
  std::shared_ptr<UIPopoverShapeView> shapeView_;
};

// A popover of a content view or of a content view controller's view.
class UIPopoverController : public UIPopoverControllerBase {
 public:
  UIPopoverController() = default;
  ~UIPopoverController() override;

  // style may be null: the content's size becomes the preferred and minimum size.
  void setContentView(std::shared_ptr<UIView> view, const UIPopoverStyle* style);
  void setContentViewController(std::shared_ptr<UIViewController> controller, const UIPopoverStyle* style);
  void setContentSize(const UISize& size);
  const std::shared_ptr<UIView>& getContentView() const { return contentView_; }

  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;
  void viewDidResize(const UISize* size, const UISize* oldSize) override;
  void attachContentView(const std::shared_ptr<UIView>& parent) override;
  void layoutContentView() override;

 private:
  bool holdsContent() const;

  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIViewController> contentViewController_;
};
