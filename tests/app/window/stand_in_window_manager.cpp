/*
 * Acts as a minimal window manager on the test's display, so that map, configure, iconify and
 * activate requests take effect there. start() claims the root window and hands the connection to
 * a thread, which answers events until the destructor wakes it through a pipe. The connection is
 * closed only after that thread has been joined.
 */
#include "stand_in_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

namespace apptest {

namespace {

// Set by the error handler while the manager claims the root window.
std::atomic<bool> g_redirectRefused{false};

// The X server lets one client at a time redirect a root window and answers a second with
// BadAccess. Xlib's default handler would end the process on that error.
int recordRefusal(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_redirectRefused = true;
  return 0;
}

// WM_STATE and _NET_WM_STATE as a manager keeps them: an iconic window is hidden.
void setWmState(Display* display, Window window, long state) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits.
  const long data[2] = {state, None};
  XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data), 2);
  const Atom netState = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  // With a count of 0 the property is replaced by an empty list, so a window that returns to
  // normal loses the hidden mark.
  XChangeProperty(display, window, netState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&hidden), state == IconicState ? 1 : 0);
}

}  // namespace

bool StandInWindowManager::start() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  g_redirectRefused = false;
  XErrorHandler previous = XSetErrorHandler(recordRefusal);
  XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask | SubstructureNotifyMask);
  // XSelectInput only queues its request; the round trip makes a refusal arrive while
  // recordRefusal is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (g_redirectRefused || ::pipe(wakeFds_) != 0) {
    XCloseDisplay(display);
    return false;
  }
  // Set only on success and before the thread starts: run() reads it, and the destructor takes
  // null as nothing to stop.
  display_ = display;
  thread_ = std::thread([this] { run(); });
  return true;
}

StandInWindowManager::~StandInWindowManager() {
  if (!display_) return;
  stop_ = true;
  const char wake = 1;
  // Ends a poll that has no timeout. The byte is never read, so the pipe stays readable and poll
  // cannot block again.
  [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
  thread_.join();
  XCloseDisplay(static_cast<Display*>(display_));
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void StandInWindowManager::run() {
  Display* display = static_cast<Display*>(display_);
  const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", False);
  const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  while (!stop_) {
    // Events may already sit in Xlib's own queue, where poll on the socket would not see them, so
    // it sleeps only when none are pending.
    if (XPending(display) == 0) {
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapRequest:
        XMapRaised(display, event.xmaprequest.window);
        setWmState(display, event.xmaprequest.window, NormalState);
        break;
      // Under redirection the server leaves the change to the manager; it is passed on as asked,
      // with value_mask telling which fields count.
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{request.x, request.y, request.width, request.height, request.border_width,
                               request.above, request.detail};
        XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
        break;
      }
      case ClientMessage: {
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == changeState && message.data.l[0] == IconicState) {
          XUnmapWindow(display, message.window);
          setWmState(display, message.window, IconicState);
        } else if (message.message_type == activeWindow) {
          XMapRaised(display, message.window);
          setWmState(display, message.window, NormalState);
        }
        break;
      }
      default:
        break;
    }
    XFlush(display);
  }
}

}  // namespace apptest
