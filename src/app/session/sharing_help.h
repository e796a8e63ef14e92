#pragma once

#include <cstdint>

class UIView;

namespace app {

// Gives the view the localised help text of the id as its tooltip and help entry.
void setSharingHelp(UIView* view, uint32_t textId);

}  // namespace app
