#pragma once

#include <cstdint>

class UIWindow;

namespace io {
class Archiver;
class TaggedUnarchiver;
}  // namespace io

namespace app {

// The window placement in the layout the settings file keeps (eleven 32-bit words): the
// length (44 when valid, 0 for none), flags, show command, the minimised and maximised
// positions and the normal rectangle {left, top, right, bottom} in screen pixels.
struct WindowPlacement {
  enum : uint32_t { LENGTH = 44 };
  // Show commands of the layout.
  enum : uint32_t { SC_Normal = 1, SC_ShowMinimized = 2, SC_ShowMaximized = 3, SC_Minimize = 6 };

  uint32_t length = 0;
  uint32_t flags = 0;
  uint32_t showCommand = 0;
  int32_t minPosition[2] = {};
  int32_t maxPosition[2] = {};
  int32_t normalPosition[4] = {};
};
static_assert(sizeof(WindowPlacement) == WindowPlacement::LENGTH);

// What the application platform remembers between runs: the window's placement and state, the
// usage mode, the date and time format, the automatic update checks and the accepted legal
// revision. Stored inside the user settings file. Main thread only; a value owned by the user
// settings.
class AppSettings {
 public:
  static constexpr uint32_t DATE_LOCALE_CAPACITY = 129;

  // Reads the members of the current object in any order. False when the window state, the
  // usage mode or the placement is missing or unreadable, or when any value has another size
  // than its field; a value that cannot be read keeps what the field held.
  bool read(io::TaggedUnarchiver& reader);
  // False at the first value that could not be written.
  bool write(io::Archiver& writer) const;
  // Restores the placement (a minimised one as normal), the usage mode and the date format.
  void apply(UIWindow& window) const;
  // Records the window's normal frame and its view mode.
  void capture(UIWindow& window);

  uint8_t windowState = 0;  // 0 normal, 1 maximised, 2 full screen
  WindowPlacement placement;
  uint8_t usageMode = 0;  // 0 automatic, 1 desktop, 2 tablet
  char dateLocale[DATE_LOCALE_CAPACITY] = {};  // "de-DE", "en-GB", "en-US" or empty
  uint8_t hourFormat = 0;  // 0 the locale decides, 1 12-hour clock, 2 24-hour clock
  uint8_t autoUpdate = 1;
  uint32_t lastAutoCheck = 0;  // seconds since 1970, truncated to 32 bits
  uint32_t legalRevision = 0;
};

}  // namespace app
