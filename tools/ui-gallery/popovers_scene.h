#pragma once

#include <memory>

class UIView;

// The popovers scene at 1024 x 600: popovers in the four quadrants with their arrows, an open
// flyout, a drop-down list, a form narrowed to 400 with its labels above and a collapsible column,
// and a column of notifications. F1 shows the help markers over it. Built on its first layout,
// once the view manager has it as its root.
std::shared_ptr<UIView> makePopoversScene();
