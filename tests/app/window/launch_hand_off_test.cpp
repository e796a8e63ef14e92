// A later start's hand-off as the running program's window takes it: through the socket into the
// application's launch text handler, on the window's own loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/launch_channel.h"
#include "app_window_fixture.h"
#include "stand_in_window_manager.h"

namespace {

using apptest::AppWindowTest;
using apptest::StandInWindowManager;

TEST_F(AppWindowTest, HandedOverTextsReachTheApplicationAndTheEmptyOneOnlyRaisesTheWindow) {
  std::vector<std::string> texts;
  app_->setLaunchTextHandler([&texts](const char* text, uint32_t length) { texts.emplace_back(text, length); });
  const std::string uri = "tavikvireska://10.0.0.7/connect?mac=00-11-22-33-44-55";
  ASSERT_TRUE(app::launch::sendText(""));
  ASSERT_TRUE(app::launch::sendText(uri.c_str()));
  ASSERT_FALSE(app::launch::sendText(std::string(256, 'x').c_str())) << "a text too long is not sent";
  settle();
  EXPECT_EQ(texts, std::vector<std::string>{uri});
  EXPECT_EQ(SDL_GetWindowFlags(window_->sdlWindow()) & SDL_WINDOW_MINIMIZED, 0u);
}

TEST_F(AppWindowTest, TheEmptyHandOffBringsAMinimisedWindowBack) {
  StandInWindowManager manager;
  ASSERT_TRUE(manager.start());
  std::vector<std::string> texts;
  app_->setLaunchTextHandler([&texts](const char* text, uint32_t length) { texts.emplace_back(text, length); });
  SDL_Window* window = window_->sdlWindow();
  // Passes of the window's loop until its minimised flag is as asked; false after five seconds.
  auto settleUntilMinimised = [&](bool minimised) {
    for (int i = 0; i < 500; ++i) {
      if (((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) == minimised) return true;
      SDL_PumpEvents();
      app_->runPass();
      SDL_Delay(10);
    }
    return false;
  };
  SDL_MinimizeWindow(window);
  ASSERT_TRUE(settleUntilMinimised(true));
  ASSERT_TRUE(app::launch::sendText(""));
  EXPECT_TRUE(settleUntilMinimised(false));
  EXPECT_TRUE(texts.empty());
}

}  // namespace
