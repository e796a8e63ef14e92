/*
 * Reads a window's pixels back from the X server, so a test sees what was really shown there.
 */
#include "x_server_image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace apptest {

std::vector<uint32_t> xServerImage(SDL_Window* window, int* width, int* height) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the structure, so it must be set first.
  SDL_VERSION(&info.version);
  std::vector<uint32_t> pixels;
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return pixels;
  Display* display = info.info.x11.display;
  XSync(display, False);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, info.info.x11.window, &attributes);
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  // Width and height are written only on success.
  if (!image) return pixels;
  *width = attributes.width;
  *height = attributes.height;
  pixels.resize(static_cast<size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      // The mask keeps the low 24 bits and drops whatever fills the rest of the pixel.
      pixels[static_cast<size_t>(y) * *width + x] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace apptest
