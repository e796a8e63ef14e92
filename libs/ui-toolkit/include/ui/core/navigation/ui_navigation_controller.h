#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/navigation/ui_navigation.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

class IUINavigationControllerDelegate;
class UIButton;
class UILabel;
class UINavigationBar;
class UINavigationItem;

// Shows a stack of child controllers one at a time under a navigation bar. The stack and its
// transitions live in the embedded UINavigation, which starts working once this controller's view
// will appear; the controller adds the bar, the content view, the go-back rule, a delegate and
// the forwarding of its own appearance to the top child. Main thread only; held by shared pointers.
class UINavigationController : public UIViewController {
 public:
  // (controller, handled): setting handled keeps goBack from popping.
  using BackCallback = utils::Callback<void(UINavigationController*, bool* handled)>;

  explicit UINavigationController(uint32_t barStyle);
  ~UINavigationController() override;

  void unloadView() override;
  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;
  void titleChanged(const char16_t* title) override;
  // The back callback first; unless it handled the request, a pop from the left when at least
  // two controllers are pending.
  virtual void goBack();
  // Shows top's title and item in the bar (null: none), and the back button while at least two
  // controllers are pending and the item does not hide it.
  virtual void updateNavigationBar(UIViewController* top);

  void pushViewController(std::shared_ptr<UIViewController> controller, uint32_t animation,
                          std::shared_ptr<AnyData> data);
  void replaceTopViewController(std::shared_ptr<UIViewController> controller, uint32_t animation,
                                std::shared_ptr<AnyData> data);
  bool popViewController(uint32_t animation, std::shared_ptr<AnyData> data);
  bool popToRootViewController(uint32_t animation);
  bool popAllViewControllers(uint32_t animation);

  void setNavigationItem(std::shared_ptr<UINavigationItem> item);
  // Exactly clear gives the back button its own blue look; any other colour paints it too.
  void applyBarColor(const UIColor& color);
  void setBarColor(const UIColor& color);
  void setBarPosition(const UIPoint& position);
  void setBarHeight(float height);
  // The content view's distances from the root view's edges, as {left, top, right, bottom}.
  void setContentInsets(const UIRect& insets);
  void setBackButtonEnabled(bool enabled);
  void setBackCallback(const BackCallback& callback) { backCallback_ = callback; }
  // Not owned; may be null.
  void setDelegate(IUINavigationControllerDelegate* delegate) { delegate_ = delegate; }

  const std::shared_ptr<UIView>& getContentView() const { return contentView_; }
  const UIRect& getContentInsets() const { return contentInsets_; }
  const std::shared_ptr<UINavigationBar>& getNavigationBar() const { return bar_; }
  std::shared_ptr<UIButton> getBarBackButton() const;
  std::shared_ptr<UILabel> getBarTitleLabel() const;
  UIViewController* getVisibleViewController() const { return visibleController_; }
  std::shared_ptr<UIViewController> getTopViewController() const { return navigation_.getTopViewController(); }
  unsigned getPendingCount() const { return navigation_.getPendingCount(); }
  const UIColor& getBarColor() const { return barColor_; }
  float getBarHeight() const { return barHeight_; }

 private:
  BackCallback backCallback_;
  UINavigation navigation_;
  std::shared_ptr<UINavigationBar> bar_;
  uint32_t barStyle_;
  bool hidesBackButton_ = false;
  UIViewController* visibleController_ = nullptr;  // not owned
  std::shared_ptr<UIView> rootView_;
  std::shared_ptr<UIView> contentView_;
  UIRect contentInsets_{5.0f, 80.0f, 5.0f, 50.0f};
  UIPoint barPosition_;
  UIColor barColor_;
  float barHeight_ = 60.0f;
  std::shared_ptr<UINavigationItem> navigationItem_;
  IUINavigationControllerDelegate* delegate_ = nullptr;  // not owned
  float savedTitleX_ = 0.0f;
};
