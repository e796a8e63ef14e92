#pragma once

#include <cstddef>
#include <cstdint>

// The system clipboard for Unicode text. Format 1 is the only one accepted: UTF-16 with its
// terminator, every size in bytes of UTF-16. Main thread only.
class Clipboard {
 public:
  static constexpr uint32_t CF_UnicodeText = 1;

  Clipboard() = delete;

  // The window that owns what the program writes.
  static void setOwnerWindow(void* window);
  static void* getOwnerWindow();
  // True for format 1 when the clipboard holds a non-empty text.
  static bool hasText(uint32_t format);
  // Copies the text with its terminator, cut to whole units below the capacity and always
  // terminated; returns the bytes written (terminator included), 0 when nothing was copied.
  static size_t getText(uint32_t format, void* buffer, size_t capacity);
  // data holds bytes of UTF-16; the text ends at its terminator or at the last whole unit.
  static bool setText(uint32_t format, const void* data, size_t bytes);
};
