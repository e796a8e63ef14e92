#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/ui_rect.h"
#include "ui/split_view.h"

// Up to four child controllers shown as panes of a split view: adds their views with pane
// constraints, hides and shows them, darkens one with a fading cover, keeps the children's
// appearance in step with its own and with their visibility, and reports visibility changes.
// Main thread only; held by shared pointers.
class UISplitViewController : public UIViewController {
 public:
  static constexpr size_t kMaxChildren = 4;
  using ChangeCallback = utils::Callback<void(UISplitViewController*, const UIViewController* child)>;

  ChangeCallback onWillChange;
  ChangeCallback onDidChange;

  UISplitViewController();
  ~UISplitViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // A fifth child is a fatal assertion. Returns the child's index.
  int32_t addChildViewController(std::shared_ptr<UIViewController> child, const UISplitView::PaneConstraint& constraint);
  // A fixed pane of the size when it is above 0, else a flexible one.
  int32_t addChildWithSize(std::shared_ptr<UIViewController> child, float size);
  void setChildHidden(int32_t index, bool hidden);
  // Ignored for a child that is not in the list.
  void setChildHidden(UIViewController* child, bool hidden);
  bool isChildHidden(int32_t index) const;
  // True for a child that is not in the list.
  bool isChildHidden(const UIViewController* child) const;
  void setContentInsets(const UIRect& insets);
  void setCoverView(int32_t index, bool covered);

  const std::shared_ptr<UISplitView>& getSplitView() const { return rootView_; }
  const std::shared_ptr<UIView>& getCoverView() const { return coverView_; }
  size_t getChildCount() const { return subViewCtrl_.size(); }

 private:
  struct Child {
    std::shared_ptr<UIViewController> controller;
    UISplitView::PaneConstraint constraint;
  };

  int32_t indexOf(const UIViewController* child) const;
  UIViewController* childOfView(const UIView* view) const;
  void paneWillChange(UIView* pane, bool hidden);
  void paneDidChange(UIView* pane, bool hidden);
  // Moves a child towards the state of its pane without running through a whole cycle.
  static void moveChild(UIViewController* child, uint32_t target);

  std::vector<Child> subViewCtrl_;  // at most kMaxChildren, in adding order
  UIRect contentInsets_{0.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<UIView> coverView_;
  std::shared_ptr<UIView> containerView_;
  std::shared_ptr<UISplitView> rootView_;
  bool notify_ = false;
};
