#pragma once

#include "ui/core/event/ui_event_handler.h"

class UIDialog;

// Sits on a dialog's root view and maps the keys nobody took to its buttons: Enter to OK, Escape
// and the dialog-cancel event to Cancel, which those two force even without a Cancel button.
// Owned by its dialog; main thread only.
class UIDialogEventHandler : public UIEventHandler {
 public:
  explicit UIDialogEventHandler(UIDialog* dialog) : dialog_(dialog) {}

  Result filterEvent(const UIEvent& e) override;

 private:
  UIDialog* dialog_;  // the owner
};
