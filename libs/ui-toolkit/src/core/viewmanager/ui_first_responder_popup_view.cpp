/*
 * Shows a content view in a bubble with an arrow, placed above the view that owns it or below when
 * there is no room. Visibility is an alpha fade run by a delayed toggle, so show and hide do not
 * add or remove the view. The layout picks the side and records it in arrowUp_, which onDraw reads
 * to shape the outline; the layout therefore ends by asking for a redraw.
 */
#include "ui/core/view/ui_first_responder_popup_view.h"

#include "ui/core/animation/ui_easing.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/utils/ui_delayed_toggle.h"

namespace {

constexpr float kFadeDuration = 0.3f;
// Fitted to the settled size, re-rendered once a resize has ended.
constexpr uint32_t kCacheMode = 0x40000;
// The clamp of the anchor to the parent's edges and the room needed above it.
constexpr float kEdgeDistance = 5.0f;

}  // namespace

UIFirstResponderPopupView::UIFirstResponderPopupView()
    : UIView({}, {100.0f, 30.0f}),
      fade_(std::make_unique<UIDelayedToggle>(kFadeDuration, UIEasing::cubicInOut)) {
  setDebugName("viewma0-5#UIFirstResponderPopupView");
  fade_->onHidden = [this] { setAlpha(0.0f); };
  fade_->onShown = [this] { setAlpha(1.0f); };
  setAlpha(0.0f);
  setCacheMode(kCacheMode);
}

// Disables and lets go of the content, then destroys the toggle, whose callbacks hold a plain this
// pointer.
UIFirstResponderPopupView::~UIFirstResponderPopupView() {
  std::shared_ptr<IFirstResponderPopupView> none;
  setContent(none);
  fade_.reset();
}

void UIFirstResponderPopupView::show() { fade_->show(0.0f, 0.0f); }

void UIFirstResponderPopupView::hide() { fade_->hide(0.0f); }

void UIFirstResponderPopupView::setContent(std::shared_ptr<IFirstResponderPopupView>& content) {
  if (content_) content_->setEnabled(false);
  content_ = content;
  if (!content_) return;
  addSubview(content_);
  content_->setEnabled(true);
  setNeedsLayout(false);
}

// Works in window coordinates and converts to the parent's at the end. Without content, a living
// owner or a parent, the last placement stays.
void UIFirstResponderPopupView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  std::shared_ptr<UIView> owner = owner_.lock();
  UIView* parent = getParentView();
  if (!content_ || !owner || !parent) return;
  UIRect bounds;
  parent->getWindowFrame(&bounds);
  UIPoint anchor;
  owner->convertToWindow(&anchor, content_->getPopupAnchor());
  const UISize contentSize = *content_->getSize();
  const float m = margin_;
  const float a = arrowSize_;
  setSize({contentSize.width + 2.0f * m, contentSize.height + a + m});
  if (anchor.x <= bounds.left + kEdgeDistance) anchor.x = bounds.left + kEdgeDistance;
  if (anchor.x >= bounds.right - kEdgeDistance) anchor.x = bounds.right - kEdgeDistance;
  float y;
  if (bounds.top + kEdgeDistance > anchor.y - a) {
    UIRect ownerFrame;
    owner->getWindowFrame(&ownerFrame);
    // Mirrors the placement to below the owner. With the owner from y = 20 to 50, content 30 high
    // and an anchor at y = -10, the result is 20 + 50 - 30 + 10 = 50, the owner's bottom edge.
    y = ownerFrame.top + ownerFrame.bottom - contentSize.height - anchor.y;
    content_->setPosition({m, a});
    arrowUp_ = true;
  } else {
    y = anchor.y - a - m;
    content_->setPosition({m, m});
    arrowUp_ = false;
  }
  UIPoint position;
  parent->convertFromWindow(&position, {anchor.x - m, y});
  setPosition(position);
  setNeedsDisplay(false);
}

// The body ends margin_ beyond the content on the arrow's side, so the arrow is arrowSize_ -
// margin_ high and twice arrowSize_ wide. This relies on the height and content position set by
// layoutSubviews.
void UIFirstResponderPopupView::onDraw(UIDrawContext* ctx) {
  const UISize& size = getCurrentSize();
  const float w = size.width;
  const float h = size.height;
  const float mid = w / 2.0f;
  const float a = arrowSize_;
  const float m = margin_;
  UIPoint points[7];
  if (arrowUp_) {
    const float top = a - m;
    points[0] = {0.0f, top};
    points[1] = {mid - a, top};
    points[2] = {mid, 0.0f};
    points[3] = {mid + a, top};
    points[4] = {w, top};
    points[5] = {w, h};
    points[6] = {0.0f, h};
  } else {
    const float bottom = h - a + m;
    points[0] = {0.0f, 0.0f};
    points[1] = {w, 0.0f};
    points[2] = {w, bottom};
    points[3] = {mid + a, bottom};
    points[4] = {mid, h};
    points[5] = {mid - a, bottom};
    points[6] = {0.0f, bottom};
  }
  UINativeGeometry* geometry = ctx->createPolygonGeometry(points, 7, 0.0f);
  ctx->setPaint(UIPaint::solid(kFillColor, 1.0f));
  ctx->fillGeometry(geometry);
  ctx->releaseResource(geometry);
}

// Shifts the bubble along with the keyboard but reports the event as unhandled.
bool UIFirstResponderPopupView::onEvent(const UIInputEvent* form) {
  if (form->type == UET_KeyboardOverlap) {
    const UIPoint& p = *getPosition();
    setPosition({p.x, p.y + form->keyboardOverlap.delta});
  }
  return false;
}
