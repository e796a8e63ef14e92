#pragma once

// The built program as a user starts it, for the tests of this folder.
#include "build_paths.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/core/style/ui_style.h"
#include "x_server_image.h"

extern char** environ;

namespace apptest {

inline uint32_t paletteRgb(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Whether most of the 300 pixels around the middle of the image's middle row have that colour: a
// white dialog with dark text passes, white text on the dark start screen does not.
inline bool middleMostly(const std::vector<uint32_t>& image, int width, int height, uint32_t rgb) {
  const size_t row = static_cast<size_t>(height / 2) * width;
  int matching = 0;
  for (int x = width / 2 - 150; x < width / 2 + 150; ++x) matching += (image[row + x] & 0xFFFFFF) == rgb;
  return matching > 150;
}

// The built program started for a user of its own (data and runtime folders under root) on the
// test's display; SIGKILLed when a failed expectation leaves it running.
class ProgramRun {
 public:
  // environment: "NAME=value" entries that replace or add to the test's own (HOME, PATH).
  explicit ProgramRun(const std::filesystem::path& root, const std::vector<std::string>& environment = {}) {
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    auto replaced = [&environment](const std::string& entry) {
      for (const std::string& e : environment)
        if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("GTEST_", 0) &&
          !replaced(entry)) {
        env.push_back(entry);
      }
    }
    env.insert(env.end(), environment.begin(), environment.end());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("SDL_RENDER_DRIVER=software");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = VIRESKA_BINARY_DIR "/bin/vireska";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = 0;
  }
  ~ProgramRun() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

  // The window once the middle of its middle row is mostly that colour, or once it shows anything
  // without one (or after a generous wait).
  unsigned long waitForWindow(std::optional<uint32_t> middleRgb, std::vector<uint32_t>* image, int* width,
                              int* height) {
    unsigned long window = 0;
    for (int i = 0; i < 600; ++i) {
      if (!window) window = findTopLevelWindow("Vireska");
      if (window) {
        *image = xWindowImage(window, width, height);
        if (!image->empty() &&
            (!middleRgb || (*width >= 300 && middleMostly(*image, *width, *height, *middleRgb)))) {
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window;
  }

  // The signal, then the exit code once the program ended within a generous wait; -1 otherwise.
  int terminate(int signal) {
    ::kill(pid_, signal);
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace apptest
