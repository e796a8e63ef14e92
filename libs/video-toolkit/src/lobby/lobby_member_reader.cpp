#include "lobby/lobby_member_reader.h"

#include <cstring>

namespace lby {

// The length of text[0, n) without a UTF-8 sequence that the cut at n left incomplete.
uint32_t LobbyMemberReader::completeUtf8Length(const char* text, uint32_t n) {
  uint32_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return n;
  const auto lead = static_cast<uint8_t>(text[start - 1]);
  const uint32_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n - (start - 1) < length ? start - 1 : n;
}

}  // namespace lby
