#pragma once

#include <cstddef>
#include <memory>

namespace app {

class SessionWorkspaceContext;
class UITimeline;
class UIVideoControl;
class VideoSessionController;

// One image pane of the workspace as the sharing dialogs see it.
struct SharingSession {
  VideoSessionController* controller = nullptr;
  UIVideoControl* pane = nullptr;
};

// The workspace's image panes in pane order and its timeline, as the sharing dialogs read them.
// Main thread only; it outlives the dialogs that read it.
class ISharingSessionSource {
 public:
  virtual ~ISharingSessionSource() = default;
  virtual size_t sessionCount() const = 0;
  virtual SharingSession sessionAt(size_t index) const = 0;
  // Empty while the workspace has no timeline.
  virtual std::shared_ptr<UITimeline> timelineView() const = 0;
  // True while the controller is one of the workspace's sessions.
  bool contains(const VideoSessionController* controller) const;
};

// The session list of a workspace context.
class WorkspaceSharingSessions final : public ISharingSessionSource {
 public:
  explicit WorkspaceSharingSessions(SessionWorkspaceContext* context) : context_(context) {}

  size_t sessionCount() const override;
  SharingSession sessionAt(size_t index) const override;
  std::shared_ptr<UITimeline> timelineView() const override;

 private:
  SessionWorkspaceContext* context_;  // not owned; may be null
};

}  // namespace app
