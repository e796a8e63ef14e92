/*
 * Runs a dialog with two pages, a list of accounts and a form for adding or changing one, and
 * writes the results into the lobby manager. The list page's callbacks and the accessory button
 * lead to addAccount or editAccount, which set accountIdx_, prepare the form and push it. The OK
 * button and the accessory button serve both pages: their handlers ask which page is on top, and
 * updateNavigationBar relabels them to match. Saving or removing an account resets accountIdx_ to
 * -1 and pops back to the list.
 */
#include "app/siteselection/account_settings_dialog.h"

#include <cstring>

#include "app/siteselection/account_settings_accounts_view_controller.h"
#include "app/siteselection/account_settings_edit_account_view_controller.h"
#include "app/user_settings.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t kDialogKind = 4;
constexpr uint32_t TEXT_ADD_ACCOUNT = 13;
constexpr uint32_t TEXT_LIST_DESCRIPTION = 14;
constexpr uint32_t TEXT_EDIT_DESCRIPTION = 18;
constexpr uint32_t TEXT_LIMIT_REACHED = 21;
constexpr uint32_t TEXT_REMOVE_ACCOUNT = 22;
constexpr uint32_t TEXT_ADD = 49;
constexpr uint32_t TEXT_DONE = 60;
constexpr uint32_t TEXT_SAVE = 70;
constexpr uint32_t TEXT_WARNING = 76;
constexpr UISize kAccessorySize{140.0f, 32.0f};
// Outlined on white as the dialogs' Cancel, its title the dark grey (the unstyled teal and bisque
// stood 2.5:1).
constexpr uint32_t kAccessoryStyle = 6;
constexpr uint32_t kAccessoryFontClass = 1;
constexpr float kDescriptionHeight = 50.0f;
constexpr int32_t kDescriptionColour = 37;
// These sizes also serve as byte counts when applyAccount copies a stored record, so they must not
// exceed the record's own arrays. The form's buffers use the same numbers, 64 and 44.
constexpr uint32_t kUserBytes = 64;
constexpr uint32_t kPasswordBytes = 44;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// What an account record is made of, kept apart from the record the lobby manager may free.
struct AccountData {
  uint32_t type;
  char user[kUserBytes];
  char password[kPasswordBytes];
  char serverUrl[sizeof(lby::LobbyAccount::serverUrl)];
};

lby::LobbyAccount* addRecord(lby::LobbyManager* lobbies, const AccountData& data) {
  return lobbies->addAccount(data.type, data.user, data.password, data.serverUrl);
}

}  // namespace

AccountSettingsDialog::AccountSettingsDialog(UserSettings* settings, lby::LobbyManager* lobbyManager)
    : UIDialog(UISize{kWidth, kHeight}, DDB_OK, kDialogKind, nullptr, 0),
      listPage_(std::make_shared<AccountSettingsAccountsViewController>(lobbyManager)),
      editPage_(std::make_shared<AccountSettingsEditAccountViewController>()),
      settings_(settings),
      lobbyManager_(lobbyManager) {
  listPage_->onAdd = [this] { addAccount(); };
  listPage_->onEdit = [this](uint64_t row) { editAccount(row); };
  // The callback closes nothing by itself: confirm() calls dismiss when the list is on top, and on
  // the form it applies the account and leaves the dialog open.
  setConfirmCallback([this](UIDialog*, AnyData*) { confirm(); });
}

AccountSettingsDialog::~AccountSettingsDialog() = default;

void AccountSettingsDialog::updateButtonStates() {
  // Pages left from an earlier showing go first; otherwise the list would be pushed on top of
  // them.
  popAllViewControllers(NTA_None);
  pushViewController(listPage_, NTA_None, nullptr);
}

void AccountSettingsDialog::buildContent(std::shared_ptr<UIView>&) {
  accessory_ = std::make_shared<UIButton>(text(TEXT_ADD_ACCOUNT), UIPoint{0.0f, 0.0f}, kAccessorySize, 0);
  UIStyle::styleButton(accessory_.get(), kAccessoryStyle, kAccessoryFontClass);
  // One handler is enough for both pages because the page on top is looked up at the moment of the
  // click.
  accessory_->onClick = [this](UIButton*, const UIEvent&) { accessoryPressed(); };
}

void AccountSettingsDialog::getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) {
  if (index == 0) {
    *out = accessory_;
  } else {
    out->reset();
  }
}

void AccountSettingsDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  description_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{contentSize->width, kDescriptionHeight},
                                             text(TEXT_LIST_DESCRIPTION));
  description_->getLabel()->setTextAlignment(2);
  description_->getLabel()->setTextColor(paletteColor(kDescriptionColour));
  *out = description_;
}

bool AccountSettingsDialog::isEditPageOnTop() const { return getTopViewController() == editPage_; }

