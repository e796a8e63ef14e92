#pragma once

#include <cstdint>

namespace lby {

class LobbyInfo;

// Reads the members of a site record object (bytes, size) as unarchiveLobbyContent would when they
// are laid out as the writer lays them out without remote access: each tag in written order with
// the writer's type and width, a label of whole units that fits uncut, a thumbnail whose count
// matches its bytes, and nothing else. True with info filled in; false for any other form or when
// memory is short, with info untouched.
bool readWrittenLobbyContent(const uint8_t* bytes, uint64_t size, LobbyInfo* info);

}  // namespace lby
