#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// The export accounts of a simulated device, numbered from 1, and their states: an FTP account
// (code 1) answers 0 when ready and 2 when not, a cloud account (code 2) 1 when ready and 0 when
// not. Fixed after construction; any thread.
class ExportAccounts {
 public:
  static constexpr uint32_t COUNT_COMMAND = 0x0b620830;
  static constexpr uint32_t ACCOUNT_COMMAND = 0x0b5e0c30;
  static constexpr uint32_t STATE_A_COMMAND = 0x0b360430;
  static constexpr uint32_t STATE_B_COMMAND = 0x0b820130;

  explicit ExportAccounts(std::vector<ExportAccount> accounts) : accounts_(std::move(accounts)) {}
  // The two ready accounts of a device that is given none.
  static std::vector<ExportAccount> defaults();

  // False when the command is none of these; errorCode is set for a refused request.
  bool handle(uint32_t command, uint16_t line, const uint8_t* payload, size_t size,
              std::vector<uint8_t>& reply, uint32_t& errorCode) const;

 private:
  const std::vector<ExportAccount> accounts_;
};

}  // namespace devicesim
