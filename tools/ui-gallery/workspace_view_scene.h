#pragma once

#include <memory>

class UIView;

// The workspace view scene at 1024 x 600: the session's workspace view (800 x 600 at x 112) in
// its editing mode: the wall's 2 x 2 layout amid the free cells and the remove zone, the favorite
// panel greyed with "Entrance" changed since it was applied, the grid layout panel moved aside
// and "Done" shown.
std::shared_ptr<UIView> makeWorkspaceViewScene();
