#include "ui/core/clipboard/clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform/system_clipboard.h"
#include "foundation/utils/text_conversion.h"

namespace {

void* g_owner = nullptr;  // main thread only

}  // namespace

void Clipboard::setOwnerWindow(void* window) { g_owner = window; }

void* Clipboard::getOwnerWindow() { return g_owner; }

bool Clipboard::hasText(uint32_t format) {
  if (format != CF_UnicodeText) return false;
  std::string text;
  return sys::getClipboardText(&text) && !text.empty();
}

size_t Clipboard::getText(uint32_t format, void* buffer, size_t capacity) {
  // Room for the terminator at least.
  if (format != CF_UnicodeText || !buffer || capacity < sizeof(char16_t)) return 0;
  std::string text;
  if (!sys::getClipboardText(&text)) return 0;
  const uint64_t needed = utils::utf8ToUtf16(text.data(), text.size(), nullptr, 0, nullptr);
  std::vector<char16_t> units(needed / sizeof(char16_t) + 1, u'\0');
  utils::utf8ToUtf16(text.data(), text.size(), units.data(), needed, nullptr);
  const size_t fullBytes = units.size() * sizeof(char16_t);
  // A short buffer gets whole units and the terminator, never half a unit or no end.
  size_t bodyBytes = std::min(fullBytes - sizeof(char16_t), (capacity - sizeof(char16_t)) & ~size_t{1});
  // Nor half a character: a cut after the high half of a surrogate pair drops that half.
  const size_t count = bodyBytes / sizeof(char16_t);
  if (bodyBytes < fullBytes - sizeof(char16_t) && count > 0 && units[count - 1] >= 0xD800 && units[count - 1] < 0xDC00) {
    bodyBytes -= sizeof(char16_t);
  }
  std::memcpy(buffer, units.data(), bodyBytes);
  std::memset(static_cast<char*>(buffer) + bodyBytes, 0, sizeof(char16_t));
  return bodyBytes + sizeof(char16_t);
}

bool Clipboard::setText(uint32_t format, const void* data, size_t bytes) {
  if (format != CF_UnicodeText || (!data && bytes > 0)) return false;
  const auto* units = static_cast<const char16_t*>(data);
  size_t count = 0;
  while (count < bytes / sizeof(char16_t) && units[count] != u'\0') ++count;
  std::string text(utils::utf16ToUtf8(units, count * sizeof(char16_t), nullptr, 0, nullptr), '\0');
  utils::utf16ToUtf8(units, count * sizeof(char16_t), text.data(), text.size(), nullptr);
  return sys::putClipboardText(text.c_str());
}
