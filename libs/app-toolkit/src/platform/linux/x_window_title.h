#pragma once

struct SDL_Window;

// Names the window as a bare SDL window in the C locale does, whatever the process's locale:
// WM_NAME as STRING (UTF8_STRING when the title is not Latin-1) and _NET_WM_NAME as
// UTF8_STRING, so that clients reading either through Xlib's text conversion find it. Nothing
// when the window is not on X11. Main thread.
void setXWindowTitle(SDL_Window* window, const char* utf8Title);
