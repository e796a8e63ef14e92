#pragma once

struct SDL_Window;

// The X server's Xft.dpi resource for the window's display; 0 when it is not set or the window
// is not on X11. Main thread.
float xftDpi(SDL_Window* window);
