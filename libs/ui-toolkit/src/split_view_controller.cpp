/*
 * Shows child view controllers as the panes of a split view and keeps each child's appearance
 * state in step with its pane. Children added before the view exists wait in subViewCtrl_ until
 * loadView makes their panes; later ones get a pane at once. Hiding a child goes to the split
 * view, whose reports come back through paneWillChange and paneDidChange, and these move the child
 * on and pass the news to the outer handlers. The appearance methods at the end carry the
 * controller's own state to the children.
 */
#include "ui/split_view_controller.h"

#include <cfloat>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"

namespace {

constexpr UISize kFirstSize{800.0f, 600.0f};
constexpr uint8_t kPassThrough = 48;

// The view may stay in a window after its controller let it go: its reports go nowhere from then on.
void detach(UISplitView& view) {
  view.onWillChange = {};
  view.onDidChange = {};
  view.clearOwner();
}

}  // namespace

UISplitViewController::UISplitViewController() {
  // Room for all children from the start: with the check in addChildViewController the vector does
  // not reallocate, so references to its entries stay valid.
  subViewCtrl_.reserve(kMaxChildren);
  coverView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{0.0f, 0.0f});
  coverView_->setAutoresizingMask(15);
  coverView_->setUserInteraction(UIView::UI_Swallow);
}

UISplitViewController::~UISplitViewController() {
  // Animations of the cover and the split view use this controller and its members, so they end
  // while both still exist.
  UIAnimation::manager()->stopAnimationsOf(this);
  if (rootView_) {
    UIAnimation::manager()->stopAnimationsOf(rootView_.get());
    detach(*rootView_);
  }
  for (Child& c : subViewCtrl_) c.controller->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
}

void UISplitViewController::loadView(std::shared_ptr<UIView>* out) {
  // The split view sits inside the container by the insets: with 10 on each side it starts at 10,
  // 10 and measures 780 by 580.
  const UIRect& in = contentInsets_;
  rootView_ = std::make_shared<UISplitView>(
      UIPoint{in.left, in.top},
      UISize{kFirstSize.width - in.left - in.right, kFirstSize.height - in.top - in.bottom}, this);
  rootView_->setAutoresizingMask(15);
  rootView_->setUserInteraction(kPassThrough);
  rootView_->setSpacing(0.0f);
  rootView_->setClipsToBounds(true);
  rootView_->onWillChange = [this](UISplitView*, UIView* pane, bool hidden) { paneWillChange(pane, hidden); };
  rootView_->onDidChange = [this](UISplitView*, UIView* pane, bool hidden) { paneDidChange(pane, hidden); };
  containerView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, kFirstSize);
  containerView_->setUserInteraction(kPassThrough);
  containerView_->addSubview(rootView_);
  for (Child& c : subViewCtrl_) {
    std::shared_ptr<UIView> view;
    c.controller->getView(&view);
    if (view) rootView_->addSubview(view, c.constraint);
  }
  FATAL_ASSERT_MSG(getCurrentState() == AS_DidDisappear, "getCurrentState() == UIViewController::AS_DidDisappear");
  notify_ = true;
  *out = containerView_;
}

void UISplitViewController::viewDidUnload() {
  UIAnimation::manager()->stopAnimationsOf(this);
  if (rootView_) UIAnimation::manager()->stopAnimationsOf(rootView_.get());
  for (Child& c : subViewCtrl_) c.controller->unloadView();
  if (rootView_) detach(*rootView_);
  rootView_.reset();
  containerView_.reset();
}

int32_t UISplitViewController::indexOf(const UIViewController* child) const {
  for (size_t i = 0; i < subViewCtrl_.size(); ++i) {
    if (subViewCtrl_[i].controller.get() == child) return static_cast<int32_t>(i);
  }
  return -1;
}

