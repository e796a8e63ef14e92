/*
 * Installs a tooltip provider that looks the text up on each request, in the language current at
 * that moment, and fills one item, or none without room.
 */
#include "app/session/sharing_help.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view.h"

namespace app {

void setSharingHelp(UIView* view, uint32_t textId) {
  view->setToolTipProvider([textId](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = sys::localizedText(sys::currentLanguage(), textId);
    return 1;
  });
}

}  // namespace app
