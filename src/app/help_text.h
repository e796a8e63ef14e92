#pragma once

#include <cstdint>

#include "ui/core/view/ui_view.h"

namespace app {

// A tooltip of one help record from the text table: the title (none for id 0) and the text.
UIView::ToolTipProvider helpText(uint32_t titleId, uint32_t textId);

}  // namespace app
