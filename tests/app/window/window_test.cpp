#include "app/platform/window.h"

#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/settings/app_settings.h"
#include "app_window_fixture.h"
#include "platform/linux/text/tsf_manager.h"
#include "platform/linux/text/tsf_text_storage_impl.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "x_server_image.h"

namespace {

using apptest::AppWindowTest;

uint32_t rgb(const UIColor& c) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

uint32_t paletteRgb(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return rgb(c);
}

TEST_F(AppWindowTest, TheFirstFrameOnTheServerShowsRootCaptionBorderAndGrip) {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 600);
  // The root view lies inside the one-unit border of the normal state.
  const UISize rootSize = *window_->rootView()->getSize();
  EXPECT_EQ(rootSize.width, 1022.0f);
  EXPECT_EQ(rootSize.height, 598.0f);
  SDL_SetWindowInputFocus(window_->sdlWindow());
  settle();
  window_->rootView()->setNeedsDisplay(true);
  app_->runPass();

  int sw = 0;
  int sh = 0;
  const std::vector<uint32_t> server = apptest::xServerImage(window_->sdlWindow(), &sw, &sh);
  ASSERT_EQ(sw, 1024);
  ASSERT_EQ(sh, 600);
  cairo_surface_t* surface = window_->renderSystem()->getSurface();
  cairo_surface_flush(surface);
  const auto* drawn = reinterpret_cast<const uint8_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  size_t differing = 0;
  for (int y = 0; y < sh; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(drawn + static_cast<size_t>(y) * stride);
    for (int x = 0; x < sw; ++x) differing += (row[x] & 0xFFFFFF) != server[static_cast<size_t>(y) * sw + x];
  }
  EXPECT_EQ(differing, 0u) << "the server shows what was drawn";

  auto at = [&](int x, int y) { return server[static_cast<size_t>(y) * sw + x]; };
  EXPECT_EQ(at(512, 300), paletteRgb(3)) << "root view";
  EXPECT_EQ(at(0, 300), paletteRgb(window_->isActive() ? 5 : 2)) << "border";
  EXPECT_EQ(at(512, 599), paletteRgb(window_->isActive() ? 5 : 2)) << "border";
  // The size grip's three lines end 3 units (d) from the corner's border: d = 1 + 2.
  bool grip = false;
  for (int i = 4; i < 14 && !grip; ++i) grip = at(1024 - i, 600 - 3 - (13 - i) / 2) != paletteRgb(3);
  EXPECT_TRUE(grip) << "size grip";
  // Each caption button shows a glyph: some pixel of its box differs from the background.
  const float captionLeft = 1024.0f - 1.0f - Window::CAPTION_OFFSET + 40.0f;
  for (float x : {40.0f, 90.0f, 130.0f, 170.0f}) {
    int glyphPixels = 0;
    for (int y = 0; y < 60; ++y) {
      for (int dx = 0; dx < 34; ++dx) {
        const int px = static_cast<int>(captionLeft + 1 + (x - 40.0f)) + dx;
        glyphPixels += at(px, y + 1) != paletteRgb(3);
      }
    }
    EXPECT_GT(glyphPixels, 10) << "button at " << x;
  }

  // Nothing changed: the next frame draws and presents nothing.
  app_->runPass();
  window_->onPaint();
  EXPECT_TRUE(window_->swapBuffers());
}

// The root navigation's bar is clear over the window's colour: a screen's title there reads at
// 4.5:1 or better.
TEST_F(AppWindowTest, TheTitleInTheRootNavigationBarReadsOnTheWindowsColour) {
  UINavigationController* navigation = window_->viewManager()->getRootNavigationController();
  ASSERT_NE(navigation, nullptr);
  std::shared_ptr<UILabel> title = navigation->getBarTitleLabel();
  ASSERT_NE(title, nullptr);
  UIColor backdrop;
  UIStyle::color(&backdrop, 3);
  EXPECT_GE(UIContrast::ratio(*title->getTextColor(), backdrop), 4.5f);
}

