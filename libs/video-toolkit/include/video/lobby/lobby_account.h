#pragma once

#include <cstdint>

#include "foundation/io/archive_types.h"
#include "foundation/utils/uuid.h"

namespace lby {

constexpr uint32_t LOBBY_ACCOUNT_CLOUD = io::fourCC("ovtr");
constexpr uint32_t LOBBY_ACCOUNT_SLOTS = 5;

// One cloud account in a slot of the lobby manager; a slot of type "ivld" is free. The password
// is a secret: kept in memory and in the keychain only, never printed. Main thread.
struct LobbyAccount {
  uint32_t type;
  uint32_t state;
  sys::UUID accountId;
  char user[64];
  char password[44];
  char serverUrl[256];
  char backendText[256];
  void* backendData;

  // A free slot.
  void reset();
};

}  // namespace lby
