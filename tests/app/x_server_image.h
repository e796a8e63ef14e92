#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace apptest {

// The X server's pixels of the window as 0xRRGGBB rows, after the server has done every request
// sent before; empty when the window is not on X11.
std::vector<uint32_t> xServerImage(SDL_Window* window, int* width, int* height);

}  // namespace apptest
