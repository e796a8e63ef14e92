#pragma once

#include <memory>

class UIView;

// The image pane scene at 1024 x 600: a focused pane over a built-in colour-bar source with the
// live panel (recording) and the image settings popover open, and a second pane that plays on its
// own in its frame colour with "Sync". The pictures are converted by the panes' video views.
std::shared_ptr<UIView> makePaneScene();
