#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/window.h"
#include "app/platform/window_root_view.h"
#include "app/platform/windows_app.h"
#include "fakes/xvfb_display.h"
#include "foundation/utils/heap.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace apptest {

// One virtual X server for the whole test process: SDL's video stays connected to the display it
// was started on, and the application never quits SDL.
inline fakes::XvfbDisplay* sharedDisplay() {
  // Stopped at exit, so that no server outlives the process (and holds its output open).
  static fakes::XvfbDisplay display;
  static const bool started = fakes::XvfbDisplay::installed() && display.start(2560, 1600);
  return started ? &display : nullptr;
}

// A view that takes every pointer, key and text record it is given and keeps them.
class RecordingView : public UIView {
 public:
  explicit RecordingView(const UISize& size) : UIView({0.0f, 0.0f}, size) {}
  // Stays the first responder after a press, as a text field does.
  bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous) override { return true; }
  bool onPointerDown(const UIInputEvent* form) override { return keep(*form); }
  void onPointerDrag(const UIInputEvent* form) override { keep(*form); }
  void onPointerUp(const UIInputEvent* form) override { keep(*form); }
  bool onPointerHover(const UIInputEvent* form) override { return keep(*form); }
  bool onKeyDown(const UIInputEvent* form) override { return keep(*form) && consumeKeys; }
  bool onKeyUp(const UIInputEvent* form) override { return keep(*form) && consumeKeys; }
  bool onCharacter(const UIInputEvent* form) override { return keep(*form); }
  bool onEvent(const UIInputEvent* form) override {
    if (form->type == UET_ScaleChanged) ++scaleEvents;
    return keep(*form);
  }

  std::vector<UIInputEvent> records;
  bool consumeKeys = true;
  int scaleEvents = 0;

 private:
  bool keep(const UIInputEvent& form) {
    records.push_back(form);
    return true;
  }
};

// The application made as the program makes it, on the shared display with SDL's software
// renderer, its user folders in a folder of the test's own.
class AppWindowTest : public ::testing::Test {
 protected:
  virtual uint32_t width() const { return 1024; }
  virtual uint32_t height() const { return 600; }

  void SetUp() override {
    if (!sharedDisplay()) GTEST_SKIP() << "no Xvfb";
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    root_ = std::filesystem::temp_directory_path() / ("vireska-app-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    desc_.displayName = u"Vireska";
    desc_.name = u"VireskaTest";
    desc_.version[0] = 2;
    desc_.version[1] = 2;
    desc_.version[3] = 36;
    desc_.windowClass = u"VireskaApp";
    desc_.argc = 1;
    desc_.argv = argv_;
    desc_.width = width();
    desc_.height = height();
    app_ = app::WindowsApp::initialize(utils::defaultHeap(), desc_, nullptr);
    ASSERT_NE(app_, nullptr);
    window_ = app_->window();
    settle();
  }
  void TearDown() override {
    if (app_) app::WindowsApp::shutdown(app_);
    std::filesystem::remove_all(root_);
  }

  // Passes until SDL has nothing left from the window's own changes.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      SDL_PumpEvents();
      app_->runPass();
    }
  }

  // A view over the whole content layer.
  std::shared_ptr<RecordingView> addRecordingView() {
    std::shared_ptr<UIView> content = window_->viewManager()->getContentLayer();
    auto view = std::make_shared<RecordingView>(*content->getSize());
    content->addSubview(view);
    app_->runPass();
    return view;
  }

  void push(SDL_Event event) {
    if (event.type == SDL_WINDOWEVENT) event.window.windowID = SDL_GetWindowID(window_->sdlWindow());
    if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
      event.button.windowID = SDL_GetWindowID(window_->sdlWindow());
    }
    if (event.type == SDL_MOUSEMOTION) event.motion.windowID = SDL_GetWindowID(window_->sdlWindow());
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  static SDL_Event mouseButton(bool down, int x, int y, uint8_t clicks) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event motion(int x, int y, uint32_t state) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  }
  static SDL_Event key(bool down, SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }

  std::filesystem::path root_;
  char program_[8] = "vireska";
  char* argv_[2] = {program_, nullptr};
  app::AppDescription desc_;
  app::WindowsApp* app_ = nullptr;
  Window* window_ = nullptr;
};

}  // namespace apptest
