#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_window.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace uitest {

using Log = std::vector<std::string>;

// A view that logs the calls the view manager causes as "<name>:<call>". It takes a pointer
// down inside itself when takesPress is set, and keeps the focus when keepsFocus is set.
class ProbeView : public UIView {
 public:
  ProbeView(std::string name, Log* log, UIPoint origin, UISize size)
      : UIView(origin, size), name_(std::move(name)), log_(log) {}

  bool onPointerDown(const UIInputEvent* form) override {
    if (!takesPress || !isTouchInside(*form, nullptr, 0)) return false;
    note("down");
    return true;
  }
  void onPointerUp(const UIInputEvent*) override { note("up"); }
  void onPointerDrag(const UIInputEvent*) override { note("drag"); }
  bool onPointerHover(const UIInputEvent* form) override {
    if (!takesHover || !isTouchInside(*form, nullptr, 0)) return false;
    note("hover");
    return true;
  }
  void onPointerCancel(const UIInputEvent*, uint32_t flags) override { note("cancel" + std::to_string(flags)); }
  bool onKeyDown(const UIInputEvent*) override {
    note("key");
    return takesKeys;
  }
  bool onEvent(const UIInputEvent* form) override {
    if (form->type == UET_UnhandledKeyDown) note("unhandled key");
    if (form->type == UET_KeyboardOverlap) {
      overlaps.push_back(form->keyboardOverlap);
      return true;
    }
    return false;
  }
  bool didBecomeFirstResponder(std::shared_ptr<UIView>&) override {
    note("become");
    return keepsFocus;
  }
  void didResignFirstResponder(std::shared_ptr<UIView>&) override { note("resign"); }

  bool takesPress = true;
  bool takesHover = false;
  bool takesKeys = false;
  bool keepsFocus = true;
  std::vector<UIInputEvent::KeyboardOverlap> overlaps;

 private:
  void note(const std::string& what) { log_->push_back(name_ + ":" + what); }

  std::string name_;
  Log* log_;
};

// A controller whose view is a probe of the given frame.
class ProbeController : public UIViewController {
 public:
  ProbeController(std::string name, Log* log, UIPoint origin, UISize size)
      : name_(std::move(name)), log_(log), origin_(origin), size_(size) {}
  void loadView(std::shared_ptr<UIView>* out) override {
    *out = std::make_shared<ProbeView>(name_, log_, origin_, size_);
  }
  void viewWillAppear(UIViewController*, AnyData*) override { log_->push_back(name_ + ":will appear"); }
  void viewDidAppear() override { log_->push_back(name_ + ":did appear"); }
  void viewWillDisappear(UIViewController*) override { log_->push_back(name_ + ":will disappear"); }
  void viewDidDisappear() override { log_->push_back(name_ + ":did disappear"); }
  std::shared_ptr<ProbeView> probe() {
    std::shared_ptr<UIView> view;
    getView(&view);
    return std::static_pointer_cast<ProbeView>(view);
  }

 private:
  std::string name_;
  Log* log_;
  UIPoint origin_;
  UISize size_;
};

inline UIInputEvent pointerRecord(uint32_t type, uint32_t phase, int16_t x, int16_t y) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].counter = 1;
  e.pointer.touches[0].phase = phase;
  e.pointer.touches[0].x = x;
  e.pointer.touches[0].y = y;
  return e;
}
inline UIInputEvent press(int16_t x, int16_t y) { return pointerRecord(UET_PointerDown, TP_Began, x, y); }
inline UIInputEvent drag(int16_t x, int16_t y) { return pointerRecord(UET_PointerDrag, TP_Moved, x, y); }
inline UIInputEvent release(int16_t x, int16_t y) { return pointerRecord(UET_PointerUp, TP_Ended, x, y); }
inline UIInputEvent hover(int16_t x, int16_t y) { return pointerRecord(UET_PointerHover, TP_Hover, x, y); }

inline UIInputEvent keyRecord(uint32_t type, uint32_t code) {
  UIInputEvent e;
  e.type = type;
  e.key.keyCode = code;
  return e;
}

// Logs its filter pass as "<name>:filter" and answers with filter there and for key downs.
class LogHandler : public UIEventHandler {
 public:
  LogHandler(std::string name, Log* log) : name_(std::move(name)), log_(log) {}
  Result filterEvent(const UIEvent&) override {
    log_->push_back(name_ + ":filter");
    return filter;
  }
  Result onKeyDown(const UIInputEvent*) override { return filter; }
  Result filter;

 private:
  std::string name_;
  Log* log_;
};

// A headless window root of 800 x 600 under a real view manager, with the fake window, the
// recording draw context and the manual clock; it lays the tree out before each dispatch, as the
// window's frame does. Unlike the fake view manager's, presentations and dismissals here take
// their animated time on the clock, so the timing of popovers, dialogs and the help overlay is
// tested on it. One per test or per table case.
struct ViewManagerHarness {
  FakeTextContext text;
  FakeGraphicsContext graphics;
  ScopedGraphicsContext scopedGraphics{&graphics};
  RecordingDrawContext draw{&text, &graphics};
  FakeWindow window{&draw, &graphics};
  ManualClock clock;
  UIRunLoop runLoop;
  Log log;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{800, 600});
  std::unique_ptr<UIViewManager> manager;

  ViewManagerHarness() {
    graphics.textContext = &text;
    draw.beginFrame(800, 600, 1.0f);
    manager = std::make_unique<UIViewManager>(root);
    manager->initialize(&graphics, &runLoop, &window);
    root->updateLayout(true);
  }
  ~ViewManagerHarness() {
    UIAnimation::manager()->cancelAll();
    manager.reset();
    root.reset();
  }

  std::shared_ptr<ProbeView> probe(const std::string& name, UIPoint origin, UISize size,
                                   std::shared_ptr<UIView> parent = nullptr) {
    auto view = std::make_shared<ProbeView>(name, &log, origin, size);
    (parent ? parent : manager->getContentLayer())->addSubview(view);
    return view;
  }
  // Routes a record as the window does; the handled byte is left in record.
  bool send(UIInputEvent& record) {
    root->updateLayout(false);
    UIEvent event(record);
    return manager->dispatchEvent(event);
  }
  bool send(UIInputEvent&& record) { return send(record); }
  // A key press as the window delivers it: the key down, and when nobody took it, the same key
  // again as an unhandled key down. True when either was taken.
  bool key(uint32_t code) {
    if (send(keyRecord(UET_KeyDown, code))) return true;
    return send(keyRecord(UET_UnhandledKeyDown, code));
  }
  std::shared_ptr<ProbeController> modal(const std::string& name, UIPoint origin, UISize size, UIModalMode mode) {
    auto controller = std::make_shared<ProbeController>(name, &log, origin, size);
    std::shared_ptr<UIViewController> presented = controller;
    manager->presentModal(presented, nullptr, mode, nullptr);
    return controller;
  }
  void focus(const std::shared_ptr<UIView>& view) {
    std::shared_ptr<UIView> v = view;
    manager->becomeFirstResponder(v);
  }
  UIView* responder() { return manager->getFirstResponder(); }
  // Runs frames until every animation of the toolkit has ended, laying the tree out after each.
  void settle() {
    for (int i = 0; i < 40; ++i) {
      clock.advance(0.016f);
      root->updateLayout(false);
    }
  }
};

}  // namespace uitest
