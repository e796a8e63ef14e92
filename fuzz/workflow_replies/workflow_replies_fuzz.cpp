// The recorder login and network configuration reply readers over arbitrary payloads. The first
// byte picks the command (and the privilege rank); the rest is the reply.
#include <cstddef>
#include <cstdint>

#include "foundation/utils/heap.h"
#include "video/configuration/config_data.h"
#include "video/configuration/network_config.h"
#include "video/lobby/lobby.h"
#include "video/lobby/remote_host_record.h"
#include "video/workflow/xcmworkflow_kyvo.h"

namespace {

const uint32_t LOGIN_COMMANDS[] = {0x00bc0c30, 0x00241430, 0x0b600c30, 0xd0090830, 0xd0ab0c30,
                                   0xd0070c30, 0xd02a0c30, 0xd0620c30};
const uint32_t VERIFY_COMMANDS[] = {0x0b600c30, 0x00241430, 0x00bc0c30, 0x007c1030,
                                    0x0b061030, 0x09540230, 0x0a0e0230};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  const uint8_t pick = data[0] & 15;
  if (pick < 8) {
    lby::Lobby* lobby = lby::createLobby(utils::defaultHeap(), false, nullptr);
    lby::RemoteHostRecord record;
    record.firmwareVersion = (data[0] & 0x40) ? 0x03510000 : 0x03140000;
    // The camera list first, so that identities, details and rights find cameras to fill.
    xcmworkflow::readKyvoReply(0xd0070c30, body, length, lobby, record, data[0] >> 4 & 3);
    xcmworkflow::readKyvoReply(LOGIN_COMMANDS[pick], body, length, lobby, record, data[0] >> 4 & 3);
    lby::destroyLobby(lobby);
  } else {
    cfg::DeviceConfigRecord record(utils::defaultHeap());
    cfg::readVerificationReply(VERIFY_COMMANDS[(pick - 8) % 7], body, length, record);
  }
  return 0;
}
