#pragma once

#include <memory>

#include "ui/core/rendering/ui_native_handles.h"

class UITextContext;

// A text layout made by a text context; the last reference gives it back. Main thread only.
class UITextLayout : public std::enable_shared_from_this<UITextLayout> {
 public:
  static std::shared_ptr<UITextLayout> create(UITextContext* owner, UINativeTextLayout* layout);

  UITextLayout() = default;
  ~UITextLayout();
  UITextLayout(const UITextLayout&) = delete;
  UITextLayout& operator=(const UITextLayout&) = delete;

  UINativeTextLayout* getLayout() const { return layout_; }

 private:
  UINativeTextLayout* layout_ = nullptr;
  UITextContext* owner_ = nullptr;
};
