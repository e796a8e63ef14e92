/*
 * Turns Enter, Escape and a cancel event into presses of the dialog's buttons. Enter is not
 * forced, so without an OK button it stays unhandled.
 */
#include "ui/core/dialog/ui_dialog_event_handler.h"

#include "ui/core/dialog/ui_dialog.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"

UIEventHandler::Result UIDialogEventHandler::filterEvent(const UIEvent& e) {
  const UIInputEvent& form = *e.rawEvent;
  if (form.type == UET_UnhandledKeyDown) {
    // The key event is no payload the button callbacks could read: they get none.
    bool pressed = false;
    if (form.key.keyCode == UIK_Enter) {
      pressed = dialog_->onButtonPressed(DDB_OK, nullptr, false);
    } else if (form.key.keyCode == UIK_Escape) {
      // Forced, so that Escape also closes a dialog without a Cancel button.
      pressed = dialog_->onButtonPressed(DDB_Cancel, nullptr, true);
    }
    if (pressed) return {true, RF_DecidesForView};
  } else if (form.type == UET_DialogCancel) {
    // The event counts as handled even if the dialog was already dismissed and ignored it.
    dialog_->onButtonPressed(DDB_Cancel, nullptr, true);
    return {true, RF_DecidesForView | RF_SkipSubviews};
  }
  return {};
}
