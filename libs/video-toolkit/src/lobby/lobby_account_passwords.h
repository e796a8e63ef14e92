#pragma once

#include <cstdint>

namespace sys {
class Keychain;
}

namespace lby {

struct LobbyAccount;

// Removes the sealed account passwords whose account is not among the listed ones: a crash
// between saving the accounts file and the keychain leaves them behind. An account password is a
// 16-byte key holding UTF-8 text with one terminating zero and no description; site passwords,
// also under 16-byte ids, end in a UTF-16 zero and stay. Main thread.
void removeOrphanedAccountPasswords(sys::Keychain* keychain, LobbyAccount* const* accounts,
                                    uint32_t count);

}  // namespace lby
