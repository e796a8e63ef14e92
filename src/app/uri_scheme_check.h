#pragma once

#include <memory>

#include "app/settings/app_settings_key_values.h"

class UIAlertDialog;
class UserSettings;

// Checks that the desktop starts this executable for the program's URI scheme and warns once a
// launch URI arrives while it does not, with the desktop file and xdg-mime line that mend it; the user can silence the warning, and a later match
// forgets that choice. Main thread only.
class UriSchemeCheck {
 public:
  UriSchemeCheck();

  // The settings whose remembered answers hold the silencing; bound once they are loaded.
  void bindSettings(UserSettings* settings) { settings_ = settings; }
  // Every failure to read the registration counts as a mismatch. check warns at once; matches
  // only reports, so that the caller can warn when the screen is free for it.
  void check();
  bool matches();
  // Shows the warning unless the user silenced it; returns the alert shown, or null.
  std::shared_ptr<UIAlertDialog> warn();

  const app::AppSettingsKey& key() const { return key_; }

 private:
  UserSettings* settings_ = nullptr;
  app::AppSettingsKey key_;
};
