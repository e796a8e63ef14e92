/*
 * Fills the replay pane with the playback view the context already holds: loadView sizes that
 * shared view to the pane's constants and hands it out, so no second one is made here.
 */
#include "app/session/session_workspace_replay_controller.h"

#include "app/session/session_workspace_context.h"
#include "app/video/ui_playback_view.h"

namespace app {

SessionWorkspaceReplayController::SessionWorkspaceReplayController(AppServices*, SessionWorkspaceContext* context)
    : context_(context) {}

SessionWorkspaceReplayController::~SessionWorkspaceReplayController() = default;

void SessionWorkspaceReplayController::loadView(std::shared_ptr<UIView>* out) {
  std::shared_ptr<UIPlaybackView> view = *context_->playbackView();
  view->setSize({kWidth, kHeight});
  view->setAutoresizingMask(13);
  *out = view;
}

}  // namespace app
