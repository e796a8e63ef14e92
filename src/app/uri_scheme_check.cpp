/*
 * Compares the command registered for the URI scheme with the running executable and shows a
 * dialog with the remedy when they differ. One key serves both as the dialog's option key and as
 * the settings entry that holds the user's answer, so warn can find what an earlier dialog stored.
 * Until settings are bound, nothing is remembered and each warn call shows the dialog.
 */
#include "app/uri_scheme_check.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/uri_scheme_registration.h"
#include "app/user_settings.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "foundation/utils/uuid.h"
#include "ui/commondialogs.h"

namespace {

constexpr char KEY_TEXT[] = "F986D102-0621-405A-B6E4-28A3AB93D48A";
constexpr uint32_t TEXT_WARNING = 76;
// The desktop registers a program for a URI scheme through its desktop file and xdg-mime: the
// remedy names both, with this executable's path.
constexpr char16_t TEXT_BROWSER_START_FAILS[] =
    u"Currently it is not possible to start the application via Web browser. To solve the problem, "
    u"copy vireska.desktop from the program's data folder to ~/.local/share/applications, let its "
    u"Exec line name the program (\"%s\" %%u) and run:\n"
    u"xdg-mime default vireska.desktop x-scheme-handler/tavikvireska";

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

std::u16string remedyText() {
  std::string exe;
  char16_t path[1024] = {};
  utils::utf8ToWide(urischeme::programPath(&exe) ? exe.c_str() : "/path/to/vireska", path, sizeof(path) / sizeof(path[0]));
  std::u16string out;
  // Replaces %s by the path and %% by a single percent sign, so (\"%s\" %%u) becomes
  // (\"/opt/vireska\" %u), the form that commandMatches accepts. The inserted path is not scanned
  // again, so percent signs in it stay as they are.
  for (const char16_t* p = TEXT_BROWSER_START_FAILS; *p; ++p) {
    if (p[0] == u'%' && p[1] == u's') {
      out += path;
      ++p;
    } else if (p[0] == u'%' && p[1] == u'%') {
      out += u'%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

bool registrationMatches() {
  std::string exec;
  std::string exe;
  return urischeme::readRegisteredCommand(&exec) && urischeme::programPath(&exe) && urischeme::commandMatches(exec, exe);
}

}  // namespace

UriSchemeCheck::UriSchemeCheck() {
  sys::UUID uuid;
  sys::uuidFromString(&uuid, KEY_TEXT);
  std::memcpy(key_.bytes, uuid.bytes, sizeof(key_.bytes));
}

void UriSchemeCheck::check() {
  if (!matches()) warn();
}

bool UriSchemeCheck::matches() {
  if (!registrationMatches()) return false;
  // With the stored answer gone, a registration that breaks again later brings the warning back.
  if (settings_) settings_->appSettings().remove(key_);
  return true;
}

std::shared_ptr<UIAlertDialog> UriSchemeCheck::warn() {
  uint32_t silenced = 0;
  // The presence of the entry silences the warning; the stored button value is not looked at.
  if (settings_ && settings_->appSettings().get(key_, &silenced)) return nullptr;
  UIDialogOptionKey option;
  std::memcpy(option.bytes, key_.bytes, sizeof(option.bytes));
  const std::u16string message = remedyText();
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), message.c_str(), DDB_OK, DDB_OK, &option);
  // OK with a confirm callback reports the button to the option toggle first.
  alert->setConfirmCallback([](UIDialog* dialog, AnyData*) { dialog->dismiss({}); });
  // The callback captures copies instead of this, so the alert may outlive the checker, but the
  // settings must outlive the alert.
  UserSettings* settings = settings_;
  const app::AppSettingsKey key = key_;
  alert->setOptionCallback([settings, key](UIDialog*, uint32_t button) {
    if (settings) settings->appSettings().set(key, button);
  });
  alert->show(nullptr);
  return alert;
}
