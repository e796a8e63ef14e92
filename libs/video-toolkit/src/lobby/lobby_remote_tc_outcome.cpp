/*
 * Translates a workflow event and its code into the report for the lobby through one stateless
 * switch; events it does not know give RTC_NO_REPORT.
 */
#include "video/lobby/lobby_remote_tc_outcome.h"

#include "lobby_remote_tc_items.h"
#include "video/lobby/lobby_event.h"
#include "video/workflow/xcmworkflow.h"

namespace lby {

namespace {

constexpr uint32_t SUSPEND_ACCESS_DENIED = 127;

}  // namespace

RemoteTCReport remoteTCReport(uint32_t workflowEvent, uint32_t code) {
  switch (workflowEvent) {
    case xcmworkflow::XWE_TargetSuspended:
      // Only this suspend code is reported; the others give RTC_NO_REPORT.
      if (code == SUSPEND_ACCESS_DENIED) return {LEK_AuthenticationFailed, 0, true};
      return {RTC_NO_REPORT, 0, false};
    case xcmworkflow::XWE_DeviceMessage:
      return {LEK_DnsFailed, 0, true};
    case RTC_AccessDenied:
      return {LEK_AuthenticationFailed, 0, true};
    case RTC_NotReachable:
      return {LEK_TimedOut, 0, true};
    case RTC_FirmwareTooOld:
      // Three causes share LEK_Unsupported, so the second value tells them apart: 1 wrong type, 2
      // old firmware, 3 no cameras.
      return {LEK_Unsupported, 2, true};
    case RTC_WrongDeviceType:
      return {LEK_Unsupported, 1, true};
    case RTC_OtherDevice:
      return {LEK_StoredDataCorrupt, 0, true};
    case RTC_NoCameras:
      return {LEK_Unsupported, 3, true};
    case RTC_CameraListCut:
      return {LEK_DeviceLimit, 0, false};
    default:
      return {RTC_NO_REPORT, 0, false};
  }
}

}  // namespace lby
