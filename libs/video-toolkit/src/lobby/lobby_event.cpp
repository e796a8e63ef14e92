/*
 * Builds zeroed lobby events and maps event kinds to fixed English texts.
 */
#include "video/lobby/lobby_event.h"

#include <cstring>

namespace lby {

LobbyEvent makeLobbyEvent(uint32_t kind, Lobby* object) {
  LobbyEvent event;
  // Clears the whole struct, so members not set below read as zero instead of whatever was on the
  // stack.
  std::memset(&event, 0, sizeof(event));
  event.kind = kind;
  event.object = object;
  return event;
}

// The texts are literals with static lifetime, so a caller may keep the pointer and must not free
// it.
const char16_t* lobbyEventText(uint32_t kind) {
  switch (kind) {
    case LEK_DeterminingType: return u"Determining site type...";
    case LEK_Loading: return u"Loading...";
    case LEK_Loaded: return u"The site is loaded.";
    case LEK_AuthenticationFailed: return u"The authentication failed.";
    case LEK_TimedOut: return u"The connection timed out.";
    case LEK_DnsFailed: return u"The DNS lookup failed.";
    case LEK_NotReachable: return u"The device is not reachable.";
    case LEK_Unsupported: return u"The remote site type is not supported.";
    case LEK_StoredDataCorrupt: return u"The stored site data is corrupt.";
    case LEK_InternalError: return u"An internal error occurred.";
    case LEK_ZoneSelected: return u"The network zone is selected.";
    case LEK_SitesAdded: return u"The site is added.";
    case LEK_SitesRemoved: return u"The site is removed.";
    case LEK_Duplicated: return u"The site is duplicated.";
    case LEK_DeviceLimit:
      return u"The maximum number of devices per site is exceeded. Some devices are not shown.";
    // A kind without a text gives null, which callers must check before use.
    default: return nullptr;
  }
}

}  // namespace lby
