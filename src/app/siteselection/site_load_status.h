#pragma once

#include <cstdint>
#include <string>

namespace lby {
struct LobbyEvent;
}

namespace app {

// What a lobby event does to the activity bar under the logon status line.
enum SiteLoadIndicator : uint32_t { SLI_Unchanged = 0, SLI_Start = 1, SLI_Stop = 2 };

// The logon screen's reaction to one lobby event: the status line (kept as it is when hasText
// is false) and the activity bar.
struct SiteLoadStatus {
  bool hasText = false;
  std::u16string text;
  SiteLoadIndicator indicator = SLI_Stop;
};

// The status text of a lobby event kind, or null for kinds that have none of their own.
const char16_t* siteLoadStatusText(uint32_t kind);

// The status line and bar for the event, with the texts that depend on its payload.
SiteLoadStatus siteLoadStatus(const lby::LobbyEvent& event);

}  // namespace app
