#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

class AnyData;
class UIGraphicsContext;
class UITextContext;

// Event types as views see them.
enum UIEventType : uint32_t {
  UET_None = 0,
  UET_PointerDown = 2,
  UET_PointerUp = 3,
  UET_PointerDrag = 4,
  UET_PointerHover = 5,
  UET_PointerCancel = 6,
  UET_Wheel = 8,
  UET_KeyDown = 9,
  UET_KeyUp = 10,
  UET_Character = 11,
  UET_DragAndDrop = 13,
  UET_UnhandledCharacter = 14,
  UET_UnhandledKeyDown = 15,
  UET_UnhandledKeyUp = 16,
  UET_PointerLeave = 17,
  UET_PointerEnter = 18,
  UET_InputDeviceChanged = 19,
  UET_ScaleChanged = 20,
  UET_WindowGoingAway = 21,
  UET_KeyboardOverlap = 22,
  UET_DialogCancel = 23,
};

// Phases of a touch point.
enum UITouchPhase : uint32_t {
  TP_Began = 1,
  TP_Moved = 2,
  TP_Ended = 3,
  TP_Cancelled = 4,
  TP_Hover = 6,
};

enum UIDragAndDropPhase : uint32_t { DDP_Enter = 0, DDP_Over = 1, DDP_Exit = 2, DDP_Drop = 3, DDP_Ended = 4 };

enum UIKeyboardOverlapMode : uint32_t { KOM_Begin = 0, KOM_Change = 1, KOM_End = 2 };

struct UITouchPoint {
  uint64_t id = 0;  // the mouse uses 1
  uint32_t phase = 0;
  int16_t x = 0;  // window coordinates
  int16_t y = 0;
  int16_t previousX = 0;
  int16_t previousY = 0;
  uint16_t tapCount = 0;  // 2 for a double click
  uint16_t counter = 0;   // 1 for the mouse
  uint64_t time = 0;      // performance-counter ticks
  uint64_t previousTime = 0;
};

// The raw record of one input event, filled by the window and copied by value. Pointer records
// are types 1 to 7; the window fills the pointer payload for types 17 and 18 as well.
struct UIInputEvent {
  static constexpr int MAX_TOUCHES = 5;
  enum : uint32_t { DK_None = 1, DK_Mouse = 3 };
  enum : uint32_t { B_Left = 1, B_Right = 2, B_Middle = 4 };
  enum : uint32_t { M_Alt = 1, M_Shift = 2, M_Ctrl = 4 };

  struct Pointer {
    UITouchPoint touches[MAX_TOUCHES];
    int16_t touchCount;
    int32_t reserved;  // -1 in every record
    uint32_t deviceKind;
    uint32_t buttons;
    uint32_t modifiers;
  };
  struct Wheel {
    uint32_t source;  // 0 the mouse wheel, 1 a pinch
    int32_t x;        // window coordinates
    int32_t y;
    float verticalDelta;    // -1 to 1
    float horizontalDelta;  // -1 to 1
    uint32_t modifiers;
  };
  struct Key {
    uint32_t keyCode;  // UIKeyCode
    uint32_t modifiers;
  };
  struct Character {
    uint16_t unit;  // one UTF-16 code unit
  };
  struct DragAndDrop {
    uint32_t phase;  // UIDragAndDropPhase
    AnyData* data;   // not owned
    UIPoint position;  // window coordinates
  };
  struct InputDevice {
    uint8_t flags;
  };
  struct Scale {
    float factor;  // DIPs per pixel
  };
  struct WindowGoingAway {
    UITextContext* textContext;
    UIGraphicsContext* graphicsContext;
  };
  struct KeyboardOverlap {
    uint32_t mode;  // UIKeyboardOverlapMode
    const UIRect* keyboard;  // window coordinates, or null
    float delta;
  };

  // A record made without a source.
  UIInputEvent();

  bool isPointer() const { return type >= 1 && type <= 7; }

  uint32_t type;
  uint8_t handled;
  union {
    Pointer pointer;
    Wheel wheel;
    Key key;
    Character character;
    DragAndDrop dragAndDrop;
    InputDevice inputDevice;
    Scale scale;
    WindowGoingAway windowGoingAway;
    KeyboardOverlap keyboardOverlap;
  };
};
