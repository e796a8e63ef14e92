/*
 * Fills the context's panel and accessory slots with this mode's two views on activation and
 * empties both slots again on deactivation.
 */
#include "app/video/ui_video_view_control_condensed.h"

#include "app/video/ui_video_control_mode_context.h"

namespace app {

void UIVideoViewControlCondensed::activate(UIVideoControlModeContext* context) {
  context->setPanelView(panelView_, false);
  context->setAccessoryView(accessoryView_);
}

void UIVideoViewControlCondensed::deactivate(UIVideoControlModeContext* context) {
  context->setAccessoryView({});
  context->setPanelView({}, false);
}

}  // namespace app
