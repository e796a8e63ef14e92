/*
 * Turns clicks, typing, drags, key presses and wheel notches into XTEST requests, which the X
 * server plays as if its own devices had sent them. Each function opens a connection of its own,
 * gives up with false when there is none, and where it takes a window's point, translates that to
 * root coordinates before moving the pointer. The delays passed along are waited out by the
 * server, so a call returns only after its last event has been played.
 */
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace apptest {

namespace {

// One connection for a call; every event is flushed and handled before it closes.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    // A display without XTEST is closed at once and kept as null, so callers have one check for
    // both failures.
    if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~Connection() {
    if (!display_) return;
    // Requests are handled in order, delays included, so this round trip ends after the last fake
    // event.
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
  // Screen -1 means the one the pointer is on; CurrentTime is 0 and stands here as the delay, so
  // the move happens at once.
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
    // The keysym of a letter or digit is named by the character itself; the full stop has a name
    // in words.
    const char name[2] = {c, 0};
    const KeySym sym = c == '.' ? XStringToKeysym("period") : XStringToKeysym(name);
    const KeyCode code = XKeysymToKeycode(display, sym);
    // A character no key carries ends the typing here; those before it have already been sent.
    if (!code) return false;
    // XTEST presses keys, not characters: 'A' and 'a' share a keycode, so a capital needs Shift
    // held around it.
    const KeyCode shift = c >= 'A' && c <= 'Z' ? XKeysymToKeycode(display, XK_Shift_L) : 0;
    if (shift) XTestFakeKeyEvent(display, shift, True, 20);
    XTestFakeKeyEvent(display, code, True, 20);
    XTestFakeKeyEvent(display, code, False, 20);
    if (shift) XTestFakeKeyEvent(display, shift, False, 20);
  }
  return true;
}

bool xDrag(unsigned long window, int x0, int y0, int x1, int y1) {
  Connection connection;
  Display* display = connection.display();
  if (!display) return false;
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x0, y0, &rootX, &rootY, &child)) return false;
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, 30);
  // A hold before the first move, then steps a program's frames can follow.
  constexpr int kSteps = 20;
  // Multiplying before dividing makes the last step land exactly on the end: for a distance of 50,
  // step 1 moves 2 pixels and step 20 moves 50. The moves take 300 + 19 * 40 = 1060 ms.
  for (int i = 1; i <= kSteps; ++i) {
    XTestFakeMotionEvent(display, -1, rootX + (x1 - x0) * i / kSteps, rootY + (y1 - y0) * i / kSteps,
                         i == 1 ? 300 : 40);
  }
  XTestFakeButtonEvent(display, 1, False, 300);
  return true;
}

bool xKey(const char* keysymName) {
  Connection connection;
  Display* display = connection.display();
  if (!display) return false;
  // No modifier is held, so a keysym on a key's shifted level gives the unshifted one.
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
  if (!code) return false;
  XTestFakeKeyEvent(display, code, True, 20);
  XTestFakeKeyEvent(display, code, False, 20);
  return true;
}

bool xScroll(unsigned long window, int x, int y, int notches) {
  Connection connection;
  Display* display = connection.display();
  if (!display) return false;
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child)) return false;
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  // X reports the wheel as buttons, 4 for up and 5 for down, one press and release per notch: -3
  // clicks button 4 three times, and 0 only moves the pointer.
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(display, button, True, 20);
    XTestFakeButtonEvent(display, button, False, 20);
  }
  return true;
}

}  // namespace apptest
