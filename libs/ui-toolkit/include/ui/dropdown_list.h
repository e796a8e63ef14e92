#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UIFlyout;
class UILabel;
class UIModalFlyout;

// A one-line control showing a title, the selected option and a button; activated, it opens a
// flyout of all options anchored so that the selected option opens where the list shows it. The
// selected option's view moves into the list while the flyout is closed and back when it opens.
// Main thread only; made with std::make_shared.
class UIDropDownList : public UIView {
 public:
  using ItemCallback = utils::Callback<void(UIDropDownList*, const std::shared_ptr<UIView>&)>;

  UIDropDownList(const UIPoint& origin, const UISize& size);
  ~UIDropDownList() override;

  void onDraw(UIDrawContext*) override {}
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override;
  void getContentBounds(UIRect* out) const override;

  void insertItem(std::shared_ptr<UIView> item, uint32_t index);
  uint32_t addSection();
  void removeSection(uint32_t number);
  // Empty (and nothing removed) past the end.
  std::shared_ptr<UIView> removeItem(uint32_t index);
  // item must be an option.
  void removeItemView(const std::shared_ptr<UIView>& item);
  void removeAllItems();
  uint32_t getItemCount() const;
  UIView* getItem(uint32_t index) const;
  int32_t indexOfItem(const UIView* item) const;
  int32_t getSelectedIndex() const;
  std::shared_ptr<UIView> getSelectedItem() const;
  void setSelectedItem(std::shared_ptr<UIView> item, bool dismiss);
  // Past the end the selection is cleared and the result is empty.
  std::shared_ptr<UIView> selectItemAt(uint32_t index);
  void selectItemByTag(uint64_t tag);
  // For options with controls of their own: closes the open flyout as a dismissal.
  void chooseFromItemView();
  void openFlyout();
  bool isFlyoutOpen() const;
  // width 0 sizes the title to its text.
  void setTitle(const std::u16string& text, float width);
  const std::shared_ptr<UIButton>& getButton() const { return button_; }
  void setWheelSelectionEnabled(bool enabled) { wheelSelectionEnabled_ = enabled; }
  void setCentreFlyoutOnOption(bool centre) { centreFlyoutOnOption_ = centre; }
  // Relays the flyout at once, keeping its bottom edge.
  void updateFlyoutLayout();
  const std::shared_ptr<UIFlyout>& getFlyout() const { return flyout_; }
  const std::shared_ptr<UIModalFlyout>& getModalFlyout() const { return modalFlyout_; }
  const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
  const std::shared_ptr<UILabel>& getPlaceholder() const { return placeholder_; }
  // The option view shown in the list, or the placeholder.
  const std::shared_ptr<UIView>& getShownView() const { return currentView_; }

  // The user chose an option in the flyout, or stepped to one with the wheel.
  ItemCallback selectionChangedCallback_;
  // An option view the list showed went back into the flyout; the owner may restyle it.
  ItemCallback optionReturnedCallback_;
  // The option the list will show is settled.
  ItemCallback itemSettledCallback_;
  // The flyout's close animation has finished.
  utils::Callback<void(UIDropDownList*)> flyoutClosedCallback_;

 private:
  void showOption(std::shared_ptr<UIView> view);
  void restoreCurrentView();
  float titleWidth() const;

  std::shared_ptr<UIFlyout> flyout_;
  std::shared_ptr<UIModalFlyout> modalFlyout_;
  std::shared_ptr<UIView> currentView_;
  std::weak_ptr<UIView> currentViewParent_;  // the flyout's container; empty for the placeholder
  UISize currentViewSize_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> placeholder_;
  std::shared_ptr<UIButton> button_;
  float spacing_ = 5.0f;
  float titleWidth_ = 0.0f;
  UIColor textColor_;
  bool centreFlyoutOnOption_ = false;
  bool wheelSelectionEnabled_ = false;
  bool needsOptionLayout_ = false;
};
