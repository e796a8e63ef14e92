#pragma once

struct SDL_Window;

// Whether a window manager runs on the window's X display (one that names itself on the root
// window through _NET_SUPPORTING_WM_CHECK). Without one nobody acts on SDL's maximise and full
// screen requests, and SDL takes the full-screen size for the window's own all the same. True
// when the window is not on X11. Main thread.
bool xWindowManagerRuns(SDL_Window* window);
