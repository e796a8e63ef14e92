#pragma once

#include <cstdint>

namespace app {

// A user name and password as a logon hands them to the lobby manager: UTF-8, cut at a
// character boundary so that the lobby's fixed fields (63 and 43 bytes) take them whole.
struct LogonCredentials {
  static constexpr uint32_t USER_BYTES = 64;
  static constexpr uint32_t PASSWORD_BYTES = 44;

  char user[USER_BYTES] = {};
  char password[PASSWORD_BYTES] = {};
};

// Either text may be null (taken as empty).
LogonCredentials makeLogonCredentials(const char16_t* user, const char16_t* password);

}  // namespace app
