/*
 * Packs a logon's user name and password into one value, converting each text to UTF-8 within its
 * own buffer's size.
 */
#include "app/siteselection/logon_credentials.h"

#include "foundation/utils/text_conversion.h"

namespace app {

LogonCredentials makeLogonCredentials(const char16_t* user, const char16_t* password) {
  LogonCredentials credentials;
  utils::wideToUtf8(user, credentials.user, LogonCredentials::USER_BYTES);
  utils::wideToUtf8(password, credentials.password, LogonCredentials::PASSWORD_BYTES);
  return credentials;
}

}  // namespace app
