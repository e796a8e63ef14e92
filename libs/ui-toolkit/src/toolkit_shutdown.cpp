/*
 * Frees the selection helper's cached resources while its instance still exists, then releases
 * both instances.
 */
#include "ui/toolkit_shutdown.h"

#include "ui/text_field_selection_helper.h"
#include "ui/utils/onscreenkeyboard.h"

namespace ui {

void shutdownToolkit() {
  UITextFieldSelectionHelper::releaseSharedResources();
  UITextFieldSelectionHelper::releaseInstance();
  OnScreenKeyboard::releaseInstance();
}

}  // namespace ui
