#pragma once

#include <sys/types.h>

#include <string>

namespace fakes {

// A virtual X server of a test's own on a free display that the server picks itself
// (-displayfd), so that test processes running side by side never meet on one display.
class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay() { stop(); }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  static bool installed();
  // Starts the server with one screen of the given size and sets DISPLAY to it; false when it
  // does not come up within five seconds.
  bool start(int width, int height);
  void stop();
  // ":N" once started.
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = 0;
  std::string name_;
};

}  // namespace fakes
