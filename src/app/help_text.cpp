/*
 * Builds a callback that looks up its strings each time it runs, so a tooltip shown after a
 * language change uses the new language; it fills at most one item.
 */
#include "app/help_text.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/view/ui_help_item.h"

namespace app {

UIView::ToolTipProvider helpText(uint32_t titleId, uint32_t textId) {
  return [titleId, textId](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = titleId ? sys::localizedText(sys::currentLanguage(), titleId) : nullptr;
    items[0].text = sys::localizedText(sys::currentLanguage(), textId);
    return 1;
  };
}

}  // namespace app
