#pragma once

#include <cstdint>
#include <memory>

class UIView;

// One element of a view's subview list. sort_index is the z-order among the siblings (0 at the
// back); -1 marks a removed view whose entry the next layout pass deletes.
struct UISubviewEntry {
  int32_t sort_index = 0;
  std::shared_ptr<UIView> view;
};
