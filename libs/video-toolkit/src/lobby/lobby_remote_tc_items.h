#pragma once

#include <cstddef>
#include <cstdint>

namespace lby {
class Lobby;
struct RemoteHostRecord;
}  // namespace lby
namespace xcmworkflow {
struct Item;
}

namespace lby {

// Workflow events of the transcoder-site login, posted by its steps.
enum RemoteTCEvent : uint32_t {
  RTC_AccessDenied = 1001,
  RTC_NotReachable = 1002,
  RTC_FirmwareTooOld = 1003,
  RTC_WrongDeviceType = 1004,
  RTC_OtherDevice = 1005,
  RTC_NoCameras = 1006,
  RTC_CameraListCut = 1007,
};

// Lowest packed firmware versions the login accepts.
constexpr uint32_t RTC_MIN_RECORDER_VERSION = 30000;
constexpr uint32_t RTC_MIN_TRANSCODER_VERSION = 56000;

// "host" or "host:port" (port 0: none) as a workflow target's host; IPv6 literals bracketed so
// that the port stays apart.
void remoteTCTargetHost(const char* host, uint16_t port, char* out, size_t size);

// The login steps. Each initialises item with the lobby as its user data; the workflow's target
// carries the RemoteHostRecord. Steps that find out what answers insert the next login step.
void initCheckForLocalAccessItem(xcmworkflow::Item* item, Lobby* lobby);
void initDetermineRemoteHostTypeItem(xcmworkflow::Item* item, Lobby* lobby);
void initLoginTranscoderSiteItem(xcmworkflow::Item* item, Lobby* lobby);
void initGatherEncoderLineInfoItem(xcmworkflow::Item* item, Lobby* lobby);

// Fills the lobby from what the login learnt: the host's services, one device per video line,
// and the site record. secure is the login address's scheme. The number of entries that found the
// site full.
uint32_t fillRemoteTCLobby(Lobby* lobby, const RemoteHostRecord& record, bool secure);

}  // namespace lby
