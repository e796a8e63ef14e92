#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_view.h"

namespace uitest {

// A window of the kit for views that float above the screen: a root view holding the content
// layer and, above it, the modal layer that presentations load into, both the window's size.
// Events are built in window coordinates; layout() brings the window positions up to date.
struct OverlayScene : ::testing::Test {
  FakeTextContext text;
  FakeGraphicsContext graphics;
  FakeViewManager manager;
  RecordingDrawContext ctx{&text, &graphics};
  ManualClock clock;

  explicit OverlayScene(UISize window = {800, 600}) {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.rootView = std::make_shared<UIView>(UIPoint{}, window);
    manager.contentLayer = std::make_shared<UIView>(UIPoint{}, window);
    manager.modalLayer = std::make_shared<UIView>(UIPoint{}, window);
    manager.contentLayer->setAutoresizingMask(15);
    manager.modalLayer->setAutoresizingMask(15);
    manager.rootView->addSubview(manager.contentLayer);
    manager.rootView->addSubview(manager.modalLayer);
    manager.rootView->updateLayout(true);
  }
  ~OverlayScene() override {
    // Running animations end before their views go.
    manager.dismissAllModals();
    manager.modalRequests.clear();
    clock.advanceFrames(10, 0.5f);
    // Removed views leave their parents' lists in the next layout pass.
    layout();
  }

  // A frame's layout pass.
  void layout() { manager.rootView->updateLayout(false); }
  void resizeWindow(UISize size) {
    manager.rootView->setSize(size);
    layout();
  }

  static UIInputEvent pointer(uint32_t type, float x, float y) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.buttons = UIInputEvent::B_Left;
    UITouchPoint& t = e.pointer.touches[0];
    t.id = 1;
    t.counter = 1;
    t.tapCount = 1;
    t.x = static_cast<int16_t>(x);
    t.y = static_cast<int16_t>(y);
    return e;
  }
  static UIInputEvent key(uint32_t type, uint32_t code) {
    UIInputEvent e;
    e.type = type;
    e.key.keyCode = code;
    e.key.modifiers = 0;
    return e;
  }
  static UIInputEvent event(uint32_t type) {
    UIInputEvent e;
    e.type = type;
    return e;
  }
};

}  // namespace uitest
