/*
 * Gives the sharing dialogs a live view of the workspace context: nothing is cached, so each call
 * reads the sessions and timeline as they are then.
 */
#include "app/session/sharing_session_source.h"

#include "app/session/session_workspace_context.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/ui_playback_view.h"

namespace app {

// Compares addresses without dereferencing the controller; null is never contained.
bool ISharingSessionSource::contains(const VideoSessionController* controller) const {
  if (!controller) return false;
  for (size_t i = 0; i < sessionCount(); ++i) {
    if (sessionAt(i).controller == controller) return true;
  }
  return false;
}

size_t WorkspaceSharingSessions::sessionCount() const { return context_ ? context_->sessions().size() : 0; }

// The index must be below sessionCount(), which is 0 without a context; the pane stays owned by
// the entry.
SharingSession WorkspaceSharingSessions::sessionAt(size_t index) const {
  const SessionEntry& entry = context_->sessions()[index];
  return SharingSession{entry.controller, entry.videoControl.get()};
}

std::shared_ptr<UITimeline> WorkspaceSharingSessions::timelineView() const {
  // The playback bar's timeline, as the context's getTimelineView gives it.
  const std::shared_ptr<UIPlaybackView>* bar = context_ ? context_->playbackView() : nullptr;
  return bar && *bar ? (*bar)->timeline() : nullptr;
}

}  // namespace app
