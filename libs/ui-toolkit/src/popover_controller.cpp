/*
 * Puts a view, or a view controller's view, into a popover and fills in the sizes the style leaves
 * open. The base controller computes the placement in style_; attachContentView() and
 * layoutContentView() apply it to the content. Appearance calls are forwarded to the content
 * controller while holdsContent() is true.
 */
#include "ui/core/view/ui_view.h"
#include "ui/popover_delegate.h"
#include "ui/popovercontroller.h"

namespace {

constexpr float kMarginWidth = UIPopoverControllerBase::kMarginWidth;

bool isZero(const UISize& s) { return s.width == 0.0f && s.height == 0.0f; }

}  // namespace

UIPopoverController::~UIPopoverController() = default;

void UIPopoverController::setContentView(std::shared_ptr<UIView> view, const UIPopoverStyle* style) {
  contentView_ = std::move(view);
  const UISize viewSize = contentView_ ? *contentView_->getSize() : UISize{};
  if (style) {
    style_ = *style;
    // The order matters: a zero preferred size takes the view's size, and a zero minimum then
    // takes that result. A view of 300x200 with both sizes zero gives 300x200 for both.
    if (isZero(style_.preferredSize)) style_.preferredSize = viewSize;
    if (isZero(style_.minimumSize)) style_.minimumSize = style_.preferredSize;
  } else {
    // Without a style four fields are reset; the others, such as sourceView, frameRect and
    // transition, keep their earlier values.
    const UIPopoverStyle defaults;
    style_.preferredSize = viewSize;
    style_.minimumSize = viewSize;
    style_.backgroundColor = defaults.backgroundColor;
    style_.permittedArrowDirections = defaults.permittedArrowDirections;
  }
  bindDelegate(std::dynamic_pointer_cast<IUIPopoverDelegate>(contentView_));
}

void UIPopoverController::setContentViewController(std::shared_ptr<UIViewController> controller,
                                                   const UIPopoverStyle* style) {
  contentViewController_ = std::move(controller);
  if (!contentViewController_) return;
  std::shared_ptr<UIView> view;
  contentViewController_->getView(&view);
  setContentView(view, style);
  // Bound after setContentView(), which binds the view, so that the controller's binding is the
  // one that remains.
  bindDelegate(std::dynamic_pointer_cast<IUIPopoverDelegate>(contentViewController_));
}

void UIPopoverController::setContentSize(const UISize& size) {
  style_.preferredSize = size;
  style_.minimumSize = size;
  UIRect& frame = style_.frameRect;
  // A fixed frame keeps its top left corner: {10, 20, 110, 70} resized to 200x80 becomes {10, 20,
  // 210, 100}.
  if (frame.width() != 0.0f || frame.height() != 0.0f) {
    frame.right = frame.left + size.width;
    frame.bottom = frame.top + size.height;
  }
  updatePlacement();
}

// The content controller hears this popover's appearance only while its view is in it: a dialog
// shown again while its popover fades out lives in the next popover.
bool UIPopoverController::holdsContent() const {
  return contentViewController_ && (!contentView_ || contentView_->getParentView() == getBaseView());
}

void UIPopoverController::viewWillAppear(UIViewController* other, AnyData* data) {
  if (holdsContent()) contentViewController_->setAppearanceState(AS_WillAppear, other, data);
  UIPopoverControllerBase::viewWillAppear(other, data);
}

void UIPopoverController::viewDidAppear() {
  if (holdsContent()) contentViewController_->setAppearanceState(AS_DidAppear, nullptr, nullptr);
}

void UIPopoverController::viewWillDisappear(UIViewController* other) {
  if (holdsContent()) contentViewController_->setAppearanceState(AS_WillDisappear, other, nullptr);
  UIPopoverControllerBase::viewWillDisappear(other);
}

void UIPopoverController::viewDidDisappear() {
  if (holdsContent()) contentViewController_->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
  UIPopoverControllerBase::viewDidDisappear();
}

void UIPopoverController::viewDidResize(const UISize* size, const UISize* oldSize) {
  const bool wasWide = oldSize->width >= kMarginWidth;
  const bool isWide = size->width >= kMarginWidth;
  // placeCentred() switches its margins at kMarginWidth, so a resize that stays on one side of it
  // needs no new placement here.
  if (wasWide != isWide) updatePlacement();
}

void UIPopoverController::attachContentView(const std::shared_ptr<UIView>& parent) {
  if (!contentView_) return;
  contentView_->setPosition(style_.contentOrigin);
  parent->addSubview(contentView_);
}

void UIPopoverController::layoutContentView() {
  if (!contentView_) return;
  // updatePlacement() gets here before loadView() has attached the view, so the content already
  // has its size when it joins the panel.
  contentView_->setPosition(style_.contentOrigin);
  contentView_->setSize(style_.contentSize);
}
