#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnyData;
class UINavigation;
class UINavigationItem;
class UIView;
struct UISize;

// The base of every screen, dialog and sub-screen: owns a lazily made root view and child
// controllers whose appearance follows its own, and steps through the four appearance states one
// at a time. Held by shared pointers. Main thread only.
class UIViewController : public std::enable_shared_from_this<UIViewController> {
 public:
  // Appearance states in their cyclic order.
  enum : uint32_t { AS_DidDisappear = 0, AS_WillAppear = 1, AS_DidAppear = 2, AS_WillDisappear = 3 };

  UIViewController() = default;
  // Runs no appearance step; the root view and the children may outlive the controller, so they
  // forget it.
  virtual ~UIViewController();
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;

  virtual void loadViewIfNeeded(std::shared_ptr<UIView>* out);
  virtual void unloadView();
  virtual void getNavigationItem(std::shared_ptr<UINavigationItem>* out) { out->reset(); }
  // Base: a UIViewControllerRootView of 800 x 600 at the origin, owned by this controller.
  virtual void loadView(std::shared_ptr<UIView>* out);
  virtual void viewDidUnload() {}
  virtual void viewWillAppear(UIViewController* other, AnyData* data) {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear(UIViewController* other) {}
  virtual void viewDidDisappear() {}
  virtual void viewDidResize(const UISize* size, const UISize* oldSize) {}
  virtual void titleChanged(const char16_t* title) {}

  // The root view, made when there is none yet.
  void getView(std::shared_ptr<UIView>* out);
  bool isViewLoaded() const { return viewLoaded_; }
  void addChildViewController(std::shared_ptr<UIViewController>& child);
  const std::vector<std::shared_ptr<UIViewController>>& getChildControllers() const { return childControllers_; }
  UIViewController* getParentController() const { return parentController_; }
  // Steps the state towards target, never skipping one; children follow every step.
  void setAppearanceState(uint32_t target, UIViewController* other, AnyData* data);
  uint32_t getCurrentState() const { return currentState_; }
  bool presentInView(std::shared_ptr<UIView>& parent, AnyData* data);
  void dismissView();
  void presentModal(std::shared_ptr<UIViewController>& controller, uint32_t mode, AnyData* data);
  void dismissModal(uint32_t mode);
  void setTitle(const std::u16string& title);
  const std::u16string& getTitle() const { return title_; }
  void setNavigation(UINavigation* navigation) { navigation_ = navigation; }
  UINavigation* getNavigation() const { return navigation_; }

 private:
  UIViewController* parentController_ = nullptr;  // not owned
  std::vector<std::shared_ptr<UIViewController>> childControllers_;
  std::shared_ptr<UIView> view_;
  bool viewLoaded_ = false;
  std::u16string title_;
  UINavigation* navigation_ = nullptr;  // not owned
  uint32_t currentState_ = AS_DidDisappear;
  uint8_t savedUserInteraction_ = 0;
};
