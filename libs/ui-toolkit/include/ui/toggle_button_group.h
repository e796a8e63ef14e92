#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"

class UIToggleButton;

// Ties toggle buttons into an exclusive choice: checking one unchecks the others, and the group
// reports the one chosen. Not a view. Main thread only.
class UIToggleButtonGroup {
 public:
  utils::Callback<void(UIToggleButton*)> onChange;

  UIToggleButtonGroup() { buttons_.reserve(8); }
  ~UIToggleButtonGroup();
  UIToggleButtonGroup(const UIToggleButtonGroup&) = delete;
  UIToggleButtonGroup& operator=(const UIToggleButtonGroup&) = delete;

  void addButton(const std::shared_ptr<UIToggleButton>& button);
  // Ignored past the end or for a button that is gone; reports even an already checked one.
  void select(uint32_t index, bool notify);
  std::shared_ptr<UIToggleButton> getSelected() const;
  void removeAll();
  uint64_t size() const { return buttons_.size(); }

 private:
  void onButtonChanged(UIToggleButton* button, bool notify);

  std::vector<std::weak_ptr<UIToggleButton>> buttons_;
};
