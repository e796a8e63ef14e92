#include "platform/linux/text/tsf_manager.h"

#include <SDL.h>

#include <string>

#include "platform/linux/text/tsf_text_storage_impl.h"
#include "platform/linux/window_input.h"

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
  // UTF-8 to UTF-16, noting the unit at which the caret's code point starts. The window's decoder
  // reads a malformed sequence (overlong, surrogate, cut, no lead) as U+FFFD, as typed text is.
  std::u16string units;
  int32_t cursor = -1;
  int32_t codePoint = 0;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++codePoint) {
    if (codePoint == start) cursor = int32_t(units.size());
    const uint32_t value = window_input::decodeUtf8(s);
    if (value >= 0x10000) {
      units.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      units.push_back(char16_t(value));
    }
  }
  if (cursor < 0) cursor = int32_t(units.size());
  focused_->onComposition(units.data(), units.size(), cursor);
}

void TSFManager::setTextInputRect(const TSFTextRect& rect) {
  SDL_Rect area = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  SDL_SetTextInputRect(&area);
}
