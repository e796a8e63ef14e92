/*
 * Shows one of two overlapping child views, or neither, from a count of the lobby manager's
 * account states. The constructor registers a listener, which calls update on account-state
 * events, and the destructor removes it.
 */
#include "app/siteselection/lobby_accounts_status_view.h"

#include <cstdint>

#include "ui/activity_indicator_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t kAlignCentre = 2;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

// Both children exist before the listener is added, since update uses them without a null test.
LobbyAccountsStatusView::LobbyAccountsStatusView(lby::LobbyManager* lobbyManager, UIPoint origin, UISize size)
    : UIView(origin, size), lobbyManager_(lobbyManager) {
  warning_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, size, iconGlyph(static_cast<EIcon>(45)));
  warning_->setAutoresizingMask(15);
  warning_->setTextAlignment(kAlignCentre);
  warning_->setVerticalAlignment(kAlignCentre);
  warning_->setFont(9, 0.0f);
  warning_->setTextColor(paletteColor(23));
  warning_->setHidden(true);
  addSubview(warning_);

  // Inset by 6 on each side: a view 30 wide gets a spinner 18 wide.
  activity_ = std::make_shared<UIActivityIndicatorView>(
      UIPoint{6.0f, 6.0f}, UISize{size.width - 12.0f, size.height - 12.0f}, UIActivityIndicatorView::AS_Circular);
  activity_->setAutoresizingMask(15);
  activity_->setColor(paletteColor(37));
  activity_->setHidden(true);
  addSubview(activity_);

  lobbyManager_->addListener(&LobbyAccountsStatusView::onLobbyEvent, this);
  // Picks up the states that accounts reached before the view was listening.
  update();
}

LobbyAccountsStatusView::~LobbyAccountsStatusView() {
  // Function and context must match the registered pair; otherwise the manager would call into a
  // destroyed view.
  lobbyManager_->removeListener(&LobbyAccountsStatusView::onLobbyEvent, this);
}

void LobbyAccountsStatusView::onLobbyEvent(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
  if (event.kind == lby::LEK_AccountState) static_cast<LobbyAccountsStatusView*>(context)->update();
}

// Counts afresh each time, so missed or repeated events do no harm. States 0, 2 and 5 give one
// busy and one failed: the spinner shows. Once the 0 becomes 2, the warning shows.
void LobbyAccountsStatusView::update() {
  int busy = 0;
  int failed = 0;
  const int count = lobbyManager_->getAccountCount();
  for (int i = 0; i < count; ++i) {
    const lby::LobbyAccount* account = lobbyManager_->getAccount(i);
    if (!account) continue;
    const int32_t state = static_cast<int32_t>(account->state);
    if (state == 0 || state == 1) {
      ++busy;
    } else if (state < 0 || state > 2) {
      ++failed;
    }
  }
  if (busy > 0) {
    activity_->startAnimating();
    activity_->setHidden(false);
    warning_->setHidden(true);
  } else {
    activity_->stopAnimating();
    activity_->setHidden(true);
    warning_->setHidden(failed == 0);
  }
}

}  // namespace app
