#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace devicesim {

// The export accounts of a simulated device (two network accounts: account 1 of kind 1 and
// account 2 of kind 2, both ready). Any thread.
class ExportAccounts {
 public:
  static constexpr uint32_t COUNT_COMMAND = 0x0b620830;
  static constexpr uint32_t ACCOUNT_COMMAND = 0x0b5e0c30;
  static constexpr uint32_t STATE_A_COMMAND = 0x0b360430;
  static constexpr uint32_t STATE_B_COMMAND = 0x0b820130;
  static constexpr uint32_t ACCOUNTS = 2;

  // False when the command is none of these; errorCode is set for a refused request.
  bool handle(uint32_t command, uint16_t line, const uint8_t* payload, size_t size,
              std::vector<uint8_t>& reply, uint32_t& errorCode);
};

}  // namespace devicesim
