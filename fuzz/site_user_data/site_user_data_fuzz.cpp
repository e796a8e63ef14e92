// Reads outside bytes as the body of "user.sitedata" (behind its 12-byte header): the read must end,
// keep every list within its bounds and write back what it kept, which reads back the same. The
// inputs are held to the size of a large file, so that the time per input stays bounded (run with
// -timeout=2 -max_len=65536; the corpus run under CTest takes milliseconds).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/lobby/lobby_user_data.h"

namespace {

constexpr size_t INPUT_LIMIT = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INPUT_LIMIT) return 0;
  std::vector<uint8_t> file = {'r', 'l', 'u', 'd', 1, 0, 0, 0, 12, 0, 0, 0};
  file.insert(file.end(), data, data + size);
  LobbyUserData userData(nullptr);
  if (!userData.deserialize(file.data(), file.size())) __builtin_trap();
  if (userData.getFavorites().getNumFavorites() > 16) __builtin_trap();
  for (const Favorite& favorite : userData.getFavorites().favorites()) {
    if (favorite.name[FAVORITE_NAME_UNITS - 1]) __builtin_trap();
  }
  std::vector<uint8_t> written;
  if (!userData.serialize(&written)) __builtin_trap();
  LobbyUserData again(nullptr);
  if (!again.deserialize(written.data(), written.size())) __builtin_trap();
  std::vector<uint8_t> rewritten;
  if (!again.serialize(&rewritten) || rewritten != written) __builtin_trap();
  return 0;
}
