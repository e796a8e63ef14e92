#pragma once

#include <cstdint>

#include "platform/linux/text/i_tsf_text_field.h"

class TSFTextStorageImpl;

// The process's text input: starts and stops SDL's text input for the window and hands the input
// method's composition that the window reports to the focused storage. The window replaces the
// global one with a fresh record when it is created. Main thread only.
class TSFManager {
 public:
  static TSFManager& instance();
  // A fresh record: not activated, no focused storage.
  static void reset();

  // Nothing to start: SDL's events are pumped by the main loop.
  void initialize() {}
  // Starts SDL's text input once; 0.
  int activate();
  // Stops it when activated; 0.
  int deactivate();
  void release() {}
  // The main loop pumps SDL's events, so there is never a message here: 0 with exit code 0.
  int pumpMessage(int* exitCode);
  bool isActivated() const { return activated_; }

  void setFocusedStorage(TSFTextStorageImpl* storage) { focused_ = storage; }
  TSFTextStorageImpl* getFocusedStorage() const { return focused_; }
  // SDL_TEXTEDITING: the composition's UTF-8 text and the caret inside it in code points.
  void onTextEditing(const char* text, int32_t start, int32_t length);
  // Where the input method shows its candidates: the caret's rectangle on the window.
  void setTextInputRect(const TSFTextRect& rect);

 private:
  bool activated_ = false;
  TSFTextStorageImpl* focused_ = nullptr;
};