TEST_F(AppWindowTest, InputReachesAViewInTheContentLayerInTheToolkitsTerms) {
  std::shared_ptr<apptest::RecordingView> view = addRecordingView();
  // The content layer lies at the border's inset: window pixel (x, y) is view unit (x, y).
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    float scale;
    std::vector<uint32_t> types;  // the records the view gets, in order
    int16_t x, y;
    uint16_t tapCount;
    uint32_t keyCode;
    uint32_t modifiers;
    float wheel;
    std::vector<uint16_t> units;
  };
  SDL_Event wheelNotch{};
  wheelNotch.type = SDL_MOUSEWHEEL;
  wheelNotch.wheel.y = 1;
  SDL_Event wheelFour = wheelNotch;
  wheelFour.wheel.y = 4;
  SDL_Event surrogate{};
  surrogate.type = SDL_TEXTINPUT;
  std::strcpy(surrogate.text.text, "a\xF0\x9F\x98\x80\x07");
  SDL_Event sideDown = mouseButton(true, 100, 200, 1);
  sideDown.button.button = SDL_BUTTON_X1;
  SDL_Event sideUp = mouseButton(false, 100, 200, 1);
  sideUp.button.button = SDL_BUTTON_X2;
  const std::vector<Case> cases = {
      {"the side buttons are no presses", {sideDown, sideUp}, 1.0f, {}, 0, 0, 0, 0, 0, 0, {}},
      {"a press at scale 1", {mouseButton(true, 100, 200, 1)}, 1.0f, {UET_PointerDown}, 100, 200, 1, 0, 0, 0, {}},
      {"a drag", {motion(120, 210, SDL_BUTTON_LMASK)}, 1.0f, {UET_PointerDrag}, 120, 210, 1, 0, 0, 0, {}},
      {"a release", {mouseButton(false, 120, 210, 1)}, 1.0f, {UET_PointerUp}, 120, 210, 1, 0, 0, 0, {}},
      {"a hover", {motion(50, 60, 0)}, 1.0f, {UET_PointerHover}, 50, 60, 1, 0, 0, 0, {}},
      {"a double click", {mouseButton(true, 30, 40, 2)}, 1.0f, {UET_PointerDown}, 30, 40, 2, 0, 0, 0, {}},
      {"one wheel notch", {wheelNotch}, 1.0f, {UET_Wheel}, 0, 0, 0, 0, 0, 1.0f / 3, {}},
      {"four notches at once", {wheelFour}, 1.0f, {UET_Wheel}, 0, 0, 0, 0, 0, 1.0f, {}},
      {"Ctrl+C", {key(true, SDLK_c, KMOD_LCTRL)}, 1.0f, {UET_KeyDown}, 0, 0, 0, UIK_C, 4, 0, {}},
      {"keypad Enter", {key(true, SDLK_KP_ENTER, 0)}, 1.0f, {UET_KeyDown}, 0, 0, 0, UIK_Enter, 0, 0, {}},
      {"F12 released", {key(false, SDLK_F12, KMOD_LSHIFT)}, 1.0f, {UET_KeyUp}, 0, 0, 0, UIK_F12, 2, 0, {}},
      {"a text with a surrogate pair and a control character", {surrogate}, 1.0f,
       {UET_Character, UET_Character, UET_Character}, 0, 0, 0, 0, 0, 0, {'a', 0xD83D, 0xDE00}},
      {"a press at scale 2", {mouseButton(true, 300, 400, 1)}, 2.0f, {UET_PointerDown}, 150, 200, 1, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scale != window_->getWindowScale()) {
      window_->setScale(c.scale);
      settle();
    }
    view->records.clear();
    for (const SDL_Event& e : c.events) push(e);
    app_->runPass();
    ASSERT_EQ(view->records.size(), c.types.size());
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(view->records[i].type, c.types[i]);
    if (c.types.empty()) continue;
    const UIInputEvent& r = view->records[0];
    if (r.isPointer()) {
      const UITouchPoint& t = r.pointer.touches[0];
      EXPECT_EQ(t.x, c.x);
      EXPECT_EQ(t.y, c.y);
      EXPECT_EQ(t.tapCount, c.tapCount);
      EXPECT_EQ(t.id, 1u);
      EXPECT_EQ(r.pointer.deviceKind, UIInputEvent::DK_Mouse);
      EXPECT_EQ(r.pointer.reserved, -1);
    } else if (r.type == UET_Wheel) {
      EXPECT_FLOAT_EQ(r.wheel.verticalDelta, c.wheel);
      EXPECT_EQ(r.wheel.horizontalDelta, 0.0f);
    } else if (r.type == UET_KeyDown || r.type == UET_KeyUp) {
      EXPECT_EQ(r.key.keyCode, c.keyCode);
      EXPECT_EQ(r.key.modifiers, c.modifiers);
    } else {
      for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(view->records[i].character.unit, c.units[i]);
    }
  }
}

