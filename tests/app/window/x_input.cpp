#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace apptest {

namespace {

// One connection for a call; every event is flushed and handled before it closes.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~Connection() {
    if (!display_) return;
    XSync(display_, False);
    XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* display() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

bool xClick(unsigned long window, int x, int y) {
  Connection connection;
  Display* display = connection.display();
  if (!display) return false;
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child)) return false;
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, 30);
  XTestFakeButtonEvent(display, 1, False, 60);
  return true;
}

bool xType(const std::string& text) {
  Connection connection;
  Display* display = connection.display();
  if (!display) return false;
  for (char c : text) {
    const char name[2] = {c, 0};
    const KeySym sym = c == '.' ? XStringToKeysym("period") : XStringToKeysym(name);
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (!code) return false;
    XTestFakeKeyEvent(display, code, True, 20);
    XTestFakeKeyEvent(display, code, False, 20);
  }
  return true;
}

}  // namespace apptest
