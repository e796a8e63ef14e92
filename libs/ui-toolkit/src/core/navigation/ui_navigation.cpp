/*
 * Keeps a stack of view controllers and changes it one transition at a time. Requests enter a
 * queue; startNextTransition applies the front record to the stack, performTransition exchanges
 * the views with or without a slide, and finishTransition drops the record and starts the next.
 * While a slide runs, its record stays at the front as NT_Running, which keeps another from
 * starting. enqueueTransition starts nothing while the navigation is inactive; setActive(true)
 * sets the queue going.
 */
#include "ui/core/navigation/ui_navigation.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/view/ui_view.h"

namespace {

// Retarget and controller options of the slide animation.
constexpr uint32_t SLIDE_OPTIONS = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;

}  // namespace

UINavigation::~UINavigation() {
  // The owner is being destroyed and hears of no transition any more. Stopping the running slide
  // works the queue off unanimated, so that no slide starts that would end on a freed navigation.
  onTransitionWillStart = {};
  onTransitionFinished = {};
  for (const std::shared_ptr<UIViewController>& controller : stack_) controller->setNavigation(nullptr);
  for (UINavigationTransition& record : transitionQueue_) record.animation = NTA_None;
  UIAnimation::manager()->stopAnimationsOf(this);
  // Queued controllers point here too, and the stopped completions may have stacked more: none of
  // them may keep pointing at a navigation that is gone.
  for (const UINavigationTransition& record : transitionQueue_) {
    // A controller that has meanwhile been given to another navigation keeps that one.
    if (record.controller && record.controller->getNavigation() == this) record.controller->setNavigation(nullptr);
  }
  for (const std::shared_ptr<UIViewController>& controller : stack_) controller->setNavigation(nullptr);
}

// Queued controllers count as well, so a page whose push is still waiting is found before it
// reaches the stack.
bool UINavigation::isInNavigationStack(const UIViewController* controller) const {
  for (const std::shared_ptr<UIViewController>& stacked : stack_) {
    if (stacked.get() == controller) return true;
  }
  for (const UINavigationTransition& record : transitionQueue_) {
    if (record.controller.get() == controller) return true;
  }
  return false;
}

void UINavigation::pushViewController(std::shared_ptr<UIViewController> nextViewController, uint32_t animation,
                                      std::shared_ptr<AnyData> data, bool replace) {
  if (isInNavigationStack(nextViewController.get())) {
    // Work the queue off at once so that the controller has left the stack before it comes back:
    // the records lose their slides first, as the stopped slide's completion starts the next.
    for (UINavigationTransition& record : transitionQueue_) record.animation = NTA_None;
    UIAnimation::manager()->stopAnimationsOf(this);
    // Covers the case where no slide was running to start the queue, such as records collected
    // while inactive. With an empty queue it does nothing.
    startNextTransition();
    // Still on the stack: a second push of the page on top (a button pressed twice while the
    // page slid in) is not made, rather than ending the program.
    if (isInNavigationStack(nextViewController.get())) return;
  }
  // A controller belongs to one navigation at a time; popTop clears the pointer, which frees it
  // for another.
  FATAL_ASSERT((nextViewController->getNavigation() == NULL) || (nextViewController->getNavigation() == this));
  nextViewController->setNavigation(this);
  enqueueTransition({replace ? NT_Replace : NT_Push, std::move(nextViewController), animation, std::move(data)});
}

bool UINavigation::popViewController(uint32_t animation, std::shared_ptr<AnyData> data) {
  // The test looks at the stack as it is now, not at what the queue will leave. The result true
  // means that the pop was queued, not that it has finished.
  if (stack_.empty()) return false;
  enqueueTransition({NT_Pop, nullptr, animation, std::move(data)});
  return true;
}

bool UINavigation::popToRootViewController(uint32_t animation) {
  // With fewer than two controllers there is nothing above the root to remove.
  if (stack_.size() < 2) return false;
  enqueueTransition({NT_PopToRoot, nullptr, animation, nullptr});
  return true;
}

bool UINavigation::popAllViewControllers(uint32_t animation) {
  if (stack_.empty()) return false;
  enqueueTransition({NT_PopAll, nullptr, animation, nullptr});
  return true;
}

// Gives the stack size expected once queued pushes and pops are done. With three stacked and one
// pop waiting it returns 2. A running transition is not counted again, because its kind is
// NT_Running and the stack already includes its change.
unsigned UINavigation::getPendingCount() const {
  unsigned count = static_cast<unsigned>(stack_.size());
  for (const UINavigationTransition& record : transitionQueue_) {
    if (record.kind == NT_Push) ++count;
    if (record.kind == NT_Pop) --count;
  }
  return count;
}

std::shared_ptr<UIViewController> UINavigation::getTopViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

void UINavigation::setActive(bool active) {
  active_ = active;
  // If a slide is still running from before, startNextTransition sees NT_Running and returns, so
  // activating twice does no harm.
  if (active && !transitionQueue_.empty()) startNextTransition();
}

void UINavigation::enqueueTransition(const UINavigationTransition& record) {
  // Taken before the record is added: a queue that already held something has a transition running
  // or waiting, and finishTransition will get to the new record in turn.
  const bool wasEmpty = transitionQueue_.empty();
  transitionQueue_.push_back(record);
  if (wasEmpty && active_) startNextTransition();
}

