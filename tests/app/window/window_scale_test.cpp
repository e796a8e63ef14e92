#include <SDL.h>
#include <gtest/gtest.h>

#include "app/platform/window.h"
#include "app_window_fixture.h"
#include "x_server_image.h"

namespace {

using apptest::AppWindowTest;

TEST(WindowScaleTest, DensityScalesAreQuantised) {
  const struct {
    float raw;
    float scale;
  } cases[] = {{0.7f, 1.0f}, {1.0f, 1.0f}, {1.3f, 1.25f}, {1.4f, 1.4f}, {1.95f, 1.8f},
               {2.0f, 2.0f}, {2.5f, 2.4f}, {2.8f, 2.8f}, {3.1f, 3.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Window::computeScale(c.raw), c.scale) << c.raw;
}

TEST_F(AppWindowTest, AScaleAtWhichTheMinimumSizeDoesNotFitIsLowered) {
  // 1024 x 600 units at 3 pixels each do not fit a 2560 x 1600 screen; at 2.4 they do.
  window_->setScale(3.0f);
  EXPECT_FLOAT_EQ(window_->dipPerPixel(), 1.0f / 2.4f);
  settle();
  EXPECT_FLOAT_EQ(window_->getWindowScale(), 2.4f);
}

TEST_F(AppWindowTest, TheScaleEventGoesOutOnlyWhenTheScaleChanges) {
  std::shared_ptr<apptest::RecordingView> view = addRecordingView();
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(window_->renderSystem()->getRenderer(), &w, &h);
  window_->onResize(w, h);
  window_->setScale(1.0f);
  settle();
  EXPECT_EQ(view->scaleEvents, 0);
  window_->setScale(2.0f);
  settle();
  EXPECT_EQ(view->scaleEvents, 1);
  EXPECT_EQ(window_->getWindowScale(), 2.0f);
}

TEST_F(AppWindowTest, MaximiseFullScreenAndTheUsageModes) {
  const SDL_Event f11 = key(false, SDLK_F11, 0);
  window_->toggleMaximized(false);
  EXPECT_EQ(window_->getViewMode().state, 1u);
  push(f11);
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 0u) << "F11 first leaves the maximised state";
  push(f11);
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 2u);
  push(f11);
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 0u);

  // The tablet usage goes full screen; the maximise button leaves it for the normal state.
  window_->setViewMode(1);
  EXPECT_TRUE(window_->isTabletLayout());
  EXPECT_EQ(window_->getViewMode().state, 2u);
  window_->toggleMaximized(false);
  EXPECT_EQ(window_->getViewMode().state, 0u);
  window_->toggleMaximized(false);
  EXPECT_EQ(window_->getViewMode().state, 2u) << "in the tablet layout the toggle goes full screen";
  // The desktop usage returns to the restore state, which the switch to full screen recorded as
  // maximised while the desktop layout still held.
  window_->setViewMode(2);
  EXPECT_FALSE(window_->isTabletLayout());
  EXPECT_EQ(window_->getViewMode().state, 1u);
}

// Xvfb runs no window manager, so nobody acts on SDL's maximise and full-screen requests; SDL
// takes the full-screen size for the window's all the same, and the views were laid out for a
// display-sized window that stayed 1024 x 600 (in the tablet usage the header with Settings and
// the caption buttons lay outside it, on every later start too).
TEST_F(AppWindowTest, WithoutAWindowManagerTheWindowCoversTheDisplayItself) {
  const int display = SDL_GetWindowDisplayIndex(window_->sdlWindow());
  SDL_Rect whole{};
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayBounds(display, &whole), 0);
  ASSERT_EQ(SDL_GetDisplayUsableBounds(display, &usable), 0);
  const auto expectSize = [&](int width, int height, const char* what) {
    int w = 0;
    int h = 0;
    apptest::xServerImage(window_->sdlWindow(), &w, &h);
    EXPECT_EQ(w, width) << what;
    EXPECT_EQ(h, height) << what;
    int pw = 0;
    int ph = 0;
    SDL_GetRendererOutputSize(window_->renderSystem()->getRenderer(), &pw, &ph);
    EXPECT_EQ(pw, w) << what << ": the frame is drawn for the window's own size";
    EXPECT_EQ(ph, h) << what;
  };
  window_->setViewMode(1);
  settle();
  EXPECT_EQ(window_->getViewMode().state, 2u);
  expectSize(whole.w, whole.h, "tablet usage");
  window_->toggleMaximized(false);
  settle();
  EXPECT_EQ(window_->getViewMode().state, 0u);
  expectSize(1024, 600, "normal");
  window_->setViewMode(2);
  window_->toggleMaximized(false);
  settle();
  EXPECT_EQ(window_->getViewMode().state, 1u);
  expectSize(usable.w, usable.h, "maximised");
  window_->toggleMaximized(false);
  settle();
  expectSize(1024, 600, "normal again");
}

// A window smaller than the rotated size, so that its minimum does not stand in the way.
class SmallAppWindowTest : public AppWindowTest {
 protected:
  uint32_t width() const override { return 640; }
  uint32_t height() const override { return 400; }
};

TEST_F(SmallAppWindowTest, AnOrientationChangeTurnsTheWindow) {
  SDL_SetWindowSize(window_->sdlWindow(), 1200, 800);
  settle();
  window_->onDisplayOrientation(1600, 2560);
  settle();
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 1200);
  window_->onDisplayOrientation(1600, 2560);
  settle();
  SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
  EXPECT_EQ(w, 800) << "a portrait window on a portrait screen stays";
}

}  // namespace
