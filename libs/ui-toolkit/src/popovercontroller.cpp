/*
 * Works out where a popover panel goes, and shows, animates and closes it. updatePlacement() is
 * the centre: from the window, the source and the style it fills style_ with origin, sizes and
 * arrow, passes them to the views if they are loaded, and stores the end points of the
 * transitions. loadView() runs it before building the views; viewWillAppear() and
 * viewWillDisappear() then animate to the stored points. present() and dismiss() go through the
 * modal stack, and presented_ stops a second dismissal.
 */
#include "ui/popovercontroller.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/popover_delegate.h"

namespace {

constexpr float kArrow = UIPopoverControllerBase::kArrowSize;
// Distances kept from the window's left/right and top edges.
constexpr float kSideMargin = 20.0f;
constexpr float kTopMargin = 40.0f;
// Animation options of the transitions: retarget, per-value windows.
constexpr uint32_t kTransitionOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;

// An all-zero rectangle means that frameRect or sourceRect is not set.
bool isZero(const UIRect& r) { return r == UIRect{}; }
bool isZero(const UISize& s) { return s.width == 0.0f && s.height == 0.0f; }

// The edges tried, in order, for a source in each quadrant of the content layer.
constexpr int32_t kEdgeOrder[4][4] = {
    {UIPopoverStyle::AD_Top, UIPopoverStyle::AD_Left, UIPopoverStyle::AD_Bottom, UIPopoverStyle::AD_Right},
    {UIPopoverStyle::AD_Top, UIPopoverStyle::AD_Right, UIPopoverStyle::AD_Bottom, UIPopoverStyle::AD_Left},
    {UIPopoverStyle::AD_Bottom, UIPopoverStyle::AD_Left, UIPopoverStyle::AD_Top, UIPopoverStyle::AD_Right},
    {UIPopoverStyle::AD_Bottom, UIPopoverStyle::AD_Right, UIPopoverStyle::AD_Top, UIPopoverStyle::AD_Left},
};

// Writes the results of one placement together, so that origin, size and arrow come from the same
// edge.
void place(UIPopoverStyle& s, int32_t edge, UIPoint frame, UIPoint content, UISize size, float offsetX,
           float offsetY) {
  s.frameOrigin = frame;
  s.contentOrigin = content;
  s.contentSize = size;
  s.arrowDirection = edge;
  s.arrowOffsetX = offsetX;
  s.arrowOffsetY = offsetY;
}

}  // namespace

UIPopoverControllerBase::UIPopoverControllerBase() {
  IUIViewManager* manager = UIViewManager::instance();
  presentingController_ = manager ? manager->getRootNavigationController() : nullptr;
}

UIPopoverControllerBase::~UIPopoverControllerBase() {
  // The view tree can hold the base view longer than this controller lives, and the view calls
  // back through its plain owner pointer.
  if (baseView_) baseView_->detachOwner();
}

// The link runs both ways: delegate_ has to be locked before use and does not keep the delegate
// alive, while the delegate gets a pointer back to this controller.
void UIPopoverControllerBase::bindDelegate(const std::shared_ptr<IUIPopoverDelegate>& delegate) {
  delegate_ = delegate;
  if (delegate) delegate->popover = this;
}

// Uses the root navigation controller found at construction, or else the view manager directly.
// Both need a shared pointer to this object, so calling it on one that no shared_ptr owns stops at
// the assertion.
void UIPopoverControllerBase::present(AnyData* data) {
  std::shared_ptr<UIViewController> self = weak_from_this().lock();
  FATAL_ASSERT_MSG(self, "a popover is presented only while a std::shared_ptr owns it");
  if (presentingController_) {
    presentingController_->presentModal(self, static_cast<uint32_t>(style_.presentationMode), data);
  } else if (IUIViewManager* manager = UIViewManager::instance()) {
    manager->presentModal(self, nullptr, static_cast<UIModalMode>(style_.presentationMode), data);
  }
  presented_ = true;
}

void UIPopoverControllerBase::dismiss(uint32_t reason) {
  // The view manager dismisses the top modal: a popover closed already, or one under another
  // modal, would close that one.
  if (!presented_) return;
  IUIViewManager* manager = UIViewManager::instance();
  if (manager && !manager->isTopModal(this)) return;
  // The callback may release this controller.
  std::shared_ptr<UIViewController> keep = weak_from_this().lock();
  if (manager) manager->dismissModal(1);
  presented_ = false;
  // Runs last, when presented_ is already false, so a dismiss() from inside the callback returns
  // at once. A popover closed by another route does not get this callback.
  if (dismissCallback_) dismissCallback_(reason);
}

