#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace lby {

class Lobby;
class LobbyInfo;
struct LobbyAccount;

enum LobbyEventKind : uint32_t {
  LEK_DeterminingType = 0,
  LEK_Loading = 1,
  LEK_Loaded = 2,
  LEK_AuthenticationFailed = 3,
  LEK_TimedOut = 4,
  LEK_DnsFailed = 5,
  LEK_Unsupported = 6,
  LEK_StoredDataCorrupt = 7,
  LEK_InternalError = 8,
  LEK_Finished = 9,  // the manager destroys the lobby after the listeners
  LEK_ZoneDetectionStarted = 10,
  LEK_ZoneSelected = 11,
  LEK_SitesAdded = 12,
  LEK_SitesRemoved = 13,
  LEK_Duplicated = 14,
  LEK_AccountSiteStatus = 15,
  LEK_AccountState = 16,
  LEK_DeviceLimit = 17,
  LEK_HostSearchStarted = 18,
  LEK_HostSearchAnswered = 19,
  LEK_NotReachable = 20,  // nothing listened at the address for any remote back-end
};

// One lobby event; copied by value into the main task queue (with the site list of event 12),
// so every other pointer in it must outlive the event's dispatch.
struct LobbyEvent {
  uint32_t kind;
  Lobby* object;  // the lobby concerned, or null
  union {
    struct {
      uint32_t reason;
    } unsupported;  // 6
    struct {
      const char* message;  // UTF-8 or null
    } internalError;  // 8
    struct {
      uint32_t zone;  // 0 no answer, 1 local, 2 internet
    } zoneSelected;  // 11
    struct {
      LobbyAccount* account;  // null for an imported file
      const LobbyInfo* sites;
      uint32_t count;
    } sitesAdded;  // 12
    struct {
      sys::UUID accountId;
    } sitesRemoved;  // 13
    struct {
      sys::UUID formerSiteId;
    } duplicated;  // 14
    struct {
      sys::UUID siteId;
      uint32_t status;
    } siteStatus;  // 15
    struct {
      uint32_t state;
      LobbyAccount* account;
    } accountState;  // 16
    struct {
      sys::UUID siteId;
      uint32_t zero;
      uint8_t mac[6];
    } hostSearchStarted;  // 18
    struct {
      sys::UUID siteId;
      uint8_t ipv4[4];
      uint8_t ipv6[16];
    } hostSearchAnswered;  // 19
    struct {
      uint32_t leftOut;  // sources of a management system that found the site full; 0: not counted
    } deviceLimit;  // 17
  } payload;
};

// A zeroed event of that kind.
LobbyEvent makeLobbyEvent(uint32_t kind, Lobby* object);
// The text the site logon screen shows for the kind (English), or null for kinds without one.
const char16_t* lobbyEventText(uint32_t kind);

}  // namespace lby
