#pragma once

#include <atomic>
#include <thread>

namespace apptest {

// The least of a window manager, for tests of what a window does when a manager minimises or
// activates it (Xvfb runs none): top-level windows are mapped when they ask, WM_CHANGE_STATE to
// Iconic unmaps one, _NET_ACTIVE_WINDOW maps and raises it again. It works over a connection of
// its own on a thread of its own; the redirection ends when it is destroyed.
class StandInWindowManager {
 public:
  StandInWindowManager() = default;
  ~StandInWindowManager();
  StandInWindowManager(const StandInWindowManager&) = delete;
  StandInWindowManager& operator=(const StandInWindowManager&) = delete;

  // False when the display named by DISPLAY cannot be opened or another manager runs on it.
  bool start();

 private:
  void run();

  void* display_ = nullptr;
  int wakeFds_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace apptest
