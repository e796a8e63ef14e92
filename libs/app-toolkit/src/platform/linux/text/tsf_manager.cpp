#include "platform/linux/text/tsf_manager.h"

#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/linux/text/tsf_text_storage_impl.h"

namespace {

TSFManager globalManager;

}  // namespace

TSFManager& TSFManager::instance() { return globalManager; }

void TSFManager::reset() { globalManager = TSFManager(); }

int TSFManager::activate() {
  if (!activated_) {
    SDL_StartTextInput();
    activated_ = true;
  }
  return 0;
}

int TSFManager::deactivate() {
  if (activated_) {
    SDL_StopTextInput();
    activated_ = false;
  }
  return 0;
}

int TSFManager::pumpMessage(int* exitCode) {
  if (exitCode) *exitCode = 0;
  return 0;
}

void TSFManager::onTextEditing(const char* text, int32_t start, int32_t length) {
  (void)length;
  if (!focused_ || !text) return;
  // UTF-8 to UTF-16, noting the unit at which the caret's code point starts.
  std::u16string units;
  int32_t cursor = -1;
  int32_t codePoint = 0;
  const size_t size = std::strlen(text);
  for (size_t i = 0; i < size;) {
    if (codePoint == start) cursor = int32_t(units.size());
    const uint8_t lead = uint8_t(text[i]);
    const size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    size_t used = 1;
    for (; used <= extra && i + used < size && (uint8_t(text[i + used]) & 0xC0) == 0x80; ++used) {
      value = (value << 6) | (uint8_t(text[i + used]) & 0x3F);
    }
    if (used != extra + 1 || (lead >= 0x80 && lead < 0xC0) || value > 0x10FFFF ||
        (value >= 0xD800 && value < 0xE000)) {
      value = 0xFFFD;
    }
    if (value >= 0x10000) {
      units.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      units.push_back(char16_t(value));
    }
    i += used;
    ++codePoint;
  }
  if (cursor < 0) cursor = int32_t(units.size());
  focused_->onComposition(units.data(), units.size(), cursor);
}

void TSFManager::setTextInputRect(const TSFTextRect& rect) {
  SDL_Rect area = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  SDL_SetTextInputRect(&area);
}