// Keeps the largest shrunk placement seen so far, measured along the longer side of the preferred
// size, or by area if it is square. With 200x300 preferred, a 200x180 candidate replaces one of
// 200x150. A tie keeps the earlier edge, because the comparison is strict.
void UIPopoverControllerBase::offerCandidate(const UIPopoverStyle& candidate) {
  style_ = candidate;
  const UISize& pref = style_.preferredSize;
  const UISize& c = candidate.contentSize;
  const UISize& b = bestStyle_.contentSize;
  bool larger;
  if (pref.width > pref.height) {
    larger = c.width > b.width;
  } else if (pref.height > pref.width) {
    larger = c.height > b.height;
  } else {
    larger = c.width * c.height > b.width * b.height;
  }
  if (larger) bestStyle_ = style_;
}

// Tries the panel with its arrow on the given edge, so AD_Top means a panel below the source.
// Returns true once the preferred size fits, with the result in style_. Otherwise it may offer a
// shrunk candidate and returns false, so that the next edge gets its turn.
bool UIPopoverControllerBase::tryEdge(int32_t edge, float W, float H) {
  const UIRect& src = style_.sourceRect;
  const float cx = (src.left + src.right) / 2.0f;
  const float cy = (src.top + src.bottom) / 2.0f;
  const float pw = style_.preferredSize.width;
  const float ph = style_.preferredSize.height;
  const float mh = style_.minimumSize.height;
  // The inset moves the panel towards the source, so that it overlaps the source's edge by this
  // much.
  const float d = style_.sourceInset;
  const auto moveLeft = [&](float x) {
    // With W 800 and a width of 300, x 600 becomes 480, which leaves 20 on the right. The left
    // margin is applied second and wins if the panel is too wide for both.
    x = std::min(x, W - kSideMargin - pw);
    return x <= kSideMargin ? kSideMargin : x;
  };
  const auto moveUp = [&](float y) { return std::min(y, H - kSideMargin - ph); };
  UIPopoverStyle candidate = style_;
  switch (edge) {
    case UIPopoverStyle::AD_Top: {
      const float y = src.bottom - d;
      const float x0 = cx - pw / 2.0f;
      if (y + ph + kArrow < H - kSideMargin) {
        const float x = moveLeft(x0);
        // x - x0 tells the outline how far the panel moved. For a source centred at 700 and a 300
        // wide panel, x0 is 550; moved to 480 the offset is -70, and the tip lies at 150 + 70 =
        // 220 in the panel, again 700 in the window.
        place(style_, edge, {x, y}, {0.0f, kArrow}, {pw, ph}, x - x0, 0.0f);
        bestStyle_ = style_;
        return true;
      }
      if (mh <= H - kSideMargin - y) {
        const float x = x0 <= kSideMargin ? kSideMargin : x0;
        // The width stays as preferred and the height gives way: with H 600 and y 400 the content
        // is 170 high.
        place(candidate, edge, {x, y}, {0.0f, kArrow}, {pw, H - 30.0f - y}, x - x0, 0.0f);
        offerCandidate(candidate);
      }
      return false;
    }
    case UIPopoverStyle::AD_Bottom: {
      const float y = src.top - (ph + kArrow) + d;
      const float x0 = cx - pw / 2.0f;
      if (y > kTopMargin) {
        const float x = moveLeft(x0);
        place(style_, edge, {x, y}, {}, {pw, ph}, x - x0, 0.0f);
        bestStyle_ = style_;
        return true;
      }
      if (y > 0.0f && mh <= ph + y + kTopMargin) {
        const float x = x0 <= kSideMargin ? kSideMargin : x0;
        // The panel starts at the top margin and loses the height above it, so its bottom stays
        // put. A height of 200 at y 30 becomes 190 at y 40, and both end at 230.
        place(candidate, edge, {x, kTopMargin}, {}, {pw, ph + y - kTopMargin}, x - x0, 0.0f);
        offerCandidate(candidate);
      }
      return false;
    }
    case UIPopoverStyle::AD_Right:
    case UIPopoverStyle::AD_Left: {
      const bool right = edge == UIPopoverStyle::AD_Right;
      const float x = right ? src.left - (pw + kArrow) + d : src.right - d;
      const bool roomBeside = right ? x > kSideMargin : x + pw + kArrow < W - kSideMargin;
      const UIPoint content = right ? UIPoint{} : UIPoint{kArrow, 0.0f};
      const float y0 = cy - ph / 2.0f;
      // The top margin is applied first and the bottom one second, so y falls below kTopMargin
      // just when the preferred height is more than H - 60.
      const float y = moveUp(std::max(y0, kTopMargin));
      if (roomBeside && y >= kTopMargin) {
        place(style_, edge, {x, y}, content, {pw, ph}, 0.0f, y - y0);
        bestStyle_ = style_;
        return true;
      }
      if (roomBeside && y < kTopMargin && mh <= H - 60.0f) {
        // The panel spans the window's height; its tip still points at the source's centre.
        const float h = H - 60.0f;
        // With H 600 and a source centre at 200, h is 540 and the offset 40 + 270 - 200 = 110. The
        // tip is then at 270 - 110 = 160 in the panel, which is 200 in the window.
        place(candidate, edge, {x, kTopMargin}, content, {pw, h}, 0.0f, kTopMargin + h / 2.0f - cy);
        offerCandidate(candidate);
      }
      return false;
    }
    default:
      return false;
  }
}

