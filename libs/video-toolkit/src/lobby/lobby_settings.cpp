#include "video/lobby/lobby_settings.h"

#include <cstring>

namespace lby {

namespace {

constexpr char BUILT_IN_PASSPHRASE[] = "vR7#kQ2m!Tz9@wL4";
static_assert(sizeof(BUILT_IN_PASSPHRASE) == LOBBY_PASSPHRASE_LENGTH + 1);

char passphrase[LOBBY_PASSPHRASE_LENGTH + 1] = "vR7#kQ2m!Tz9@wL4";
char portalEndpoint[LOBBY_PORTAL_ENDPOINT_BYTES] = "";

}  // namespace

const char* defaultLobbyPassphrase() { return passphrase; }

bool setDefaultLobbyPassphrase(const char* text) {
  if (!text || std::strlen(text) != LOBBY_PASSPHRASE_LENGTH) return false;
  std::memcpy(passphrase, text, LOBBY_PASSPHRASE_LENGTH + 1);
  return true;
}

void resetDefaultLobbyPassphrase() { std::memcpy(passphrase, BUILT_IN_PASSPHRASE, sizeof(passphrase)); }

const char* cloudPortalEndpoint() { return portalEndpoint; }

bool setCloudPortalEndpoint(const char* url) {
  if (!url || std::strlen(url) >= LOBBY_PORTAL_ENDPOINT_BYTES) return false;
  std::memcpy(portalEndpoint, url, std::strlen(url) + 1);
  return true;
}

}  // namespace lby