UIViewController* UISplitViewController::childOfView(const UIView* view) const {
  for (const Child& c : subViewCtrl_) {
    std::shared_ptr<UIView> v;
    // Only loaded views are compared, so a lookup does not load one.
    if (!c.controller->isViewLoaded()) continue;
    c.controller->getView(&v);
    if (v.get() == view) return c.controller.get();
  }
  return nullptr;
}

void UISplitViewController::moveChild(UIViewController* child, uint32_t target) {
  const uint32_t state = child->getCurrentState();
  // A pane sent back before its slide ended (hidden and shown again) turns round: a child still
  // appearing disappears, one still disappearing appears again. One that is already on the side
  // a will step heads for stays.
  bool ahead = state != target;
  // A will step is skipped on the side it leads to: from AS_DidAppear a call for AS_WillAppear
  // does nothing, from AS_WillDisappear it turns the child round.
  if (target == AS_WillAppear) ahead = ahead && state != AS_DidAppear;
  if (target == AS_WillDisappear) ahead = ahead && state != AS_DidDisappear;
  if (ahead) child->setAppearanceState(target, nullptr, nullptr);
}

void UISplitViewController::paneWillChange(UIView* pane, bool hidden) {
  UIViewController* child = childOfView(pane);
  // The outer handler hears of the change before the child does, and in paneDidChange after it;
  // child is null when the pane belongs to no loaded child.
  if (notify_ && onWillChange) onWillChange(this, child);
  if (child && getCurrentState() != AS_DidDisappear) moveChild(child, hidden ? AS_WillDisappear : AS_WillAppear);
}

void UISplitViewController::paneDidChange(UIView* pane, bool hidden) {
  UIViewController* child = childOfView(pane);
  // A controller that is not on screen keeps its children off screen too.
  if (child && getCurrentState() != AS_DidDisappear) moveChild(child, hidden ? AS_DidDisappear : AS_DidAppear);
  if (notify_ && onDidChange) onDidChange(this, child);
  // One completed change uses up the flag; setChildHidden and loadView set it again.
  notify_ = false;
}

int32_t UISplitViewController::addChildViewController(std::shared_ptr<UIViewController> child,
                                                      const UISplitView::PaneConstraint& constraint) {
  FATAL_ASSERT_MSG(subViewCtrl_.size() < kMaxChildren, "subViewCtrl_.size() < subViewCtrl_.capacity()");
  if (isViewLoaded()) {
    std::shared_ptr<UIView> view;
    child->getView(&view);
    if (view) {
      rootView_->addSubview(view, constraint);
      // The child catches up with the state the controller is already in.
      child->setAppearanceState(getCurrentState(), nullptr, nullptr);
    }
  }
  // Children and panes are appended in the same order, so a child's index also serves as its pane
  // index, as long as each child has a view.
  subViewCtrl_.push_back({std::move(child), constraint});
  return static_cast<int32_t>(subViewCtrl_.size()) - 1;
}

int32_t UISplitViewController::addChildWithSize(std::shared_ptr<UIViewController> child, float size) {
  // A size of 240 gives equal limits and thus a fixed pane; 0 or less gives one that can take any
  // length.
  const UISplitView::PaneConstraint c =
      size > 0.0f ? UISplitView::makeConstraint(size, size, 0, 0) : UISplitView::makeConstraint(0.0f, FLT_MAX, 0, 1);
  return addChildViewController(std::move(child), c);
}

void UISplitViewController::setChildHidden(int32_t index, bool hidden) {
  FATAL_ASSERT_MSG(isViewLoaded(), "isViewLoaded()");
  rootView_->setSubviewHidden(index, hidden);
  // The split view reports from its relayout, so the flag has to be up by then for the outer
  // handlers to be called.
  notify_ = true;
}

void UISplitViewController::setChildHidden(UIViewController* child, bool hidden) {
  const int32_t index = indexOf(child);
  if (index >= 0) setChildHidden(index, hidden);
}

