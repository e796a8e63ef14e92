/*
 * Returns an account to all zero bytes with an invalid type.
 */
#include "video/lobby/lobby_account.h"

#include <cstring>

#include "video/lobby/lobby_info.h"

namespace lby {

void LobbyAccount::reset() {
  std::memset(this, 0, sizeof(*this));
  type = LOBBY_TYPE_INVALID;
}

}  // namespace lby
