#pragma once

#include <cstdint>

namespace app {

// What the workspace tells the sidebar: its mode changed (kind 0, value the mode) or the wall's
// layout editing started or ended (kind 1, value 1 or 0).
struct WorkspaceState {
  uint32_t kind;
  uint32_t value;
};

}  // namespace app