// Places the panel without an arrow, by layout mode. The 40 taken off the width is the side margin
// twice; the 60 taken off the height is the top margin of 40 plus 20 at the bottom.
void UIPopoverControllerBase::placeCentred(float W, float H) {
  UIPopoverStyle& s = style_;
  s.contentOrigin = {};
  const bool margins = W >= kMarginWidth;
  switch (s.layoutMode) {
    case UIPopoverStyle::LM_Fill:
      if (margins) {
        s.frameOrigin = {kSideMargin, kTopMargin};
        s.contentSize = {W - 40.0f, H - 60.0f};
      } else {
        s.frameOrigin = {};
        s.contentSize = {W, H};
      }
      break;
    case UIPopoverStyle::LM_CentredLimited:
      if (margins) {
        // With margins in an 800x600 window, a preferred 900x300 becomes 760x300 at (20, 150).
        const float w = std::min(s.preferredSize.width, W - 40.0f);
        const float h = std::min(s.preferredSize.height, H - 60.0f);
        s.contentSize = {w, h};
        s.frameOrigin = {std::max((W - w) / 2.0f, kSideMargin), std::max((H - h) / 2.0f, kTopMargin)};
      } else {
        s.frameOrigin = {};
        s.contentSize = {W, H};
      }
      break;
    case UIPopoverStyle::LM_BelowBand:
      s.frameOrigin = {0.0f, 50.0f};
      s.contentSize = {W, H - 50.0f};
      break;
    default: {
      const UISize& min = s.minimumSize;
      // The minimum size decides whether the preferred size is used. A minimum left at FLT_MAX
      // fails this test, and the size then comes from the window and the default window size.
      if (W >= min.width + 40.0f && H >= min.height + 60.0f) {
        s.contentSize = s.preferredSize;
        s.frameOrigin = {(W - s.preferredSize.width) / 2.0f, (H - s.preferredSize.height) / 2.0f};
      } else {
        const UISize cap = UIStyle::defaultWindowSize();
        const float w = std::min({min.width, W - 40.0f, cap.width});
        const float h = std::min({min.height, H - 60.0f, cap.height});
        s.contentSize = {w, h};
        s.frameOrigin = {(W - w) / 2.0f, std::max((H - h) / 2.0f, kTopMargin)};
      }
      break;
    }
  }
  // A window smaller than the margins still gets a panel inside it, of no negative size.
  UISize& size = s.contentSize;
  size = {std::clamp(size.width, 0.0f, std::max(W, 0.0f)), std::clamp(size.height, 0.0f, std::max(H, 0.0f))};
  UIPoint& origin = s.frameOrigin;
  // Clamped after the size, because the largest allowed origin depends on it.
  origin = {std::clamp(origin.x, 0.0f, std::max(W - size.width, 0.0f)),
            std::clamp(origin.y, 0.0f, std::max(H - size.height, 0.0f))};
}

