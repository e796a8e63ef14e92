#pragma once

#include <memory>

class UIView;

// The grid layouts scene at 1024 x 600: the workspace's layout bar in editing mode over a video
// wall of five panes, its list opened beside it with the saved layouts, the wall's unsaved
// layout marked "*" and the selected one, and the same bar outside editing with its Edit row.
std::shared_ptr<UIView> makeGridLayoutsScene();
