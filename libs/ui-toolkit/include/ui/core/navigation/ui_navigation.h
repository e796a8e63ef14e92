#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/navigation/ui_navigation_transition.h"

class AnyData;
class UIView;
class UIViewController;

// The stack of view controllers of one navigation controller or dialog, changed only through a
// queue of transitions worked off one at a time. Requests wait while a transition runs and while
// the owner is inactive. Embedded by value; main thread only.
class UINavigation {
 public:
  // Slide animations last this long, in seconds.
  static constexpr float TRANSITION_SECONDS = 0.35f;

  UINavigation() = default;
  ~UINavigation();
  UINavigation(const UINavigation&) = delete;
  UINavigation& operator=(const UINavigation&) = delete;

  void pushViewController(std::shared_ptr<UIViewController> controller, uint32_t animation,
                          std::shared_ptr<AnyData> data, bool replace);
  // False (and nothing queued) when the current stack is too small.
  bool popViewController(uint32_t animation, std::shared_ptr<AnyData> data);
  bool popToRootViewController(uint32_t animation);
  bool popAllViewControllers(uint32_t animation);
  // The stack's size plus queued pushes minus queued pops.
  unsigned getPendingCount() const;
  std::shared_ptr<UIViewController> getTopViewController() const;
  void setActive(bool active);
  bool isActive() const { return active_; }
  void setContainerView(std::shared_ptr<UIView> view) { containerView_ = std::move(view); }
  const std::shared_ptr<UIView>& getContainerView() const { return containerView_; }
  const std::vector<std::shared_ptr<UIViewController>>& getStack() const { return stack_; }
  const std::list<UINavigationTransition>& getTransitionQueue() const { return transitionQueue_; }
  void enqueueTransition(const UINavigationTransition& record);
  void finishTransition();

  // (navigation, the record about to run, its requested kind).
  utils::Callback<void(UINavigation*, UINavigationTransition*, uint32_t kind)> onTransitionWillStart;
  // (navigation, a copy of the finished record).
  utils::Callback<void(UINavigation*, const UINavigationTransition&)> onTransitionFinished;
  // Called by UIViewController::setTitle of a controller of this navigation.
  utils::Callback<void(UINavigation*, UIViewController*)> onChildTitleChanged;

 private:
  void startNextTransition();
  void performTransition(std::shared_ptr<UIViewController> outgoing, std::shared_ptr<UIViewController> incoming,
                         uint32_t animation, const std::shared_ptr<AnyData>& data);
  bool isInNavigationStack(const UIViewController* controller) const;
  void popTop();

  std::vector<std::shared_ptr<UIViewController>> stack_;
  std::shared_ptr<UIView> containerView_;
  std::list<UINavigationTransition> transitionQueue_;
  bool active_ = false;
};
