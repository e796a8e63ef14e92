/*
 * Translates a lobby event into what the logon screen shows. siteLoadStatus chooses the activity
 * bar's action from the event kind, takes the general text for that kind and replaces it where the
 * wording depends on the payload or the stage of the logon. The functions keep no state, so the
 * result depends on the event alone.
 */
#include "app/siteselection/site_load_status.h"

#include "foundation/utils/text_conversion.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/lobby_event.h"

namespace app {

namespace {

constexpr const char16_t* kCheckingLocalAccess = u"Checking if local access to site is possible...";
constexpr const char16_t* kLogonTimedOut =
    u"Logon to site timed out. Checking if local access to site is possible...";
constexpr const char16_t* kSiteNotFound =
    u"The site was not found. Check if the gateway is running and connected to the network.";
constexpr const char16_t* kSiteFoundLocally =
    u"The site was found in the local network. Tap 'Retry' to continue.";

// Units of the internal-error detail shown in brackets, terminator included.
constexpr uint64_t kDetailUnits = 128;

// Reasons other than 1 to 3 get the general text for unsupported sites.
const char16_t* unsupportedText(uint32_t reason) {
  switch (reason) {
    case 1: return u"The device is not supported.";
    case 2: return u"The firmware version is not supported. Update to the latest available version.";
    case 3: return u"The device configuration is not supported: no transcoding service available.";
    default: return siteLoadStatusText(lby::LEK_Unsupported);
  }
}

// Kinds not listed stop the bar, so a new event kind that means work in progress has to be added
// here. A loaded site leaves the bar as it is, because the logon goes on with zone detection.
SiteLoadIndicator indicatorFor(uint32_t kind) {
  switch (kind) {
    case lby::LEK_DeterminingType:
    case lby::LEK_Loading:
    case lby::LEK_ZoneDetectionStarted:
    case lby::LEK_HostSearchStarted: return SLI_Start;
    case lby::LEK_Loaded:
    case lby::LEK_Unsupported:
    case lby::LEK_DeviceLimit: return SLI_Unchanged;
    default: return SLI_Stop;
  }
}

}  // namespace

const char16_t* siteLoadStatusText(uint32_t kind) { return lby::lobbyEventText(kind); }

SiteLoadStatus siteLoadStatus(const lby::LobbyEvent& event) {
  SiteLoadStatus status;
  status.indicator = indicatorFor(event.kind);
  const char16_t* text = siteLoadStatusText(event.kind);
  // A payload member is read only under its own event kind, here and for the error detail below.
  switch (event.kind) {
    case lby::LEK_Unsupported: text = unsupportedText(event.payload.unsupported.reason); break;
    case lby::LEK_ZoneDetectionStarted: text = kCheckingLocalAccess; break;
    case lby::LEK_HostSearchStarted: text = kLogonTimedOut; break;
    case lby::LEK_HostSearchAnswered:
      // The manager answers with the site's id only when a host was found.
      text = event.payload.hostSearchAnswered.siteId == sys::UUID{} ? kSiteNotFound
                                                                     : kSiteFoundLocally;
      break;
    default: break;
  }
  // The indicator is already set at this point, so an event without a text still moves the bar
  // while the status line stays.
  if (!text) return status;
  status.hasText = true;
  status.text = text;
  const char* detail = event.kind == lby::LEK_InternalError ? event.payload.internalError.message
                                                            : nullptr;
  // A null or empty detail leaves out the brackets. Otherwise it goes on a line of its own, so a
  // detail "disk full" adds a second line reading "(disk full)".
  if (detail && *detail) {
    char16_t wide[kDetailUnits];
    utils::utf8ToWide(detail, wide, kDetailUnits);
    status.text += u"\n(";
    status.text += wide;
    status.text += u")";
  }
  return status;
}

}  // namespace app