TEST_F(AppWindowTest, F11TogglesFullScreenOnlyWhenNobodyTakesTheKey) {
  std::shared_ptr<apptest::RecordingView> view = addRecordingView();
  push(mouseButton(true, 100, 100, 1));
  push(mouseButton(false, 100, 100, 1));
  app_->runPass();
  push(key(false, SDLK_F11, 0));
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 0u) << "the focused view took F11";
  view->consumeKeys = false;
  push(key(false, SDLK_F11, 0));
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 2u);
}

// Stored settings applied to the program's own window, which has an SDL handle: a maximised
// placement maximises it, a normal or minimised one leaves it restored at its frame.
TEST_F(AppWindowTest, StoredSettingsMaximiseTheWindowOnlyForAMaximisedPlacement) {
  struct Case {
    uint32_t showCommand;
    bool maximised;
  };
  const Case cases[] = {{app::WindowPlacement::SC_Normal, false},
                        {app::WindowPlacement::SC_ShowMinimized, false},
                        {app::WindowPlacement::SC_ShowMaximized, true}};
  ASSERT_NE(window_->getHandle(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showCommand);
    SDL_RestoreWindow(window_->sdlWindow());
    settle();
    app::AppSettings settings;
    settings.placement = {44, 0, c.showCommand, {-1, -1}, {-1, -1}, {100, 50, 1124, 650}};
    settings.apply(*window_);
    EXPECT_EQ((SDL_GetWindowFlags(window_->sdlWindow()) & SDL_WINDOW_MAXIMIZED) != 0, c.maximised);
    EXPECT_EQ(SDL_GetWindowFlags(window_->sdlWindow()) & SDL_WINDOW_MINIMIZED, 0u);
  }
  SDL_RestoreWindow(window_->sdlWindow());
  settle();
}

