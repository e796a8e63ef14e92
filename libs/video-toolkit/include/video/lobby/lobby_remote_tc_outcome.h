#pragma once

#include <cstdint>

namespace lby {

constexpr uint32_t RTC_NO_REPORT = 0xFFFFFFFF;

// What one workflow event of a transcoder-site login reports: a lobby event kind (RTC_NO_REPORT:
// none) with event 6's reason, and whether it decides the login's outcome. The outcome is
// decided once; an event that does not decide it (the cut camera list) carries no lobby.
struct RemoteTCReport {
  uint32_t kind;
  uint32_t reason;
  bool decides;
};

// For the workflow events other than the workflow's end and a failed target, which fill or
// give up the lobby themselves. Pure.
RemoteTCReport remoteTCReport(uint32_t workflowEvent, uint32_t code);

}  // namespace lby
