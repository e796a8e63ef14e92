#pragma once

#include <cstdint>

class UIButton;

namespace app {

// The button style on the sharing views' light rows and dialogs: the toolkit's style, its resting
// title in a dark grey (styles 0 and 1 rest in greys made for the dark bars, 2.1:1 and 3.3:1 on
// white); pressed, highlighted and disabled as the style has them.
void styleSharingButton(UIButton* button, uint32_t style, uint32_t fontClass);

}  // namespace app