TEST_F(AppWindowTest, AStoredPlacementIsClampedIntoTheUsableBoundsOfADisplay) {
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  struct Case {
    const char* name;
    UIWindow::Frame stored;
    UIWindow::Frame expected;
  } cases[] = {
      {"inside the display", {100, 80, 1024, 600}, {100, 80, 1024, 600}},
      {"beyond the right edge of a display that is gone", {3000, 200, 1024, 600},
       {usable.x + usable.w - 1024, 200, 1024, 600}},
      {"above and left of every display", {-5000, -300, 1024, 600}, {usable.x, usable.y, 1024, 600}},
      {"over the bottom right corner", {usable.w - 100, usable.h - 50, 1024, 600},
       {usable.x + usable.w - 1024, usable.y + usable.h - 600, 1024, 600}},
      {"larger than the display", {0, 0, usable.w + 500, usable.h + 400}, {usable.x, usable.y, usable.w, usable.h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window_->setFrame(c.stored.x, c.stored.y, c.stored.width, c.stored.height));
    settle();
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(window_->sdlWindow(), &x, &y);
    SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
    EXPECT_EQ(x, c.expected.x);
    EXPECT_EQ(y, c.expected.y);
    EXPECT_EQ(w, c.expected.width);
    EXPECT_EQ(h, c.expected.height);
  }
}

// A window manager that ignores the minimum size may leave the window a pixel or no pixel high.
TEST_F(AppWindowTest, ATinyOrEmptyWindowLaysOutAndPaintsWithoutNegativeSizes) {
  addRecordingView();
  const int sizes[][2] = {{1, 1}, {1024, 0}, {0, 0}, {2, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
    window_->onResize(s[0], s[1]);
    app_->updateIdleMainLoop(true);
    const UISize root = *window_->rootView()->getSize();
    EXPECT_GE(root.width, 0.0f);
    EXPECT_GE(root.height, 0.0f);
  }
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(window_->renderSystem()->getRenderer(), &w, &h);
  window_->onResize(w, h);
  app_->updateIdleMainLoop(true);
  EXPECT_EQ(*window_->rootView()->getSize(), (UISize{static_cast<float>(w) - 2, static_cast<float>(h) - 2}));
}

TEST_F(AppWindowTest, TheInputMethodsCaretRectangleIsInWindowPixels) {
  window_->setFrame(300, 200, 1024, 600);
  settle();
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_->sdlWindow(), &x, &y);
  ASSERT_EQ(x, 300);
  ASSERT_EQ(y, 200);
  std::shared_ptr<UIView> content = window_->viewManager()->getContentLayer();
  auto field = std::make_shared<UITextField>(UIPoint{100, 50}, UISize{200, 30}, UITextField::M_Plain, 0, UIRect{});
  content->addSubview(field);
  field->setText(u"abc", false);
  settle();
  std::shared_ptr<UIView> none;
  field->didBecomeFirstResponder(none);
  TSFTextStorageImpl* storage = TSFManager::instance().getFocusedStorage();
  ASSERT_NE(storage, nullptr);
  TSFTextRect rect;
  bool clipped = false;
  ASSERT_TRUE(storage->getTextExtent(1, 1, &rect, &clipped));
  UIRect frame;
  field->getWindowFrame(&frame);
  // The caret lies inside the field, counted from the window's corner, not the screen's.
  EXPECT_GE(rect.left, static_cast<int32_t>(frame.left));
  EXPECT_LT(rect.left, static_cast<int32_t>(frame.right));
  EXPECT_GE(rect.top, static_cast<int32_t>(frame.top));
  EXPECT_LT(rect.top, static_cast<int32_t>(frame.bottom));
  field->didResignFirstResponder(none);
  field->removeFromParent(true);
}

// SDL's legacy form cuts a composition to 31 bytes (or, from IBus, sends it in 31-byte pieces that
// each stand for the whole); the window asks for the whole text, which a long composition brings in
// a record of its own, and hands that to the text input.
TEST_F(AppWindowTest, ALongCompositionReachesTheFocusedFieldWhole) {
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT), "1");
  std::shared_ptr<UIView> content = window_->viewManager()->getContentLayer();
  auto field = std::make_shared<UITextField>(UIPoint{100, 50}, UISize{400, 30}, UITextField::M_Plain, 0, UIRect{});
  content->addSubview(field);
  field->setText(u"ab", true);
  settle();
  std::shared_ptr<UIView> none;
  field->didBecomeFirstResponder(none);
  field->setSelection(2, 2);
  // Twelve characters of three bytes each.
  std::string composition;
  for (int i = 0; i < 12; ++i) composition += "\xE4\xB8\xAD";
  SDL_Event editing{};
  editing.type = SDL_TEXTEDITING_EXT;
  editing.editExt.text = SDL_strdup(composition.c_str());
  editing.editExt.start = 5;
  editing.editExt.length = -1;
  push(editing);
  app_->runPass();
  EXPECT_EQ(std::u16string(field->getText()), u"ab" + std::u16string(12, u'\u4E2D'));
  EXPECT_EQ(field->getStorage()->getCaretPosition(), 7u);
  field->didResignFirstResponder(none);
  EXPECT_EQ(std::u16string(field->getText()), u"ab");
  field->removeFromParent(true);
}

