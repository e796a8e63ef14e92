#pragma once

#include "app/platform/window_root_view.h"

namespace app {

// The height of the application's header bars: the window's caption band.
constexpr float headerBarHeight() { return WindowRootView::HEADER_BAR_HEIGHT; }

}  // namespace app