void UIPopoverControllerBase::placeArrow(float W, float H, const UIPoint& layerCentre) {
  // Emptied so that a candidate from an earlier placement cannot win against the new ones.
  bestStyle_.contentSize = {};
  const UIRect& src = style_.sourceRect;
  const float dx = (src.left + src.right) / 2.0f - layerCentre.x;
  const float dy = (src.top + src.bottom) / 2.0f - layerCentre.y;
  // Bit 0 is set for a source right of the centre, bit 1 for one below it. With dx -100 and dy 50
  // the row is 2, which tries a panel above the source first and one to its right second.
  const int quadrant = (dx < 0.0f ? 0 : 1) + (dy < 0.0f ? 0 : 2);
  for (int32_t edge : kEdgeOrder[quadrant]) {
    if ((style_.permittedArrowDirections & edge) && tryEdge(edge, W, H)) return;
  }
  if (!isZero(bestStyle_.contentSize)) {
    // Later candidates have overwritten style_, so the best one is copied back.
    style_ = bestStyle_;
    return;
  }
  // Nothing fits beside the source: a centred panel inside the window can still be answered.
  style_.arrowDirection = UIPopoverStyle::AD_None;
  style_.arrowOffsetX = style_.arrowOffsetY = 0.0f;
  placeCentred(W, H);
}

// Safe to repeat after a change of window, source or style: a fixed frame is applied first, a
// source that allows an arrow overrides it, and the centred layout serves when there is neither.
// Before loadView() the base view is null and just the numbers are computed.
void UIPopoverControllerBase::updatePlacement() {
  IUIViewManager* manager = UIViewManager::instance();
  std::shared_ptr<UIView> layer = manager ? manager->getContentLayer() : nullptr;
  UISize window;
  UIPoint layerCentre;
  if (layer) {
    window = *layer->getSize();
    layer->getCenter(&layerCentre);
  }
  const float W = window.width;
  const float H = window.height;
  UIPopoverStyle& s = style_;
  if (!isZero(s.frameRect)) {
    s.frameOrigin = {s.frameRect.left, s.frameRect.top};
    s.contentOrigin = {};
    s.contentSize = s.frameRect.size();
  }
  if (s.sourceView) {
    UIPoint centre;
    s.sourceView->getCenter(&centre);
    // The centre is given in the parent's coordinates, so the parent is the view to convert from.
    // A centre of (100, 50) and a size of 40x20 give the rectangle {80, 40, 120, 60}.
    if (layer) layer->convertPoint(&centre, centre, s.sourceView->getParentView());
    const UISize& size = *s.sourceView->getSize();
    const float left = centre.x - size.width / 2.0f;
    const float top = centre.y - size.height / 2.0f;
    s.sourceRect = {left, top, left + size.width, top + size.height};
  }
  if (!isZero(s.sourceRect) && s.permittedArrowDirections != UIPopoverStyle::AD_NoArrow) {
    placeArrow(W, H, layerCentre);
  }
  if (!s.sourceView && s.arrowDirection == UIPopoverStyle::AD_None && isZero(s.frameRect)) placeCentred(W, H);

  // The shape is the content plus the arrow's strip on one axis, so content and arrow do not share
  // space.
  s.shapeSize = s.contentSize;
  if (s.arrowDirection == UIPopoverStyle::AD_Left || s.arrowDirection == UIPopoverStyle::AD_Right) {
    s.shapeSize.width += kArrow;
  } else if (s.arrowDirection == UIPopoverStyle::AD_Top || s.arrowDirection == UIPopoverStyle::AD_Bottom) {
    s.shapeSize.height += kArrow;
  }

  if (baseView_) {
    baseView_->setPosition(s.frameOrigin);
    if (!(*baseView_->getSize() == s.shapeSize)) {
      // Set just before a real size change, because the base view clears it during that layout.
      // Set without one, it would stay on and let the next stretch by the window through.
      baseView_->setPlacing(true);
      baseView_->setSize(s.shapeSize);
    }
    shapeView_->setSize(s.shapeSize);
    // The arrow can move while the size stays the same; a layout is requested so that the shape
    // view rebuilds its outline.
    shapeView_->setNeedsLayout(false);
  }
  layoutContentView();

  shown_ = {1.0f, s.frameOrigin, s.shapeSize};
  // Both ends start as the resting state, so each transition below changes just the value it
  // animates, and any other mode leaves the panel where it is.
  appearFrom_ = disappearTo_ = shown_;
  switch (s.transition) {
    case UIPopoverStyle::TR_Fade:
      appearFrom_.alpha = disappearTo_.alpha = 0.0f;
      break;
    case UIPopoverStyle::TR_FromAbove:
      // Minus the full height and one more arrow size puts the panel wholly above the window.
      appearFrom_.origin.y = disappearTo_.origin.y = -(s.shapeSize.height + kArrow);
      break;
    case UIPopoverStyle::TR_FromBelow:
      appearFrom_.origin.y = disappearTo_.origin.y = H;
      break;
    default:
      break;
  }
}

