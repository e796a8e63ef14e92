#pragma once

#include <memory>

#include "ui/core/controller/ui_view_controller.h"

namespace app {

struct AppServices;
class SessionWorkspaceContext;

// The replay pane of the workspace: shows the context's common playback bar, 250 wide and the
// workspace's height, in playback mode. Main thread only; held by a shared pointer.
class SessionWorkspaceReplayController : public UIViewController {
 public:
  static constexpr float kWidth = 250.0f;
  static constexpr float kHeight = 800.0f;

  // The services are not kept; the context is not owned and outlives the controller.
  SessionWorkspaceReplayController(AppServices* services, SessionWorkspaceContext* context);
  ~SessionWorkspaceReplayController() override;

  void loadView(std::shared_ptr<UIView>* out) override;

 private:
  SessionWorkspaceContext* context_;
};

}  // namespace app
