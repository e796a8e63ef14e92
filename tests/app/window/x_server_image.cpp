/*
 * Asks the X server what it holds for a window or the clipboard, so that tests can compare it with
 * what a program meant to show. Most functions open a short-lived connection of their own, which
 * also lets them look at windows of other processes; xServerImage instead goes through SDL's
 * connection to see the drawing sent on it. Both image functions share one pixel reader. Failure
 * is told by an empty, zero or false result.
 */
#include "x_server_image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>

namespace apptest {

namespace {

// Windows of other processes on the display may go away between the calls: their errors are
// ignored (the calls answer failure) instead of ending the test through Xlib's default handler.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// Xlib has one error handler for the whole process, so errors on other connections are ignored too
// while this lives. Declared after the display is opened, it outlasts the XCloseDisplay at the end
// of the function, and errors that arrive during the close are still swallowed.
class IgnoredXErrors {
 public:
  IgnoredXErrors() : previous_(XSetErrorHandler(&ignoreError)) {}
  ~IgnoredXErrors() { XSetErrorHandler(previous_); }

 private:
  XErrorHandler previous_;
};

// Gives the pixels row by row from the top, pixel (x, y) at y * width + x: in a 2 x 2 image (1, 1)
// is item 3. On failure the result is empty and *width and *height keep their old values.
std::vector<uint32_t> imageOf(Display* display, ::Window window, int* width, int* height) {
  std::vector<uint32_t> pixels;
  XWindowAttributes attributes;
  // XGetImage refuses an area that reaches outside the window, so the size is asked for first.
  if (!XGetWindowAttributes(display, window, &attributes)) return pixels;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  *width = attributes.width;
  *height = attributes.height;
  pixels.resize(static_cast<size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      // The mask drops whatever lies above the low 24 bits, so that a comparison sees the colour
      // alone.
      pixels[static_cast<size_t>(y) * *width + x] = static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace

// Looks only at direct children of the root, so a window that a manager has put inside a frame is
// not found. XQueryTree lists the lowest in the stacking order first, and of several windows with
// the name the lowest viewable one is taken. Gives 0 when there is none.
unsigned long findTopLevelWindow(const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const IgnoredXErrors ignored;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      // SDL names its windows in UTF-8, which XFetchName does not hand out.
      XTextProperty title{};
      XWindowAttributes attributes;
      if (XGetWMName(display, children[i], &title) && title.value) {
        const std::string text(reinterpret_cast<const char*>(title.value), title.nitems);
        // The whole name must match, and a window that is created but not yet viewable is passed
        // over, so a caller can ask again until it appears.
        if (text == name && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(title.value);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

std::vector<uint32_t> xWindowImage(unsigned long window, int* width, int* height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const IgnoredXErrors ignored;
  std::vector<uint32_t> pixels = imageOf(display, window, width, height);
  XCloseDisplay(display);
  return pixels;
}

// Reads just the first two items of the icon property; the pixels after them stay on the server. A
// window without the property gives null data and so false, with *width and *height untouched.
bool xWindowIconSize(unsigned long window, unsigned long* width, unsigned long* height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const IgnoredXErrors ignored;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  // The width and height lead the property; each item is a long on the client side.
  const bool found = XGetWindowProperty(display, window, icon, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                        &remaining, &data) == Success &&
                     data && format == 32 && count == 2;
  if (found) {
    *width = reinterpret_cast<unsigned long*>(data)[0];
    *height = reinterpret_cast<unsigned long*>(data)[1];
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return found;
}

// Reads the title in three ways, since each can differ: through XFetchName, as the type of
// WM_NAME, and as the text and type of _NET_WM_NAME. What the window does not have keeps its
// initial value.
WindowNames xWindowNames(unsigned long window) {
  WindowNames names;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return names;
  const IgnoredXErrors ignored;
  char* fetched = nullptr;
  // XFetchName answers only for a title of type STRING; one stored as UTF8_STRING leaves this name
  // unset while the type below is still recorded.
  if (XFetchName(display, window, &fetched) && fetched) names.fetched = fetched;
  if (fetched) XFree(fetched);
  XTextProperty wmName{};
  if (XGetWMName(display, window, &wmName)) {
    // Atom 0 is None and has no name; asking for it would be an X error.
    char* typeName = wmName.encoding ? XGetAtomName(display, wmName.encoding) : nullptr;
    if (typeName) names.wmNameType = typeName;
    if (typeName) XFree(typeName);
    if (wmName.value) XFree(wmName.value);
  }
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  // The length counts 32-bit units, so 1024 reads up to 4096 bytes of the name and cuts a longer
  // one.
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &remaining, &data) == Success &&
      data && format == 8) {
    names.netWmName.assign(reinterpret_cast<const char*>(data), count);
    char* typeName = XGetAtomName(display, type);
    if (typeName) names.netWmNameType = typeName;
    if (typeName) XFree(typeName);
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return names;
}

std::vector<uint32_t> xServerImage(SDL_Window* window, int* width, int* height) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the structure, so it has to be set first.
  SDL_VERSION(&info.version);
  std::vector<uint32_t> pixels;
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return pixels;
  // Drawing still queued on SDL's connection is carried out before the image is read; False keeps
  // the waiting events for SDL. The connection belongs to SDL and is not closed here.
  XSync(info.info.x11.display, False);
  return imageOf(info.info.x11.display, info.info.x11.window, width, height);
}

// Asks the clipboard's owner to write its text into a property of a window made for the purpose,
// which is never mapped. An owner whose events are served by the calling thread cannot answer
// during the wait, and the result is then empty.
std::string xClipboardText() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(display, "VIRESKA_TEST_CLIPBOARD", False);
  XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, "UTF8_STRING", False),
                    property, window, CurrentTime);
  XFlush(display);
  std::string text;
  bool answered = false;
  // Up to 200 rounds of 20 ms give the owner about 4 seconds to answer.
  for (int i = 0; i < 200 && !answered; ++i) {
    while (!answered && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionNotify) continue;
      answered = true;
      // None means that nobody owns the clipboard or the owner cannot give UTF-8; it counts as an
      // answer, so the wait ends at once with an empty text.
      if (event.xselection.property == None) break;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // The limit of 1 << 16 units of 4 bytes takes in 262144 bytes; anything beyond is left out.
      if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return text;
}

}  // namespace apptest
