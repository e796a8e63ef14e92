#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UIActivityIndicatorView;
class UILabel;

namespace lby {
class LobbyManager;
struct LobbyEvent;
}  // namespace lby

namespace app {

// The state of the cloud accounts at a glance: a spinner while any account logs in or fetches
// its sites, else a warning glyph when any failed, else nothing. Follows the lobby manager's
// account-state events for its whole life. Main thread only; made with std::make_shared.
class LobbyAccountsStatusView : public UIView {
 public:
  // The manager outlives the view.
  LobbyAccountsStatusView(lby::LobbyManager* lobbyManager, UIPoint origin, UISize size);
  ~LobbyAccountsStatusView() override;

  void update();

  UILabel* warningLabel() const { return warning_.get(); }
  UIActivityIndicatorView* activityIndicator() const { return activity_.get(); }

 private:
  static void onLobbyEvent(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event);

  lby::LobbyManager* lobbyManager_;
  std::shared_ptr<UILabel> warning_;
  std::shared_ptr<UIActivityIndicatorView> activity_;
};

}  // namespace app
