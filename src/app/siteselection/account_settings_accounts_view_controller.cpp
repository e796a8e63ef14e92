/*
 * Shows the lobby manager's accounts in a table and keeps the status of visible rows current. The
 * table pulls its rows through this object as data source, and a static callback forwards manager
 * events to the instance, which updates the matching cell. Listening starts when the page appears
 * and stops when it disappears, unloads or is destroyed.
 */
#include "app/siteselection/account_settings_accounts_view_controller.h"

#include "app/siteselection/account_table_view_cell.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/tableview.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t TEXT_TITLE = 12;
constexpr float kWidth = 400.0f;
constexpr float kHeight = 300.0f;
constexpr float kTableHeight = 290.0f;
constexpr float kAddSize = 80.0f;
constexpr EIcon kAddIcon = static_cast<EIcon>(8);
constexpr uint32_t kLargeIconFontClass = 6;

}  // namespace

AccountSettingsAccountsViewController::AccountSettingsAccountsViewController(lby::LobbyManager* lobbyManager)
    : lobbyManager_(lobbyManager) {
  setTitle(sys::localizedText(sys::currentLanguage(), TEXT_TITLE));
}

AccountSettingsAccountsViewController::~AccountSettingsAccountsViewController() {
  stopListening();
  // The root view shares ownership of the table, which may therefore outlive this object; its
  // plain pointers back here are cleared first.
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
}

void AccountSettingsAccountsViewController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);
  table_ = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kTableHeight});
  table_->setAllowsSelection(false);
  table_->setDataSource(this);
  table_->setDelegate(this);
  root->addSubview(table_);

  // Centred over the table rather than the whole page: x is (400 - 80) / 2 = 160 and y is (290 -
  // 80) / 2 = 105.
  addButton_ = std::make_shared<UIButton>(iconGlyph(kAddIcon),
                                          UIPoint{(kWidth - kAddSize) / 2.0f, (kTableHeight - kAddSize) / 2.0f},
                                          UISize{kAddSize, kAddSize}, 0);
  UIStyle::styleButton(addButton_.get(), 0, kLargeIconFontClass);
  addButton_->onClick = [this](UIButton*, const UIEvent&) {
    // onAdd is looked up at click time, so the owner may install it after the view is loaded.
    if (onAdd) onAdd();
  };
  root->addSubview(addButton_);
  *out = root;
}

void AccountSettingsAccountsViewController::viewDidUnload() {
  stopListening();
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
  table_.reset();
  addButton_.reset();
}

void AccountSettingsAccountsViewController::viewWillAppear(UIViewController*, AnyData*) {
  // The flag keeps a repeated appearance from registering twice. If registration fails it stays
  // false, so the next appearance tries again.
  if (!listening_) listening_ = lobbyManager_->addListener(&lobbyEvent, this);
  // Picks up account changes that happened while the page was not listening.
  table_->reloadData();
  addButton_->setHidden(lobbyManager_->getAccountCount() > 0);
}

void AccountSettingsAccountsViewController::viewWillDisappear(UIViewController*) { stopListening(); }

void AccountSettingsAccountsViewController::stopListening() {
  if (!listening_) return;
  lobbyManager_->removeListener(&lobbyEvent, this);
  listening_ = false;
}

uint64_t AccountSettingsAccountsViewController::numberOfRowsInSection(uint64_t) {
  const int count = lobbyManager_->getAccountCount();
  // A negative count must not reach the cast: -1 would become an enormous unsigned row count.
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

void AccountSettingsAccountsViewController::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table,
                                                       uint64_t index, bool) {
  table->dequeueReusableCell(out, AccountTableViewCell::kReuseIdentifier);
  auto* cell = dynamic_cast<AccountTableViewCell*>(out.get());
  const lby::LobbyAccount* account = lobbyManager_->getAccount(static_cast<int>(index));
  // If the account no longer exists, the dequeued cell is returned without being filled in.
  if (!cell || !account) return;
  cell->setAccount(*account, index);
  cell->setStatus(account->state);
}

void AccountSettingsAccountsViewController::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t) {
  auto cell = std::make_shared<AccountTableViewCell>();
  cell->onEdit = [this](uint64_t row) {
    if (onEdit) onEdit(row);
  };
  out = cell;
}

void AccountSettingsAccountsViewController::lobbyEvent(void* context, lby::LobbyManager*,
                                                       const lby::LobbyEvent& event) {
  // The context is the pointer given to addListener; removal passes the same function and pointer.
  static_cast<AccountSettingsAccountsViewController*>(context)->onLobbyEvent(event);
}

void AccountSettingsAccountsViewController::onLobbyEvent(const lby::LobbyEvent& event) {
  if (event.kind != lby::LEK_AccountState || !table_) return;
  const int count = lobbyManager_->getAccountCount();
  for (int i = 0; i < count; ++i) {
    // Accounts are compared by address, and the position in the manager's list doubles as the row
    // index, as in cellForRow.
    if (lobbyManager_->getAccount(i) != event.payload.accountState.account) continue;
    // A row out of view takes the account's state when it is shown again.
    if (auto* cell = dynamic_cast<AccountTableViewCell*>(table_->getVisibleCell(static_cast<uint64_t>(i)))) {
      cell->setStatus(event.payload.accountState.state);
    }
  }
}

}  // namespace app
