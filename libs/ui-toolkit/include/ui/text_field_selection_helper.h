#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_rect.h"
#include "ui/core/view/i_first_responder_popup_view.h"

class UIButton;
class UITextField;
class UITextLayout;

// The popup over a touched text field: a bar of Select all, Paste, Copy and Cut, or, while a
// caret or selection end is dragged, a loupe of the text split at the caret. One shared
// instance, bound to one field at a time. Main thread only.
class UITextFieldSelectionHelper : public IFirstResponderPopupView {
 public:
  static constexpr UIRect kLoupeBox{0.0f, 0.0f, 140.0f, 40.0f};
  static constexpr UIRect kCaretBar{69.0f, 5.0f, 71.0f, 35.0f};

  static std::shared_ptr<UITextFieldSelectionHelper> instance();
  // Drops the shared instance's cached drawing resources.
  static void releaseSharedResources();
  // Ends the shared instance (the toolkit's shut-down, before the text context goes).
  static void releaseInstance();

  UITextFieldSelectionHelper();
  ~UITextFieldSelectionHelper() override;

  void onDraw(UIDrawContext* ctx) override;
  bool onEvent(const UIInputEvent* form) override;
  void releaseResources() override;
  UIPoint getPopupAnchor() override { return anchor_; }

  void bind(const std::shared_ptr<UITextField>& field) { field_ = field; }
  bool isBoundTo(const UITextField* field) const { return field_.lock().get() == field; }
  // Takes the field's selection and chooses the face; false when the field is gone or empty.
  bool update(bool dragging);
  void updatePlacement();

  UIView* getButtonBar() const { return buttonBar_.get(); }
  UIButton* getSelectAllButton() const { return selectAll_.get(); }
  UIButton* getPasteButton() const { return paste_.get(); }
  UIButton* getCopyButton() const { return copy_.get(); }
  UIButton* getCutButton() const { return cut_.get(); }
  const UIRect& getHighlight() const { return highlight_; }
  float getBeforeOffset() const { return beforeOffset_; }

 private:
  std::shared_ptr<UIButton> makeButton(uint32_t textId);
  // The bound field, made first responder again with the snapshot selection restored.
  std::shared_ptr<UITextField> refocus(bool restoreSelection);
  void buildLoupe(UIDrawContext* ctx);
  void dropLayouts();

  std::weak_ptr<UITextField> field_;
  UIPoint anchor_;
  UIRect loupeBox_ = kLoupeBox;
  std::shared_ptr<UITextLayout> beforeLayout_;
  std::shared_ptr<UITextLayout> afterLayout_;
  bool loupeDirty_ = false;
  UIRect highlight_ = UIRect::none();
  float beforeOffset_ = 0.0f;
  std::shared_ptr<UIButton> selectAll_;
  std::shared_ptr<UIButton> cut_;
  std::shared_ptr<UIButton> paste_;
  std::shared_ptr<UIButton> copy_;
  std::shared_ptr<UIView> buttonBar_;
  uint32_t snapshotStart_ = 0;
  uint32_t snapshotEnd_ = 0;
};