bool UISplitViewController::isChildHidden(int32_t index) const {
  FATAL_ASSERT_MSG(rootView_ != nullptr && index >= 0 && static_cast<size_t>(index) < subViewCtrl_.size(),
                   "rootView_ != nullptr && idx < subViewCtrl_.size()");
  return rootView_->isSubviewHidden(index);
}

bool UISplitViewController::isChildHidden(const UIViewController* child) const {
  const int32_t index = indexOf(child);
  return index < 0 || isChildHidden(index);
}

void UISplitViewController::setContentInsets(const UIRect& insets) {
  contentInsets_ = insets;
  // Before loading, the insets are only stored; loadView applies them.
  if (!containerView_ || !rootView_) return;
  const UISize& c = *containerView_->getSize();
  rootView_->setSize({c.width - insets.left - insets.right, c.height - insets.top - insets.bottom});
  rootView_->setPosition({insets.left, insets.top});
}

void UISplitViewController::setCoverView(int32_t index, bool covered) {
  FATAL_ASSERT_MSG(index >= 0 && static_cast<size_t>(index) < subViewCtrl_.size(), "i < subViewCtrl_.size()");
  std::shared_ptr<UIView> v;
  subViewCtrl_[static_cast<size_t>(index)].controller->getView(&v);
  coverView_->setSize(*v->getSize());
  coverView_->setAutoresizingMask(15);
  // One cover serves all children: uncover one child, and let the fade finish, before covering
  // another.
  FATAL_ASSERT_MSG(coverView_->getParentView() == nullptr || coverView_->getParentView() == v.get(),
                   "coverView_->getParentView() == nullptr || coverView_->getParentView() == v.get()");
  // The lambdas hold a plain pointer; the animations belong to this controller, whose destructor
  // stops them while coverView_ still exists.
  UIView* cover = coverView_.get();
  if (covered) {
    coverView_->setBackgroundColor({0.0f, 0.0f, 0.0f, 180.0f / 255.0f});
    v->addSubview(coverView_);
    coverView_->setAlpha(0.0f);
    UIAnimation::animate(
        UIAnimation::manager(), UIStyle::metric025(), [cover](UIAnimationController*) { cover->setAlpha(1.0f); }, {},
        UIEasing::cubicOut, 10, this);
    return;
  }
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric025(), [cover](UIAnimationController*) { cover->setAlpha(0.0f); },
      [cover](uint32_t result, UIAnimationController*) {
        // A cover shown again meanwhile stays.
        if (result != EAS_Replaced) cover->removeFromParent(false);
      },
      UIEasing::cubicOut, 10, this);
}

void UISplitViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  for (Child& c : subViewCtrl_) {
    // Asks the split view which panes are hidden, so the view has to be loaded by now.
    if (!isChildHidden(c.controller.get())) c.controller->setAppearanceState(AS_WillAppear, other, data);
  }
}

void UISplitViewController::viewDidAppear() {
  // Hidden children stay off screen, as in the will-appear step.
  for (Child& c : subViewCtrl_) {
    if (!isChildHidden(c.controller.get())) c.controller->setAppearanceState(AS_DidAppear, nullptr, nullptr);
  }
}

void UISplitViewController::viewWillDisappear(UIViewController* other) {
  for (Child& c : subViewCtrl_) {
    // The state decides here, not the hidden flag: a pane just hidden may still be sliding out,
    // and its child has not yet disappeared.
    if (c.controller->getCurrentState() != AS_DidDisappear) c.controller->setAppearanceState(AS_WillDisappear, other, nullptr);
  }
}

void UISplitViewController::viewDidDisappear() {
  // Slides end first, so that their reports do not arrive after the children have been told that
  // they are gone.
  UIAnimation::manager()->stopAnimationsOf(this);
  if (rootView_) UIAnimation::manager()->stopAnimationsOf(rootView_.get());
  for (Child& c : subViewCtrl_) c.controller->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
}
