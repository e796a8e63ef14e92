#include "app/uri_scheme_check.h"

#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/uri_scheme_registration.h"
#include "app/user_settings.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/uuid.h"
#include "ui/commondialogs.h"

namespace {

constexpr char KEY_TEXT[] = "F986D102-0621-405A-B6E4-28A3AB93D48A";
constexpr uint32_t TEXT_WARNING = 76;
constexpr uint32_t TEXT_BROWSER_START_FAILS = 43;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

bool registrationMatches() {
  std::string exec;
  if (!urischeme::readRegisteredCommand(&exec)) return false;
  char* exe = realpath("/proc/self/exe", nullptr);
  if (!exe) return false;
  const bool matches = urischeme::commandMatches(exec, exe);
  free(exe);
  return matches;
}

}  // namespace

UriSchemeCheck::UriSchemeCheck() {
  sys::UUID uuid;
  sys::uuidFromString(&uuid, KEY_TEXT);
  std::memcpy(key_.bytes, uuid.bytes, sizeof(key_.bytes));
}

void UriSchemeCheck::check() {
  if (!registrationMatches()) {
    warn();
    return;
  }
  if (settings_) settings_->appSettings().remove(key_);
}

std::shared_ptr<UIAlertDialog> UriSchemeCheck::warn() {
  uint32_t silenced = 0;
  if (settings_ && settings_->appSettings().get(key_, &silenced)) return nullptr;
  UIDialogOptionKey option;
  std::memcpy(option.bytes, key_.bytes, sizeof(option.bytes));
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), text(TEXT_BROWSER_START_FAILS), DDB_OK, DDB_OK,
                                               &option);
  // OK with a confirm callback reports the button to the option toggle first.
  alert->setConfirmCallback([](UIDialog* dialog, AnyData*) { dialog->dismiss({}); });
  UserSettings* settings = settings_;
  const app::AppSettingsKey key = key_;
  alert->setOptionCallback([settings, key](UIDialog*, uint32_t button) {
    if (settings) settings->appSettings().set(key, button);
  });
  alert->show(nullptr);
  return alert;
}
