#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/view/ui_view.h"

class UILabel;
class UITextField;

// Hears a search bar's text: every change while typing, and the end of an entry (Enter or
// Escape) with committed set.
class IUISearchBarDelegate {
 public:
  virtual ~IUISearchBarDelegate() = default;
  virtual void textChanged(const std::u16string& text, bool committed) = 0;
};

// A magnifier glyph and a text field with a clear button. Keys nobody else handled are typed
// into the field. Main thread only; made with std::make_shared.
class UISearchBar : public UIView {
 public:
  // Stray keys are not taken this long after a password field lost the focus.
  static constexpr uint64_t kPasswordQuietMs = 1000;

  UISearchBar(UIPoint origin, UISize size);
  ~UISearchBar() override;

  void onDraw(UIDrawContext* ctx) override {}
  bool onEvent(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override;

  // Not owned.
  void setDelegate(IUISearchBarDelegate* delegate) { delegate_ = delegate; }
  void clear();
  void notifyDelegate();
  const std::shared_ptr<UITextField>& getTextField() const { return textField_; }
  const std::shared_ptr<UILabel>& getGlyph() const { return glyph_; }

 private:
  bool takesStrayKeys() const;

  std::shared_ptr<UITextField> textField_;
  std::shared_ptr<UILabel> glyph_;
  IUISearchBarDelegate* delegate_ = nullptr;
  std::u16string lastText_;
};
