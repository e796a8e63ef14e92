// The built program as a user starts it: under X, in the test's network namespace.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_window_fixture.h"
#include "ui/core/style/ui_style.h"
#include "x_server_image.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

uint32_t paletteRgb(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

TEST(ProgramTest, OpensItsWindowAndEndsWithExitCodeZeroOnSigterm) {
  if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
  const fs::path root = fs::temp_directory_path() / ("vireska-program-" + std::to_string(::getpid()));
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("GTEST_", 0)) {
      env.push_back(entry);
    }
  }
  env.push_back("XDG_DATA_HOME=" + (root / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
  env.push_back("SDL_RENDER_DRIVER=software");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VIRESKA_BINARY_DIR "/bin/vireska";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // A failed expectation below still ends the program.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // The window appears and shows its first frame: the root view's colour inside the border.
  unsigned long window = 0;
  std::vector<uint32_t> image;
  int width = 0;
  int height = 0;
  for (int i = 0; i < 600; ++i) {
    if (!window) window = apptest::findTopLevelWindow("Vireska");
    if (window) {
      image = apptest::xWindowImage(window, &width, &height);
      if (!image.empty() && image[static_cast<size_t>(height / 2) * width + width / 2] == paletteRgb(3)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(window, 0u) << "no window titled Vireska";
  ASSERT_EQ(width, 1024);
  ASSERT_EQ(height, 600);
  EXPECT_EQ(image[static_cast<size_t>(height / 2) * width + width / 2], paletteRgb(3));
  EXPECT_NE(image[static_cast<size_t>(height / 2) * width], paletteRgb(3)) << "the border";
  unsigned long iconWidth = 0;
  unsigned long iconHeight = 0;
  EXPECT_TRUE(apptest::xWindowIconSize(window, &iconWidth, &iconHeight)) << "the window has the program's icon";
  EXPECT_EQ(iconWidth, 128u);
  EXPECT_EQ(iconHeight, 128u);
  std::vector<uint8_t> rgba;
  for (uint32_t p : image) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
  lodepng_encode32_file((fs::path(VIRESKA_BINARY_DIR) / "tests/app/program_first_frame.png").c_str(), rgba.data(),
                        static_cast<unsigned>(width), static_cast<unsigned>(height));

  // SIGTERM arrives as SDL's quit, which the accepted close ends the loop with.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fs::remove_all(root);
}

}  // namespace
