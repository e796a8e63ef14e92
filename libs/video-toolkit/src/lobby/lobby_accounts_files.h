#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"

namespace io {
class IOManager;
}

namespace lby {

struct LobbyAccount;

constexpr char LOBBY_ACCOUNTS_FILE[] = "user.lobbyaccounts";
constexpr char LOBBY_ACCOUNTS_INDEX_FILE[] = "user.lobbyaccounts.index";
constexpr uint32_t LOBBY_ACCOUNTS_VERSION = 0x1001;
constexpr uint32_t LOBBY_ACCOUNTS_INDEX_VERSION = 0x1000;

// An account as the accounts file keeps it: no password.
struct StoredLobbyAccount {
  uint32_t type;
  sys::UUID accountId;
  char user[64];
  char serverUrl[256];
};

struct LobbyAccountsIndexEntry {
  sys::UUID siteId;
  sys::UUID accountId;
  uint32_t state;  // 0 not confirmed since the account's last site list, 1 confirmed
};

// Which account reported which site. Owned by the lobby manager; main thread.
struct LobbyAccountsIndex {
  explicit LobbyAccountsIndex(utils::IHeap* heap, io::IOManager* io) : ioManager(io), entries(heap) {}
  io::IOManager* ioManager;
  utils::InlineVector<LobbyAccountsIndexEntry, 512> entries;
};

using StoredAccountFn = void (*)(void* context, const StoredLobbyAccount& account);

// Calls add for each stored account in order; true when the file was read to its end.
bool loadLobbyAccounts(io::IOManager* ioManager, StoredAccountFn add, void* context);
// Writes the accounts whole (the old file stays on failure); false when it was not written.
bool saveLobbyAccounts(io::IOManager* ioManager, LobbyAccount* const* accounts, uint32_t count);
bool loadLobbyAccountsIndex(LobbyAccountsIndex* index);
bool saveLobbyAccountsIndex(const LobbyAccountsIndex& index);

}  // namespace lby
