/*
 * Ties a native text layout to the text context that releases it on destruction, so the context
 * must outlive it.
 */
#include "ui/core/rendering/ui_text_layout.h"

#include "ui/core/rendering/ui_text_context.h"

std::shared_ptr<UITextLayout> UITextLayout::create(UITextContext* owner, UINativeTextLayout* layout) {
  auto handle = std::make_shared<UITextLayout>();
  handle->layout_ = layout;
  handle->owner_ = owner;
  return handle;
}

UITextLayout::~UITextLayout() {
  if (owner_) owner_->releaseTextLayout(layout_);
}