TEST_F(AppWindowTest, TheRootViewMovesAndMaximisesTheWindow) {
  // A double click below the header band does nothing; inside it the window maximises.
  push(mouseButton(true, 500, 61, 2));
  push(mouseButton(false, 500, 61, 1));
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 0u);
  push(mouseButton(true, 500, 30, 2));
  push(mouseButton(false, 500, 30, 1));
  app_->runPass();
  EXPECT_EQ(window_->getViewMode().state, 1u);

  // A press on a maximised window starts no drag.
  int x0 = 0;
  int y0 = 0;
  SDL_GetWindowPosition(window_->sdlWindow(), &x0, &y0);
  push(mouseButton(true, 500, 300, 1));
  app_->runPass();
  EXPECT_FALSE(window_->rootView()->isDragging());
  EXPECT_EQ(window_->borderWidth(), 1.0f);
  push(motion(540, 320, SDL_BUTTON_LMASK));
  push(mouseButton(false, 540, 320, 1));
  app_->runPass();
  int x1 = 0;
  int y1 = 0;
  SDL_GetWindowPosition(window_->sdlWindow(), &x1, &y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);

  // Back to normal: the same drag moves the window by its distance, with the wider border.
  window_->toggleMaximized(false);
  settle();
  EXPECT_EQ(window_->getViewMode().state, 0u);
  SDL_GetWindowPosition(window_->sdlWindow(), &x0, &y0);
  push(mouseButton(true, 500, 300, 1));
  app_->runPass();
  EXPECT_TRUE(window_->rootView()->isDragging());
  EXPECT_EQ(window_->borderWidth(), 2.0f);
  push(motion(540, 320, SDL_BUTTON_LMASK));
  app_->runPass();
  push(mouseButton(false, 540, 320, 1));
  settle();
  SDL_GetWindowPosition(window_->sdlWindow(), &x1, &y1);
  EXPECT_EQ(x1, x0 + 40);
  EXPECT_EQ(y1, y0 + 20);
  EXPECT_EQ(window_->borderWidth(), 1.0f);
}

}  // namespace

namespace {

// The pointer's rest over scripted frames: the tooltip asks the view under the pointer for its
// text each time it shows.
TEST_F(AppWindowTest, TooltipsShowAfterTheRestAndAgainAfterAMovement) {
  std::shared_ptr<apptest::RecordingView> view = addRecordingView();
  int asked = 0;
  bool offers = false;
  view->setToolTipProvider([&asked, &offers](UIHelpItem* items, uint32_t) {
    if (!offers) return 0u;
    ++asked;
    items[0].title = u"Help";
    return 1u;
  });
  // The sample the tooltip is placed at comes from the window's own pointer records.
  push(motion(300, 200, 0));
  app_->runPass();
  UIInputEvent hover;
  hover.type = UET_PointerHover;
  hover.pointer.touchCount = 1;
  hover.pointer.touches[0] = {1, TP_Hover, 300, 200, 300, 200, 1, 1, 1, 1};
  UIInputEvent press = hover;
  press.type = UET_PointerDown;
  // A press ends every count; a rest after it finds no tooltip yet, which leaves the countdown
  // ready for the next hover.
  window_->dispatch(press);
  window_->onUpdate(16, 0);
  window_->dispatch(hover);
  window_->onUpdate(300, 0);
  window_->onUpdate(300, 0);
  offers = true;
  window_->dispatch(hover);
  const struct {
    uint64_t frameMs;
    bool hoverBefore;
    int asked;
  } frames[] = {
      {500, false, 0},   // resting
      {498, false, 0},   // 2 ms to go
      {3, false, 1},     // past 1000 ms: shown
      {100, false, 1},   // shown, nothing changes
      {100, true, 1},    // a movement: hidden 250 ms later
      {200, false, 1},   // hidden now; shows again 200 ms after
      {100, false, 1},
      {150, false, 2},   // shown again
      {60, false, 2},
  };
  for (const auto& f : frames) {
    if (f.hoverBefore) window_->dispatch(hover);
    window_->onUpdate(f.frameMs, 0);
    EXPECT_EQ(asked, f.asked) << f.frameMs;
  }
}

}  // namespace
