#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

class UIButton;
class UITableView;

namespace lby {
class LobbyManager;
struct LobbyEvent;
}  // namespace lby

namespace app {

// The list page of the account settings: one row per cloud account with its connection state, and
// a large add button while there is none. Listens to the lobby manager while on screen. Main
// thread only; owned by the account settings dialog.
class AccountSettingsAccountsViewController : public UIViewController,
                                              public IUITableViewDataSource,
                                              public IUITableViewDelegate {
 public:
  static constexpr float kRowHeight = 70.0f;

  explicit AccountSettingsAccountsViewController(lby::LobbyManager* lobbyManager);
  ~AccountSettingsAccountsViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;

  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                  bool heightChanged) override;
  bool canEditRow(uint64_t) override { return false; }
  bool canMoveRow(uint64_t) override { return false; }
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  float heightForRow(uint64_t) override { return kRowHeight; }

  UITableView* table() const { return table_.get(); }
  UIButton* addButton() const { return addButton_.get(); }

  utils::Callback<void()> onAdd;
  // (row index).
  utils::Callback<void(uint64_t)> onEdit;

 private:
  static void lobbyEvent(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event);
  void onLobbyEvent(const lby::LobbyEvent& event);
  void stopListening();

  lby::LobbyManager* lobbyManager_;
  std::shared_ptr<UITableView> table_;
  std::shared_ptr<UIButton> addButton_;
  bool listening_ = false;
};

}  // namespace app
