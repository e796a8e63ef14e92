/*
 * Deletes keychain entries that look like account passwords but belong to no listed account. The
 * keys are gathered first, then each is checked against the accounts and, if unlisted, by the form
 * of its value.
 */
#include "lobby/lobby_account_passwords.h"

#include <cstring>
#include <vector>

#include "foundation/platform/keychain.h"
#include "video/lobby/lobby_account.h"

namespace lby {

namespace {

constexpr uint32_t ID_BYTES = sizeof(sys::UUID::bytes);

bool isListed(const uint8_t* key, LobbyAccount* const* accounts, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (std::memcmp(accounts[i]->accountId.bytes, key, ID_BYTES) == 0) return true;
  }
  return false;
}

// UTF-8 text with its terminating zero, the only zero byte, and no description.
bool hasAccountPasswordForm(sys::Keychain* keychain, const uint8_t* key) {
  char value[sizeof(LobbyAccount::password)];
  // Starts non-empty, so a description that get leaves unwritten is not mistaken for an empty one.
  char16_t description[2] = {u'x', 0};
  const sys::KeychainResult found =
      keychain->get(key, ID_BYTES, value, sizeof(value), description, 2);
  // valueSize counts the terminator. UTF-16 text such as "ab" has zero bytes before the end and
  // fails the memchr test.
  const bool form = found.found && found.valueSize > 0 && value[found.valueSize - 1] == 0 &&
                    std::memchr(value, 0, found.valueSize - 1) == nullptr && description[0] == 0;
  std::memset(value, 0, sizeof(value));
  return form;
}

}  // namespace

void removeOrphanedAccountPasswords(sys::Keychain* keychain, LobbyAccount* const* accounts,
                                    uint32_t count) {
  struct Id {
    uint8_t bytes[ID_BYTES];
  };
  // Collected before anything is removed, so the keychain does not change while it is being
  // visited.
  std::vector<Id> keys;
  keychain->visitKeys(
      [](void* context, const void* key, uint32_t length) {
        if (length != ID_BYTES) return;
        Id id;
        std::memcpy(id.bytes, key, ID_BYTES);
        static_cast<std::vector<Id>*>(context)->push_back(id);
      },
      &keys);
  for (const Id& id : keys) {
    if (!isListed(id.bytes, accounts, count) && hasAccountPasswordForm(keychain, id.bytes)) {
      keychain->remove(id.bytes, ID_BYTES);
    }
  }
}

}  // namespace lby
