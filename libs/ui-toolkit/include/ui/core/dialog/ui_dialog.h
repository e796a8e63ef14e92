#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/ui_size.h"

class AnyData;
class UIButton;
class UIDialogEventHandler;
class UILabel;
class UIPopoverController;
class UIToggleButton;
class UIView;
struct UIDialogStyle;

// Dialog buttons, as bits of the button mask and as the argument of getButton and
// onButtonPressed. DDB_Default (both bits) names no single button.
enum : uint32_t { DDB_OK = 1, DDB_Cancel = 2, DDB_Default = 3 };

// The key under which a dialog's owner stores the choice of its option toggle; a dialog made
// with one shows the toggle.
struct UIDialogOptionKey {
  uint8_t bytes[16];
};

// The base of every modal dialog: a navigation controller of a fixed size shown in a popover, with
// a title bar coloured by the dialog kind (its icon, or a back button while two pages are pending),
// a white content area that subclasses fill, an optional header view, and a button row with OK,
// Cancel, an optional option toggle and accessory views. Main thread only; must be held by a
// shared pointer to be shown.
class UIDialog : public UINavigationController {
 public:
  // (dialog, data of the press).
  using ButtonCallback = utils::Callback<void(UIDialog*, AnyData*)>;
  // (dialog, the pressed button).
  using OptionCallback = utils::Callback<void(UIDialog*, uint32_t button)>;
  using Completion = utils::Callback<void()>;

  // The icon of kinds 0 to 5 (and of any other number).
  static EIcon iconForKind(uint32_t kind);
  static const UIDialogStyle& getStyle();

  // option may be null (no option toggle); popoverLayout goes to the popover's layout mode.
  UIDialog(const UISize& size, uint32_t buttonMask, uint32_t kind, const UIDialogOptionKey* option,
           uint32_t popoverLayout);
  ~UIDialog() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;
  void viewDidResize(const UISize* size, const UISize* oldSize) override;
  void titleChanged(const char16_t* title) override;
  void updateNavigationBar(UIViewController* top) override;

  // Adds the subclass's views to the content view.
  virtual void buildContent(std::shared_ptr<UIView>& contentView) {}
  // An optional header view above the content, as high as it comes.
  virtual void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) { out->reset(); }
  // Enables or disables the buttons before the dialog is shown.
  virtual void updateButtonStates() {}
  virtual uint32_t getAccessoryViewCount() { return 0; }
  // Views placed at the left of the button row.
  virtual void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) { out->reset(); }
  // OK for DDB_OK, Cancel for DDB_Cancel, empty for others; DDB_Default is a fatal assertion.
  virtual std::shared_ptr<UIButton> getButton(uint32_t button);
  // False for a button outside the mask unless forced. OK with a confirm callback leaves the
  // dialog open; OK without one and Cancel close it.
  virtual bool onButtonPressed(uint32_t button, AnyData* data, bool force);

  // Presents the dialog modally in a popover of its size. Throws std::bad_weak_ptr when the
  // dialog is not held by a shared pointer.
  void show(AnyData* data);
  // Closes the popover; completion, when set, runs once it has closed. Nothing happens, and the
  // completion does not run, when the popover is gone.
  void dismiss(const Completion& completion);
  // Tells the option callback about the button while the toggle is on.
  void reportButtonToOption(uint32_t button);
  // OK is refitted to its title with its right edge kept.
  void setButtonTitle(uint32_t button, const char16_t* title);
  void setOKButtonEnabled(bool enabled);
  void setIcon(EIcon icon);
  // Gives the header the height; the content below keeps its bottom edge.
  void setContentHeight(float height);
  // Fits a text box header to its text again.
  void relayoutContent();
  // A text box header becomes as high as its text, 50 to 100.
  void fitTextBoxHeight(float width);

  void setCancelCallback(const ButtonCallback& callback) { cancelCallback_ = callback; }
  void setConfirmCallback(const ButtonCallback& callback) { confirmCallback_ = callback; }
  void setOptionCallback(const OptionCallback& callback) { optionCallback_ = callback; }

  const UISize& getSize() const { return size_; }
  uint32_t getKind() const { return kind_; }
  uint32_t getButtonMask() const { return buttonMask_; }
  std::shared_ptr<UIPopoverController> getPopover() const { return popover_.lock(); }
  const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
  const std::shared_ptr<UIButton>& getBackButton() const { return backButton_; }
  const std::shared_ptr<UILabel>& getIconLabel() const { return iconLabel_; }
  const std::shared_ptr<UIToggleButton>& getOptionToggle() const { return optionToggle_; }
  const std::shared_ptr<UILabel>& getOptionLabel() const { return optionLabel_; }
  const std::shared_ptr<UIView>& getHeaderFrame() const { return headerFrame_; }
  const std::shared_ptr<UIView>& getHeaderView() const { return headerView_; }
  const std::shared_ptr<UILabel>& getWatermarkLabel() const { return watermarkLabel_; }

 protected:
  // 1 makes the popover come in from above.
  void setPopoverEntrance(uint32_t entrance) { popoverEntrance_ = entrance; }

 private:
  void layoutButtons(const std::shared_ptr<UIView>& row);
  void addHeader(const std::shared_ptr<UIView>& root);

  ButtonCallback cancelCallback_;
  ButtonCallback confirmCallback_;
  OptionCallback optionCallback_;
  UISize size_;
  uint32_t popoverEntrance_ = 0;
  std::weak_ptr<UIPopoverController> popover_;
  // Dismissed since the last show: the buttons act no more during the fade-out.
  bool dismissed_ = false;
  uint32_t buttonMask_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIButton> backButton_;
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UIButton> okButton_;
  std::shared_ptr<UIButton> cancelButton_;
  std::shared_ptr<UIDialogEventHandler> eventHandler_;
  uint32_t kind_;
  bool hasOption_ = false;
  std::shared_ptr<UIToggleButton> optionToggle_;
  std::shared_ptr<UILabel> optionLabel_;
  std::shared_ptr<UIView> headerFrame_;
  std::shared_ptr<UIView> headerView_;
  std::shared_ptr<UILabel> watermarkLabel_;
  uint32_t popoverLayout_;
};
