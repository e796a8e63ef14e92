/*
 * Keeps at most one of its toggle buttons checked by taking over their onChange callbacks and
 * unchecking the others when one reports a change. Buttons are held weakly, so destroyed ones are
 * skipped but keep their index.
 */
#include "ui/toggle_button_group.h"

#include "ui/toggle_button.h"

UIToggleButtonGroup::~UIToggleButtonGroup() { removeAll(); }

void UIToggleButtonGroup::addButton(const std::shared_ptr<UIToggleButton>& button) {
  buttons_.push_back(button);
  // Replaces any callback already set. It captures a plain pointer, which is why the destructor
  // clears it through removeAll.
  button->onChange = [this](UIToggleButton* b, const UIInputEvent*) { onButtonChanged(b, true); };
  button->setRadioBehavior(1);
}

void UIToggleButtonGroup::select(uint32_t index, bool notify) {
  if (index >= buttons_.size()) return;
  std::shared_ptr<UIToggleButton> button = buttons_[index].lock();
  if (!button) return;
  // Silent, because the button's callback would notify the group regardless of the notify
  // argument.
  button->setChecked(true, false);
  onButtonChanged(button.get(), notify);
}

std::shared_ptr<UIToggleButton> UIToggleButtonGroup::getSelected() const {
  for (const auto& weak : buttons_) {
    std::shared_ptr<UIToggleButton> button = weak.lock();
    if (button && button->isChecked()) return button;
  }
  return nullptr;
}

void UIToggleButtonGroup::removeAll() {
  for (const auto& weak : buttons_) {
    if (std::shared_ptr<UIToggleButton> button = weak.lock()) button->onChange = {};
  }
  buttons_.clear();
}

void UIToggleButtonGroup::onButtonChanged(UIToggleButton* button, bool notify) {
  for (const auto& weak : buttons_) {
    std::shared_ptr<UIToggleButton> other = weak.lock();
    if (other && other.get() != button && other->isChecked()) other->setChecked(false, false);
  }
  if (notify && onChange) onChange(button);
}
