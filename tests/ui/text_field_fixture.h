#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

namespace uitest {

// A text field of 200 x 30 (text area x 4 to 196 with the 4-unit insets) on the fake kit: the
// fake text context lays class 1 at 8 units a character and the icon font class 8 at 10.
struct TextFieldFixture : ::testing::Test {
  FakeTextContext text;
  FakeGraphicsContext graphics;
  FakeViewManager manager;
  RecordingDrawContext ctx{&text, &graphics};
  std::shared_ptr<UITextField> field;

  TextFieldFixture() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  ~TextFieldFixture() override {
    manager.shownPopup.reset();
    manager.popupOwner.reset();
    UITextFieldSelectionHelper::releaseInstance();
    field.reset();
  }

  std::shared_ptr<UITextField> make(uint32_t mode = 0, uint8_t buttons = 0, UISize size = {200, 30}) {
    field = std::make_shared<UITextField>(UIPoint{0, 0}, size, mode, buttons, UIRect{});
    return field;
  }
  void focus() {
    std::shared_ptr<UIView> view = field;
    manager.becomeFirstResponder(view);
  }
  // The view manager's resign: the responder is cleared, then the view is told.
  void blur() {
    std::shared_ptr<UIView> view = field;
    std::shared_ptr<UIView> none;
    manager.resignFirstResponder(view);
    field->didResignFirstResponder(none);
  }
  std::u16string value() const { return field->getText(); }

  static UIInputEvent key(uint32_t code, uint32_t modifiers = 0) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    e.key.modifiers = modifiers;
    return e;
  }
  static UIInputEvent character(char16_t unit) {
    UIInputEvent e;
    e.type = UET_Character;
    e.character.unit = unit;
    return e;
  }
  static UIInputEvent pointer(uint32_t type, float x, float y, uint32_t device, uint16_t taps = 1) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = device;
    UITouchPoint& t = e.pointer.touches[0];
    t.id = 1;
    t.x = static_cast<int16_t>(x);
    t.y = static_cast<int16_t>(y);
    t.tapCount = taps;
    return e;
  }
  void type(const std::u16string& s) {
    for (char16_t c : s) {
      const UIInputEvent e = character(c);
      field->onCharacter(&e);
    }
  }
  bool press(uint32_t code, uint32_t modifiers = 0) {
    const UIInputEvent e = key(code, modifiers);
    return field->onKeyDown(&e);
  }
  // A press as the view manager delivers it: the handler first, then the focus change.
  void down(float x, uint32_t device, uint16_t taps = 1) {
    const UIInputEvent e = pointer(UET_PointerDown, x, 15, device, taps);
    field->onPointerDown(&e);
    if (!manager.isFirstResponder(field.get())) focus();
  }
  void drag(float x, uint32_t device) {
    const UIInputEvent e = pointer(UET_PointerDrag, x, 15, device);
    field->onPointerDrag(&e);
  }
  void up(float x, uint32_t device) {
    const UIInputEvent e = pointer(UET_PointerUp, x, 15, device);
    field->onPointerUp(&e);
  }
  void draw(float frameTime = 0.0f) {
    const uint32_t pixels[2] = {400, 100};
    ctx.prepareFrame(frameTime, pixels, 1.0f);
    ctx.setSize(*field->getSize());
    field->onDraw(&ctx);
  }
};

}  // namespace uitest
