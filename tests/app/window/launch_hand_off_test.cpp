// A later start's hand-off as the running program's window takes it: through the socket into the
// application's launch text handler, on the window's own loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/launch_channel.h"
#include "app_window_fixture.h"

namespace {

using apptest::AppWindowTest;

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

}  // namespace
