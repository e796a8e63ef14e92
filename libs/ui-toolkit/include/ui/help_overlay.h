#pragma once

#include <memory>
#include <string>

#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/ui_rect.h"

class UIHelpLayoutPane;
class UIView;

// The help the user asks for with F1: a modal controller whose pane covers the window and
// explains the screen under it. One per window, made and kept by the view manager, in a
// std::shared_ptr. Main thread only.
class UIHelpOverlay : public UIViewController {
 public:
  UIHelpOverlay() = default;
  ~UIHelpOverlay() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // frame in window coordinates; openFirst opens the root view's own item at once. Hides the
  // overlay when it is shown.
  void show(const std::shared_ptr<UIView>& root, const UIRect& frame, bool openFirst);
  void hide();
  bool isShown() const { return shown_; }
  // The imprint text, or null for none.
  void setHelpText(const char16_t* text);
  const std::shared_ptr<UIHelpLayoutPane>& getPane() const { return pane_; }

 private:
  bool shown_ = false;
  bool openFirst_ = false;
  std::shared_ptr<UIHelpLayoutPane> pane_;
  std::weak_ptr<UIView> root_;
  std::u16string imprintText_;
};
