/*
 * Keeps one lazily made object whose text-input flag is set by a location poll and cleared by a
 * focus change; no system keyboard is called here.
 */
#include "ui/utils/onscreenkeyboard.h"

#include "core/profile_zone.h"

namespace {

OnScreenKeyboard* sInstance = nullptr;

}  // namespace

OnScreenKeyboard* OnScreenKeyboard::instance() {
  if (!sInstance) sInstance = new OnScreenKeyboard();
  return sInstance;
}

// Clearing the pointer lets a later instance() build a new object; pointers handed out earlier
// dangle. A repeated release deletes null, which does nothing.
void OnScreenKeyboard::releaseInstance() {
  delete sInstance;
  sInstance = nullptr;
}

OnScreenKeyboard::~OnScreenKeyboard() = default;

void OnScreenKeyboard::attachWindow(void* window) { window_ = window; }

bool OnScreenKeyboard::pollOSKLocation(const UIRect&) {
  ProfileZone zone("pollOSKLocation");
  textInputActive_ = true;
  // No input pane to read a location from: the query fails and nothing is reported.
  return true;
}

void OnScreenKeyboard::raiseFocusChanged() { textInputActive_ = false; }

void OnScreenKeyboard::invalidateLocation() {
  for (int32_t& v : cachedRect_) v = 0;
}

bool OnScreenKeyboard::handleGetObject(uintptr_t, intptr_t, intptr_t*) { return false; }