// Gives the arrow tip's point on the shape's edge, in the shape's own coordinates, or the middle
// if there is no arrow. The offsets are subtracted just as in buildOutline(), so both agree.
UIPoint UIPopoverControllerBase::arrowBaseMiddle() const {
  const UISize& shape = style_.shapeSize;
  const float midX = shape.width / 2.0f - style_.arrowOffsetX;
  const float midY = shape.height / 2.0f - style_.arrowOffsetY;
  switch (style_.arrowDirection) {
    case UIPopoverStyle::AD_Top:
      return {midX, 0.0f};
    case UIPopoverStyle::AD_Bottom:
      return {midX, shape.height};
    case UIPopoverStyle::AD_Left:
      return {0.0f, midY};
    case UIPopoverStyle::AD_Right:
      return {shape.width, midY};
    default:
      return {midX, midY};
  }
}

void UIPopoverControllerBase::loadView(std::shared_ptr<UIView>* out) {
  // Must come first: the constructors below take the origin and size it computes, and the arrow's
  // point depends on them too.
  updatePlacement();
  auto base = std::make_shared<UIPopoverBaseView>(style_.frameOrigin, style_.shapeSize, this);
  if (std::shared_ptr<IUIPopoverDelegate> delegate = delegate_.lock()) {
    delegate->arrowColorAt(arrowBaseMiddle(), &style_.arrowColor);
  }
  // The shape view gets the address of style_, not a copy, so later placements and colours reach
  // it without another call.
  auto shape = std::make_shared<UIPopoverShapeView>(UIPoint{}, style_.shapeSize, &style_);
  if (style_.shadowRadius != 0.0f) shape->setShadow({}, style_.shadowRadius, -style_.shadowInset, {0, 0, 0, 0.25f});
  baseView_ = base;
  shapeView_ = shape;
  shape->setAutoresizingMask(15);
  base->addSubview(shape);
  // A modal popover gets no callback, so a tap outside leaves it open, in line with the base view,
  // which ignores Escape for it.
  if (!style_.modal) {
    shape->outsideTapCallback = [this] { dismiss(DR_Outside); };
  }
  base->setAutoresizingMask(15);
  attachContentView(base);
  *out = base;
}

void UIPopoverControllerBase::viewWillAppear(UIViewController*, AnyData*) {
  if (!baseView_) return;
  UIView* panel = baseView_.get();
  // The start values are set directly before the animation begins, so that it runs from them to
  // the resting state.
  panel->setAlpha(appearFrom_.alpha);
  panel->setPosition(appearFrom_.origin);
  panel->setSize(appearFrom_.size);
  // Copied, so that a later updatePlacement() does not change the target of a running animation.
  const Transition to = shown_;
  UIAnimation::animate(
      UIAnimation::manager(), kTransitionSeconds,
      [panel, to](UIAnimationController*) {
        panel->setAlpha(to.alpha);
        panel->setPosition(to.origin);
        panel->setSize(to.size);
      },
      {}, UIEasing::cubicInOut, kTransitionOptions, this);
}

void UIPopoverControllerBase::viewWillDisappear(UIViewController*) {
  // Closed by whoever dismissed the top modal.
  presented_ = false;
  if (!baseView_) return;
  // The shared pointer in the lambda keeps the panel alive even if the controller goes away. No
  // start values are set, so a panel closed while still appearing leaves from where it is.
  std::shared_ptr<UIView> panel = baseView_;
  const Transition to = disappearTo_;
  UIAnimation::animate(
      UIAnimation::manager(), kTransitionSeconds,
      [panel, to](UIAnimationController*) {
        panel->setPosition(to.origin);
        panel->setAlpha(to.alpha);
        panel->setSize(to.size);
      },
      {}, UIEasing::cubicInOut, kTransitionOptions, nullptr);
}

void UIPopoverControllerBase::viewDidDisappear() {
  if (didDisappearCallback_) didDisappearCallback_();
}