void AccountSettingsDialog::updateNavigationBar(UIViewController* top) {
  UIDialog::updateNavigationBar(top);
  // Before buildContent has made the button there is nothing to relabel. description_ is used
  // below without a test of its own, so it has to exist by the time accessory_ does.
  if (!accessory_) return;
  if (top == editPage_.get()) {
    // An index of 2 means an existing account, giving Save and an enabled Remove; -1 means a new
    // one, giving Add and a disabled Remove.
    setButtonTitle(DDB_OK, text(accountIdx_ >= 0 ? TEXT_SAVE : TEXT_ADD));
    accessory_->setTitle(text(TEXT_REMOVE_ACCOUNT));
    // Disabling Remove for a new account keeps a click from reaching the assertion in
    // removeAccount.
    accessory_->setEnabled(accountIdx_ >= 0);
    description_->setText(text(TEXT_EDIT_DESCRIPTION));
  } else if (top == listPage_.get()) {
    setButtonTitle(DDB_OK, text(TEXT_DONE));
    accessory_->setTitle(text(TEXT_ADD_ACCOUNT));
    accessory_->setEnabled(true);
    description_->setText(text(TEXT_LIST_DESCRIPTION));
  }
}

void AccountSettingsDialog::confirm() {
  if (isEditPageOnTop()) {
    applyAccount();
    return;
  }
  if (settings_) settings_->save();   // none without a settings folder
  dismiss({});
}

void AccountSettingsDialog::accessoryPressed() {
  if (isEditPageOnTop()) {
    removeAccount();
  } else {
    addAccount();
  }
}

void AccountSettingsDialog::addAccount() {
  // The limit is tested here, before the form opens, and not again in applyAccount. The fifth
  // account can still be added, when the count is 4; at 5 the alert appears instead.
  if (lobbyManager_->getAccountCount() >= static_cast<int>(kMaxAccounts)) {
    auto alert = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), text(TEXT_LIMIT_REACHED), DDB_OK, DDB_OK, nullptr);
    alert->show(nullptr);
    return;
  }
  accountIdx_ = -1;
  editPage_->prepare(nullptr);
  pushViewController(editPage_, NTA_FromRight, nullptr);
}

void AccountSettingsDialog::editAccount(uint64_t row) {
  const lby::LobbyAccount* account = lobbyManager_->getAccount(static_cast<int>(row));
  if (!account) return;
  accountIdx_ = static_cast<int32_t>(row);
  // The form reads the prepared account as it appears, so this has to come before the push.
  editPage_->prepare(account);
  pushViewController(editPage_, NTA_FromRight, nullptr);
}

void AccountSettingsDialog::applyAccount() {
  // A null here means a new account is being added, and the rest of the method branches on it.
  lby::LobbyAccount* edited = accountIdx_ >= 0 ? lobbyManager_->getAccount(accountIdx_) : nullptr;
  AccountData data{};
  data.type = editPage_->chosenType();
  // UTF-8 whole: a user name or password beyond ASCII stays as typed.
  utils::wideToUtf8(editPage_->userField()->getText(), data.user, sizeof(data.user));
  utils::wideToUtf8(editPage_->passwordField()->getText(), data.password, sizeof(data.password));
  // An edited account keeps the server it was made for.
  if (edited) std::memcpy(data.serverUrl, edited->serverUrl, sizeof(data.serverUrl));
  // The copy above takes the whole array, so the last byte is forced to zero to guarantee an end
  // to the string whatever the record held.
  data.serverUrl[sizeof(data.serverUrl) - 1] = 0;

  if (data.password[0] == 0) {
    editPage_->showError(AccountSettingsEditAccountViewController::E_EmptyPassword);
    return;
  }
  // The search may return the very record being edited, as when just the password changes. That is
  // no duplicate, hence the comparison with edited.
  void* found = lobbyManager_->findAccountData(data.type, data.user, data.serverUrl);
  if (found && found != edited) {
    editPage_->showError(AccountSettingsEditAccountViewController::E_DuplicateUser);
    return;
  }
  if (edited) {
    // The new record first, so that a failed add leaves the account as it was.
    lby::LobbyAccount* added = addRecord(lobbyManager_, data);
    if (added) {
      lobbyManager_->removeAccount(edited);
    } else if (lobbyManager_->getAccountCount() >= static_cast<int>(lby::LOBBY_ACCOUNT_SLOTS)) {
      // Every slot is taken: the old record makes room and comes back when the new one fails.
      AccountData old{};
      // The fields are copied out before the removal because edited must not be read after it.
      old.type = edited->type;
      std::memcpy(old.user, edited->user, sizeof(old.user));
      std::memcpy(old.password, edited->password, sizeof(old.password));
      std::memcpy(old.serverUrl, edited->serverUrl, sizeof(old.serverUrl));
      lobbyManager_->removeAccount(edited);
      added = addRecord(lobbyManager_, data);
      if (!added) addRecord(lobbyManager_, old);
    }
    if (!added) return;
  } else if (!addRecord(lobbyManager_, data)) {
    // A failed add leaves the form open with what was typed.
    return;
  }
  accountIdx_ = -1;
  popViewController(NTA_FromLeft, nullptr);
}

void AccountSettingsDialog::removeAccount() {
  FATAL_ASSERT_MSG(accountIdx_ != -1, "accountIdx != -1");
  // If the record is already gone there is nothing to remove, and the dialog still returns to the
  // list.
  if (lby::LobbyAccount* account = lobbyManager_->getAccount(accountIdx_)) lobbyManager_->removeAccount(account);
  accountIdx_ = -1;
  popViewController(NTA_FromLeft, nullptr);
}

}  // namespace app
