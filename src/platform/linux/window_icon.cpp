/*
 * Decodes a PNG from the program's data folder into 32-bit RGBA pixels and hands them to SDL as
 * the window's icon. A failure before the SDL_SetWindowIcon call leaves the window untouched.
 */
#include "platform/linux/window_icon.h"

#include <SDL.h>
#include <lodepng.h>

#include <cstdlib>

#include "app/platform/app_services.h"
#include "app/platform/window.h"
#include "app/platform/windows_app.h"
#include "foundation/io/io_manager.h"

namespace {

// The largest of the drawn sizes: the window manager scales it down for its own uses.
constexpr char ICON_NAME[] = "images/vireska-icon@200.png";

}  // namespace

bool setWindowIcon(app::WindowsApp& application) {
  Window* window = application.window();
  io::IOManager* io = application.getServices()->ioManager;
  char path[1024];
  if (!window || !window->sdlWindow() || !io || !io->buildPath(io::FID_ProgramData, ICON_NAME, path, sizeof(path)))
    return false;
  unsigned char* rgba = nullptr;
  unsigned width = 0;
  unsigned height = 0;
  if (lodepng_decode32_file(&rgba, &width, &height, path) != 0) {
    std::free(rgba);
    return false;
  }
  // The surface borrows the pixels instead of copying them, so the buffer must outlive it: the
  // surface goes first, then rgba. The pitch is in bytes, 800 for a picture 200 pixels wide.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba, static_cast<int>(width), static_cast<int>(height),
                                                            32, static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    SDL_SetWindowIcon(window->sdlWindow(), surface);
    SDL_FreeSurface(surface);
  }
  std::free(rgba);
  return surface != nullptr;
}