void UINavigation::finishTransition() {
  FATAL_ASSERT(!transitionQueue_.empty());
  // Copied because pop_front destroys the record. It is removed before the callback, so a handler
  // that asks for the pending count or queues a request sees the finished state.
  const UINavigationTransition finished = transitionQueue_.front();
  transitionQueue_.pop_front();
  if (onTransitionFinished) onTransitionFinished(this, finished);
  startNextTransition();
}

// Needs a stack that is not empty; the callers test this first.
void UINavigation::popTop() {
  stack_.back()->setNavigation(nullptr);
  stack_.pop_back();
}

// Changes the stack before any view moves, so getTopViewController already returns the new top
// while the slide runs.
void UINavigation::startNextTransition() {
  if (transitionQueue_.empty()) return;
  UINavigationTransition& front = transitionQueue_.front();
  // The running transition's completion still needs its record at the front.
  if (front.kind == NT_Running) return;
  // Saved because the record's kind is overwritten with NT_Running below, while the callback still
  // needs the real one.
  const uint32_t kind = front.kind;
  // Taken before the stack changes; this reference keeps the controller alive after popTop has
  // dropped the stack's own.
  std::shared_ptr<UIViewController> outgoing = stack_.empty() ? nullptr : stack_.back();
  std::shared_ptr<UIViewController> incoming;
  switch (kind) {
    case NT_Pop:
    case NT_PopToRoot:
      // With A, B and C stacked, NT_PopToRoot removes C here and B in the loop, leaving A as the
      // incoming controller. NT_Pop stops after C.
      if (!stack_.empty()) popTop();
      while (kind == NT_PopToRoot && stack_.size() > 1) popTop();
      incoming = stack_.empty() ? nullptr : stack_.back();
      // A pop is queued without a controller. The one that comes into view is filled in here so
      // that both callbacks can report it.
      front.controller = incoming;
      break;
    case NT_PopAll:
      while (!stack_.empty()) popTop();
      front.controller.reset();
      break;
    default:  // NT_Push, NT_Replace
      if (kind == NT_Replace && !stack_.empty()) popTop();
      stack_.push_back(front.controller);
      incoming = front.controller;
      break;
  }
  front.kind = NT_Running;
  if (onTransitionWillStart) onTransitionWillStart(this, &front, kind);
  // Read after the callback, so a change the handler makes to the record takes effect. Both values
  // are copied because an unanimated transition removes the record before performTransition
  // returns.
  const uint32_t animation = front.animation;
  const std::shared_ptr<AnyData> data = front.data;
  performTransition(std::move(outgoing), std::move(incoming), animation, data);
}

// Takes both controllers through their appearance states: the will-states before the exchange, the
// did-states after it. Either controller may be null, as on the first push or after the last pop.
void UINavigation::performTransition(std::shared_ptr<UIViewController> outgoing,
                                     std::shared_ptr<UIViewController> incoming, uint32_t animation,
                                     const std::shared_ptr<AnyData>& data) {
  const UISize size = *containerView_->getSize();
  // The slide distance. With a container 320 wide at x 0, NTA_FromRight starts the incoming view
  // at 320 and moves the outgoing one to -320; NTA_FromLeft mirrors this.
  const float d = size.width + containerView_->getPosition()->x;
  std::shared_ptr<UIView> outgoingView;
  if (outgoing) {
    outgoing->getView(&outgoingView);
    outgoing->setAppearanceState(UIViewController::AS_WillDisappear, incoming.get(), nullptr);
  }
  std::shared_ptr<UIView> incomingView;
  if (incoming) {
    incoming->getView(&incomingView);
    incomingView->setSize(size);
    incomingView->setAutoresizingMask(15);
    containerView_->addSubview(incomingView);
    incoming->setAppearanceState(UIViewController::AS_WillAppear, outgoing.get(), data.get());
  }
  if (incoming && (animation == NTA_FromLeft || animation == NTA_FromRight)) {
    const float from = animation == NTA_FromLeft ? -d : d;
    incomingView->setPosition({from, 0.0f});
    UIView* in = incomingView.get();
    UIView* out = outgoingView.get();
    std::weak_ptr<UIViewController> weakIncoming = incoming;
    UIAnimation::animate(
        UIAnimation::manager(), TRANSITION_SECONDS,
        [in, out, from](UIAnimationController*) {
          in->setPosition({0.0f, 0.0f});
          if (out) out->setPosition({-from, 0.0f});
        },
        [this, outgoing, weakIncoming](uint32_t, UIAnimationController*) {
          // The completion holds the outgoing controller strongly, so its view can still be
          // removed after it has left the stack.
          if (outgoing) {
            std::shared_ptr<UIView> view;
            outgoing->getView(&view);
            view->removeFromParent(true);
            outgoing->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
          }
          if (std::shared_ptr<UIViewController> arrived = weakIncoming.lock()) {
            arrived->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
            finishTransition();
          }
        },
        UIEasing::cubicOut, SLIDE_OPTIONS, this);
    // The completion does the rest; going on would remove the outgoing view before it has slid
    // away.
    return;
  }
  if (outgoingView) {
    outgoingView->removeFromParent(true);
    outgoing->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  }
  if (incoming) {
    incomingView->setPosition({0.0f, 0.0f});
    incoming->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  }
  // Starts the next record from within this call, so a run of unanimated transitions is worked off
  // before the first request returns.
  finishTransition();
}
