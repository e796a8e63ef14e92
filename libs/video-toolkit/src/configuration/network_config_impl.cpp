/*
 * Takes a list of network devices through a check or an address change, one workflow per run.
 * startVerification builds a chain of steps, stores the options as flags and values in each
 * target's storage and starts the group. onReachability reads those flags and inserts the
 * verification, DHCP or fixed-address steps, which in turn insert the scan or wait that follows a
 * change. Builders fill in requests, handlers turn replies into the next action, and results go
 * straight into the caller's DeviceConfigRecord. onWorkflowEvent translates engine events into
 * listener codes. Starting a new run stops the former one.
 */
#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "video/configuration/address_plan.h"
#include "video/configuration/config_data.h"
#include "video/configuration/network_config.h"
#include "video/workflow/xcmworkflow.h"
#include "xcmplus/exception.h"
#include "xcmplus/network_scanner.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcmutils.h"

namespace cfg {

using namespace xcmworkflow;

namespace {

// Target storage keys.
constexpr uint32_t KEY_ADDRESS = 1;
constexpr uint32_t KEY_MASK = 2;
constexpr uint32_t KEY_GATEWAY = 3;
// Optional, unlike the three keys above: buildSetIp gives up without address, mask or gateway but
// merely leaves out this request.
constexpr uint32_t KEY_FOURTH = 4;
// The keys from here on are flags, set to 1 by startVerification or left unset. KEY_REMOTE is also
// cleared during the run, once the remote host has been tried.
constexpr uint32_t KEY_DHCP = 6;
constexpr uint32_t KEY_VERIFY = 9;
constexpr uint32_t KEY_REMOTE = 10;
constexpr uint32_t KEY_LOCAL = 11;

constexpr uint32_t STORAGE_BYTES = 16384;
// Passed to the engine by onReachability and recognised again in onWorkflowEvent, where it becomes
// NCC_WaitingForCredentials.
constexpr uint32_t SUSPEND_CREDENTIALS = 129;
// Posted by buildWait and handled in the same switch as the engine's own event kinds, so its value
// must differ from theirs.
constexpr uint32_t EVENT_WAITING = 1001;
constexpr uint32_t ERROR_REFUSED = 64;
constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t RESTART_DELAY_MS = 5000;
constexpr uint32_t PING_TIMEOUT_MS = 5000;
constexpr uint32_t SCAN_TIMEOUT_MS = 10000;

constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_CAPABILITIES = 0x0b600c30;
constexpr uint32_t CMD_NAME = 0x00241430;
constexpr uint32_t CMD_MAC = 0x00bc0c30;
constexpr uint32_t CMD_IPV4 = 0x007c1030;
constexpr uint32_t CMD_IPV6 = 0x0b061030;
constexpr uint32_t CMD_HTTP_PORT = 0x09540230;
constexpr uint32_t CMD_HTTPS_PORT = 0x0a0e0230;
constexpr uint32_t CMD_SET_DHCP = 0x00af0131;
constexpr uint32_t CMD_SET_IPV4 = 0x007c1031;
constexpr uint32_t CMD_SET_MASK = 0x007d1031;
constexpr uint32_t CMD_SET_GATEWAY = 0x007f1031;
constexpr uint32_t CMD_SET_FOURTH = 0x0b491031;
constexpr uint32_t CMD_RESTART = 0x08110031;
constexpr uint32_t CMD_PING = 0x00010830;
constexpr uint32_t CMD_LINE_NAME = 0x00191430;
constexpr uint32_t CMD_POSITION = 0x0bdf0c31;
constexpr uint32_t CMD_ORIENTATION = 0x0be50c31;
constexpr uint32_t CMD_HEIGHT = 0x0be10c31;

constexpr double PI = 3.14159265358979323846;

bool given(uint32_t v) { return v != 0 && v != 0xffffffffu; }

// Declared early because readVerificationReply calls it ahead of its definition. It can let
// xcmplus::Exception out, so go through readVerificationReply, which turns that into -1.
int32_t readVerificationFields(uint32_t command, const uint8_t* payload, size_t size,
                               DeviceConfigRecord& record);

// This is the caller's own record, whose address describe stored as user data. Handlers write into
// it directly, so the records must stay in place until the workflow is stopped.
DeviceConfigRecord* recordOf(Target* t) { return static_cast<DeviceConfigRecord*>(getTargetUserData(t)); }

// The item goes with XWA_Insert, the delay is in milliseconds, and a suspend code of 0 asks for no
// suspension.
StepResult act(uint32_t action, Item* item = nullptr, uint32_t delay = 0, uint32_t suspend = 0) {
  StepResult r;
  r.action = action;
  r.item = item;
  r.delay = delay;
  r.suspendCode = suspend;
  return r;
}

void ipv4Text(uint32_t address, char* out, size_t size) {
  std::snprintf(out, size, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                address & 255);
}

// May be 0 when the port is not known. hostWithPort then leaves the port off, except where a
// caller puts in 443 or 80 first.
uint16_t localPort(const DeviceConfigRecord& r) {
  return r.secure ? r.networkAccess.localHttpsPort : r.networkAccess.localHttpPort;
}
uint16_t remotePort(const DeviceConfigRecord& r) {
  return r.secure ? r.networkAccess.remoteHttpsPort : r.networkAccess.remoteHttpPort;
}

// A host of up to 127 characters with its port; a port always fits behind it in TARGET_HOST_BYTES.
// A longer host is refused, out left empty: cut short it would name another host.
bool hostWithPort(char* out, size_t size, const char* host, uint16_t port) {
  out[0] = 0;
  // Looking at 128 bytes is enough to tell 127 characters, which pass, from anything longer,
  // without reading on to the end.
  if (strnlen(host, 128) > 127) {
    return false;
  }
  if (port) {
    std::snprintf(out, size, "%.127s:%u", host, port);
  } else {
    std::snprintf(out, size, "%.127s", host);
  }
  return true;
}

// On false the target keeps the host it had, so the caller has to decide whether to fail or skip
// the step.
bool pointAt(Target* target, const char* host, uint16_t port) {
  char text[TARGET_HOST_BYTES];
  if (!hostWithPort(text, sizeof text, host, port)) {
    return false;
  }
  setTargetUrl(target, text, nullptr, nullptr);
  return true;
}

// The result of pointAt needs no check here: dotted text has at most 15 characters, far below the
// limit of 127.
void pointAtIpv4(Target* target, uint32_t address, uint16_t port) {
  char text[16];
  ipv4Text(address, text, sizeof text);
  pointAt(target, text, port);
}

// The items every target shares; the chain's order is set by the steps.
struct Items {
  Item* verify = nullptr;
  Item* setDhcp = nullptr;
  Item* setIp = nullptr;
  Item* scanOnce = nullptr;   // after a scanner command
  Item* scanFive = nullptr;   // after SetDHCP
  Item* waitLong = nullptr;   // after a scanner command: 15 retries
  Item* waitShort = nullptr;  // after SetIP: 10 retries
};

// Works because every initItem call in startVerification and makeItem passes the address of items_
// as user data. An item set up with other user data must not use these handlers.
Items* itemsOf(Item* item) { return static_cast<Items*>(getItemUserData(item)); }

// The scanner's answer is dropped. Whether the new settings took is found out by the Scan or Wait
// item inserted right after the command.
void onScannerAnswer(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}

// --- CheckReachability ---------------------------------------------------------------------

void buildReachability(Item*, Target*, XcmRequestList& list) { list.add().command = CMD_VERSION; }

// Picks the path of a target from its flags and the error. With KEY_VERIFY a reachable device goes
// on to verification and an unreachable one gets one try at its remote host. Without it, a
// reachable device is reconfigured directly and an unreachable one through the scanner. Access
// denied leads to a request for credentials on both paths.
StepResult onReachability(Item* item, Target* target, const xcmplus::XcmHeader& header,
                          xcmplus::XcmInputStream&, int32_t) {
  DeviceConfigRecord* record = recordOf(target);
  Items* items = itemsOf(item);
  uint32_t e = header.errorCode;
  // An answer without error is not enough when a user name was given: checkUserLevel must accept
  // that user too, or the reply is handled as access denied.
  if (e == 0 && record->networkAccess.user[0] && !checkUserLevel(target, record->networkAccess.user)) {
    e = ERROR_ACCESS_DENIED;
  }
  if (getStorageFlag(target, KEY_VERIFY)) {
    if (e == 0) {
      if (getTargetPrivilege(target) >= 1) {
        // The verified mark lives in the record and outlasts the run, so a device that passed
        // before skips the verification requests.
        return record->verified ? act(XWA_Next) : act(XWA_Insert, items->verify);
      }
      e = ERROR_ACCESS_DENIED;
    } else if (e != ERROR_ACCESS_DENIED) {
      if (!getStorageFlag(target, KEY_REMOTE)) {
        return act(XWA_Fail);
      }
      // Cleared before the repeat, so that a second failure finds no flag and ends in XWA_Fail
      // instead of looping between attempts.
      writeStorageFlag(target, KEY_REMOTE, 0);
      uint16_t port = remotePort(*record);
      // With no remote port stored, a secure record is tried at port 443 and any other at port 80.
      if (!pointAt(target, record->networkAccess.remoteHost, port ? port : (record->secure ? 443 : 80))) {
        return act(XWA_Fail);
      }
      return act(XWA_Repeat);
    }
  } else {
    if (e == 0) {
      return act(XWA_Insert, getStorageFlag(target, KEY_DHCP) ? items->setDhcp : items->setIp);
    }
    if (e != ERROR_ACCESS_DENIED) {
      // Not reachable at its old address: reconfigured through the scanner, by its MAC.
      const uint8_t* mac = getTargetInfo(target).mac;
      // Under DHCP the three addresses are passed as 0, since the device gets its own. Scan then
      // has to find out which one it received.
      if (getStorageFlag(target, KEY_DHCP)) {
        xcmplus::NetworkScanner::setIpAddress(mac, 0, 0, 0, true, &onScannerAnswer, target);
        return act(XWA_Insert, items->scanOnce, RESTART_DELAY_MS);
      }
      uint32_t address, mask, gateway;
      if (getStorageU32(target, KEY_ADDRESS, address) && getStorageU32(target, KEY_MASK, mask) &&
          getStorageU32(target, KEY_GATEWAY, gateway)) {
        xcmplus::NetworkScanner::setIpAddress(mac, address, mask, gateway, false, &onScannerAnswer,
                                              target);
      }
      return act(XWA_Insert, items->waitLong, RESTART_DELAY_MS);
    }
  }
  // Only access denied gets this far. The target stays suspended until setTargetCredentials
  // supplies a login and resumes it.
  return act(XWA_Retry, nullptr, 0, SUSPEND_CREDENTIALS);
}

// --- VerifyDeviceSupport ---------------------------------------------------------------------

void buildVerify(Item*, Target* target, XcmRequestList& list) {
  for (uint32_t c : {CMD_CAPABILITIES, CMD_NAME, CMD_MAC, CMD_IPV4, CMD_IPV6, CMD_HTTP_PORT, CMD_HTTPS_PORT}) {
    list.add().command = c;
  }
  // Set ahead of the replies, as an assumption that onVerify and readVerificationFields take back
  // on failure. completeVerify has the last word.
  recordOf(target)->verified = 1;
}

StepResult onVerify(Item*, Target* target, const xcmplus::XcmHeader& header,
                    xcmplus::XcmInputStream& in, int32_t) {
  DeviceConfigRecord* record = recordOf(target);
  if (header.errorCode) {
    if (header.errorCode == ERROR_REFUSED) {
      setTargetStatus(target, NCS_CapabilitiesRefused);
    }
    record->verified = 0;
    return act(XWA_Fail);
  }
  // The parser gets the raw unread bytes and opens its own stream on them, so it does not depend
  // on the workflow and a short payload cannot throw through this handler.
  int32_t status = readVerificationReply(header.command, in.current(), in.unread(), *record);
  // The first problem found is kept: a MAC mismatch is not overwritten by a later reply that is
  // short.
  if (status != 0 && getTargetStatus(target) == 0) {
    setTargetStatus(target, status);
  }
  // A MAC mismatch lets the step go on, but the status it set stays, so completeVerify still
  // leaves the record unverified.
  return act(status == 0 || status == NCS_MacMismatch ? XWA_Next : XWA_Fail);
}

void completeVerify(Item*, Target* target, StepResult& result) {
  // A device that failed (another device at the address, a reply short of its fields) is checked
  // again by the next run, which would otherwise take the record as verified and pass it unseen.
  recordOf(target)->verified = getTargetStatus(target) == 0 && result.action != XWA_Fail ? 1 : 0;
}

// --- SetDHCP, SetIP ------------------------------------------------------------------------

void buildSetDhcp(Item*, Target*, XcmRequestList& list) {
  XcmRequest& r = list.add();
  r.command = CMD_SET_DHCP;
  r.payload.writeU8(1);
}

StepResult onSetDhcp(Item* item, Target*, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&,
                     int32_t) {
  if (header.errorCode) {
    return act(XWA_Retry, nullptr, RESTART_DELAY_MS);
  }
  // The device now takes an address that is not known here, so it is looked for by a scan with the
  // larger retry count.
  return act(XWA_Insert, itemsOf(item)->scanFive);
}

// Addresses travel as dotted text, not as four bytes, the same form in which the CMD_IPV4 reply is
// read back.
void addAddress(XcmRequestList& list, uint32_t command, uint32_t address) {
  char text[16];
  ipv4Text(address, text, sizeof text);
  XcmRequest& r = list.add();
  r.command = command;
  r.payload.writeString(text);
}

void buildSetIp(Item*, Target* target, XcmRequestList& list) {
  uint32_t address, mask, gateway, fourth;
  if (!getStorageU32(target, KEY_ADDRESS, address) || !getStorageU32(target, KEY_MASK, mask) ||
      !getStorageU32(target, KEY_GATEWAY, gateway)) {
    // No address is left to assign (or no mask or gateway was given): nothing is changed.
    setTargetStatus(target, -1);
    return;
  }
  // DHCP is switched off first and the restart comes last, so that all address settings are sent
  // before the device drops its connection.
  XcmRequest& dhcp = list.add();
  dhcp.command = CMD_SET_DHCP;
  dhcp.payload.writeU8(0);
  addAddress(list, CMD_SET_IPV4, address);
  addAddress(list, CMD_SET_MASK, mask);
  addAddress(list, CMD_SET_GATEWAY, gateway);
  if (getStorageU32(target, KEY_FOURTH, fourth)) {
    addAddress(list, CMD_SET_FOURTH, fourth);
  }
  XcmRequest& restart = list.add();
  restart.command = CMD_RESTART;
  restart.payload.writeU8(1);
}

StepResult onSetIp(Item* item, Target* target, const xcmplus::XcmHeader& header,
                   xcmplus::XcmInputStream&, int32_t pending) {
  // The restart's reply may be lost with the connection: no error.
  if (header.errorCode && header.command != CMD_RESTART) {
    // The failure is only noted here. The replies still outstanding are taken first, and the last
    // one decides.
    setTargetStatus(target, -1);
  }
  // With a fourth address six requests go out, otherwise five. Deciding before none is pending
  // would insert the Wait item while settings are still being answered.
  if (pending > 0) {
    return act(XWA_Next);
  }
  // A status of -1, from a refused setting or from a builder that found no address, ends the
  // target here. Otherwise Wait looks for the device at its new address.
  return getTargetStatus(target) == 0 ? act(XWA_Insert, itemsOf(item)->waitShort) : act(XWA_Fail);
}

// --- scan and wait items ---------------------------------------------------------------------

void buildScan(Item*, Target*, XcmRequestList& list) {
  XcmRequest& r = list.add();
  r.command = CMD_SCAN;
  r.timeout = SCAN_TIMEOUT_MS;
}

// Shared by scanOnce and scanFive, which differ just in the retry count given to makeItem.
StepResult onScan(Item*, Target* target, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& in,
                  int32_t) {
  if (header.errorCode) {
    return act(XWA_Retry, nullptr, RESTART_DELAY_MS);
  }
  if (in.unread() >= 4) {
    uint32_t address = in.readU32();
    // An answer that is too short or holds no usable address leaves the target pointed where it
    // was, and the chain goes on.
    if (given(address)) {
      DeviceConfigRecord* record = recordOf(target);
      // Stored in the record as well as in the target's URL, because buildLocal later takes the
      // address from the record.
      record->networkAccess.localIPv4 = address;
      pointAtIpv4(target, address, localPort(*record));
    }
  }
  return act(XWA_Next);
}

void buildWait(Item* item, Target* target, XcmRequestList& list) {
  // After an address change the device is looked for at its new address.
  uint32_t address;
  DeviceConfigRecord* record = recordOf(target);
  // The comparison makes the switch happen once: when the step is built again, localIPv4 already
  // equals the stored address. DHCP targets are left alone, as onScan has pointed them at the
  // address found.
  if (!getStorageFlag(target, KEY_DHCP) && getStorageU32(target, KEY_ADDRESS, address) &&
      record->networkAccess.localIPv4 != address) {
    record->networkAccess.localIPv4 = address;
    pointAtIpv4(target, address, localPort(*record));
  }
  // Tells the listener that the device is being waited for; onWorkflowEvent reports it as
  // NCC_WaitingAfterAddressChange.
  WorkflowEvent e;
  e.kind = EVENT_WAITING;
  postEvent(item, target, e);
  XcmRequest& r = list.add();
  r.command = CMD_PING;
  r.timeout = PING_TIMEOUT_MS;
}

StepResult onWait(Item*, Target*, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&, int32_t) {
  // An unanswered ping is expected while the device restarts, so it is retried after five seconds
  // until the item's retries run out.
  return header.errorCode ? act(XWA_Retry, nullptr, RESTART_DELAY_MS) : act(XWA_Next);
}

// --- GatherDeviceInformation -----------------------------------------------------------------

void buildGather(Item*, Target* target, XcmRequestList& list) {
  uint32_t lines = recordOf(target)->verifiedCapabilities.videoLineCount;
  // A device with fewer than two lines needs no names to tell them apart, so nothing is asked.
  if (lines < 2) {
    return;
  }
  // The device's count is bounded by what one step may ask.
  lines = lines < list.capacity() ? lines : list.capacity();
  for (uint16_t line = 1; line <= lines; ++line) {
    XcmRequest& r = list.add();
    r.command = CMD_LINE_NAME;
    r.line = line;
  }
}

StepResult onGather(Item*, Target* target, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& in,
                    int32_t) {
  // Names are optional: a refused or short reply just leaves that line out of the list, and the
  // target goes on. The test of the command also covers a step that asked nothing.
  if (header.command == CMD_LINE_NAME && header.errorCode == 0 && in.unread() >= 2) {
    // Room for 32 units and a terminator, matching the 32 units that LineNameList::append keeps.
    char16_t name[33];
    xcmutils::readString(in, name, 33);
    recordOf(target)->lineNames.append(name, header.line);
  }
  return act(XWA_Next);
}

// --- VerifyExternalHostname, EnforceLocalAccess ------------------------------------------------

void buildExternal(Item*, Target* target, XcmRequestList& list) {
  DeviceConfigRecord* record = recordOf(target);
  // Without a remote host there is nothing to compare, and the target keeps its present URL.
  if (!record->networkAccess.remoteHost[0]) {
    return;
  }
  if (!pointAt(target, record->networkAccess.remoteHost, remotePort(*record))) {
    setTargetStatus(target, NCS_ExternalHostMismatch);   // a host that long leads to no device
    return;
  }
  list.add().command = CMD_MAC;
}

// Compares with the MAC the record expects. A reply under six bytes is compared as all zeros, so
// it does not match a record that has a MAC.
bool macMatches(const DeviceConfigRecord& record, xcmplus::XcmInputStream& in) {
  uint8_t mac[6] = {};
  if (in.unread() >= 6) {
    in.readBytes(mac, 6);
  }
  return std::memcmp(mac, record.discovered.mac, 6) == 0;
}

StepResult onExternal(Item*, Target* target, const xcmplus::XcmHeader& header,
                      xcmplus::XcmInputStream& in, int32_t) {
  // A remote host that does not answer is let through; only an answer from a device with another
  // MAC fails the target. onLocal is stricter and fails on an error too.
  if (header.command != CMD_MAC || header.errorCode) {
    return act(XWA_Next);
  }
  if (!macMatches(*recordOf(target), in)) {
    setTargetStatus(target, NCS_ExternalHostMismatch);
    return act(XWA_Fail);
  }
  return act(XWA_Next);
}

void buildLocal(Item*, Target* target, XcmRequestList& list) {
  // The flag is set for records that began without a local IPv4 address but want local access. The
  // address used below was filled in during the run, by the CMD_IPV4 reply for instance.
  if (!getStorageFlag(target, KEY_LOCAL)) {
    return;
  }
  DeviceConfigRecord* record = recordOf(target);
  uint16_t port = localPort(*record);
  pointAtIpv4(target, record->networkAccess.localIPv4, port ? port : (record->secure ? 443 : 80));
  list.add().command = CMD_MAC;
}

StepResult onLocal(Item*, Target* target, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& in,
                   int32_t) {
  // A command of 0 means that buildLocal sent no request, so there is no reply to judge.
  if (header.command == 0) {
    return act(XWA_Next);
  }
  if (header.errorCode || !macMatches(*recordOf(target), in)) {
    setTargetStatus(target, NCS_LocalAddressUnreachable);
    return act(XWA_Fail);
  }
  return act(XWA_Next);
}

// --- ChangeCameraPosition ----------------------------------------------------------------------

// Degrees as a fraction of a half turn in 64 bits.
uint64_t halfTurns(double degrees) {
  // A half turn is 2 to the power of 63: 90 degrees gives 0x4000000000000000 and -90 gives
  // 0xC000000000000000 in two's complement.
  double v = degrees / 180.0 * 9223372036854775808.0;
  // Exactly 180 degrees would be one more than int64_t can hold, and converting it is undefined.
  // As a longitude it is the same meridian as -180, so both get the same bits.
  if (v >= 9223372036854775808.0) {
    return 0x8000000000000000ull;
  }
  if (v <= -9223372036854775808.0) {
    return 0x8000000000000000ull;
  }
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// Radians as a fraction of a whole turn in 32 bits.
uint32_t turns(double radians) {
  double r = std::fmod(radians, 2 * PI);
  // fmod keeps the sign of its argument, so negative angles are moved up by a turn: a quarter turn
  // back becomes three quarters forward, about 0xC0000000.
  if (r < 0) r += 2 * PI;
  double v = r / PI * 2147483648.0;
  // A tiny negative angle can round to a full turn after the addition. That would be 4294967296,
  // one too many for 32 bits, and a full turn equals 0.
  return v >= 4294967296.0 ? 0 : static_cast<uint32_t>(v);
}

void buildPosition(Item*, Target* target, XcmRequestList& list) {
  DeviceConfigRecord* record = recordOf(target);
  if (!record->changeCameraPosition) {
    return;
  }
  // The service login replaces the target's credentials only if the present user does not reach
  // that level. It then stays in use for the target.
  if (!checkUserLevel(target, "service")) {
    setTargetCredentials(target, record->serviceUser, record->servicePassword);
  }
  const uint16_t line = record->verifiedCapabilities.value25 ? record->alternativePositionLine
                                                              : record->positionLine;
  XcmRequest& position = list.add();
  position.command = CMD_POSITION;
  position.line = line;
  // The first 16-bit value is the length of the whole payload and the second its kind. A full
  // position takes 2 + 2 + 8 + 8 + 4 = 24 bytes, so a changed field means a changed length.
  if (record->positionKind == 2) {
    // Longitude first: the order in which the device reports the position.
    position.payload.writeU16(24).writeU16(2);
    position.payload.writeU64(halfTurns(record->longitude)).writeU64(halfTurns(record->latitude));
    // Altitude has 16 fraction bits: 12.5 is sent as 819200. Rounding to the nearest step keeps
    // small values from being cut towards zero.
    position.payload.writeS32(static_cast<int32_t>(std::lround(record->altitude * 65536.0)));
  } else {
    // A position without coordinates is just the four header bytes.
    position.payload.writeU16(4).writeU16(0);
  }
  XcmRequest& orientation = list.add();
  orientation.command = CMD_ORIENTATION;
  orientation.line = line;
  // The lengths again count the four header bytes: 4 with no angle, 4 + 4 = 8 with one, 4 + 3 * 4
  // = 16 with all of them. The last case needs orientation to hold exactly three angles.
  if (record->orientationKind == 1) {
    orientation.payload.writeU16(4).writeU16(0);
  } else if (record->orientationKind == 2) {
    orientation.payload.writeU16(8).writeU16(1).writeU32(turns(record->orientation[0]));
  } else if (record->orientationKind == 3) {
    orientation.payload.writeU16(16).writeU16(2);
    for (double a : record->orientation) orientation.payload.writeU32(turns(a));
  }
  // A height of 0 or less means none was given, and no request is sent. A height of 2.5 is written
  // as 163840.
  if (record->height > 0) {
    // In 1/65536 metres, the unit in which the device reports it.
    XcmRequest& height = list.add();
    height.command = CMD_HEIGHT;
    height.line = line;
    height.payload.writeU16(8).writeU16(1).writeS32(static_cast<int32_t>(std::lround(record->height * 65536.0)));
  }
}

// One refused request out of position, orientation and height fails the target.
StepResult onPosition(Item*, Target*, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&, int32_t) {
  return header.errorCode ? act(XWA_Fail) : act(XWA_Next);
}

// --- the object ---------------------------------------------------------------------------------

class NetworkConfigImpl final : public NetworkConfig {
 public:
  NetworkConfigImpl(utils::IHeap* heap, sys::TaskQueueManaged* queue) : heap_(heap), queue_(queue) {}
  // The workflow holds pointers to this object and to items_, so it must be stopped before they go
  // away.
  ~NetworkConfigImpl() override { stop(); }

  void startVerification(const NetworkConfigOptions& options, ConfigData* data,
                         NetworkConfigListener listener, void* context) override {
    // Ends a run still in progress before listener_, context_ and items_ are overwritten, since
    // its steps and events use them.
    stop();
    listener_ = listener;
    context_ = context;
    wf_ = createWorkflow(heap_, queue_, &onWorkflowEvent, this, "NetworkConfig");
    ItemGroup* group = createGroup(wf_);
    Item* check = getGroupFirstItem(group);
    initItem(check, &buildReachability, &onReachability, nullptr, &items_, "CheckReachability", 1);
    Item* gather = appendItem(check);
    initItem(gather, &buildGather, &onGather, nullptr, &items_, "GatherDeviceInformation", 1);
    Item* external = appendItem(gather);
    initItem(external, &buildExternal, &onExternal, nullptr, &items_, "VerifyExternalHostname", 1);
    Item* local = appendItem(external);
    initItem(local, &buildLocal, &onLocal, nullptr, &items_, "EnforceLocalAccess", 1);
    Item* position = appendItem(local);
    initItem(position, &buildPosition, &onPosition, nullptr, &items_, "ChangeCameraPosition", 1);
    // The items from here on are not appended to the chain. They run when a handler returns them
    // with XWA_Insert, and must exist before the group starts because onReachability picks from
    // items_.
    items_.verify = makeItem(group, &buildVerify, &onVerify, &completeVerify, "VerifyDeviceSupport", 1);
    items_.setDhcp = makeItem(group, &buildSetDhcp, &onSetDhcp, nullptr, "SetDHCP", 1);
    items_.setIp = makeItem(group, &buildSetIp, &onSetIp, nullptr, "SetIP", 1);
    items_.scanOnce = makeItem(group, &buildScan, &onScan, nullptr, "Scan", 1);
    items_.scanFive = makeItem(group, &buildScan, &onScan, nullptr, "Scan", 5);
    items_.waitLong = makeItem(group, &buildWait, &onWait, nullptr, "Wait", 15);
    items_.waitShort = makeItem(group, &buildWait, &onWait, nullptr, "Wait", 10);

    // Records beyond MAX_TARGETS take no part in the run.
    uint32_t count = data->getCount() < MAX_TARGETS ? data->getCount() : MAX_TARGETS;
    auto* infos = static_cast<TargetInfo*>(heap_->allocate(sizeof(TargetInfo) * (count ? count : 1),
                                                           alignof(TargetInfo)));
    for (uint32_t i = 0; i < count; ++i) {
      new (&infos[i]) TargetInfo();
      describe(*data->getRecord(i), infos[i]);
    }
    addTarget(wf_, infos, count, STORAGE_BYTES);
    heap_->deallocate(infos);

    // One plan serves the whole list, so each call to next moves on and the targets get different
    // addresses in record order.
    AddressPlan plan(options.firstIPv4, options.subnetMask, options.gateway);
    for (uint32_t i = 0; i < count; ++i) {
      Target* t = getTarget(wf_, i);
      const DeviceConfigRecord& r = *data->getRecord(i);
      // Either the option of this run or an earlier setVerifyOnly is enough to keep the devices'
      // addresses unchanged.
      if (options.verifyOnly || verifyOnly_) writeStorageFlag(t, KEY_VERIFY, 1);
      if (r.networkAccess.remoteHost[0]) writeStorageFlag(t, KEY_REMOTE, 1);
      // Decided before the run, while localIPv4 still holds what the caller knew; verification may
      // fill it in later.
      if (!given(r.networkAccess.localIPv4) && r.localAccessWanted) writeStorageFlag(t, KEY_LOCAL, 1);
      if (options.useDhcp) {
        writeStorageFlag(t, KEY_DHCP, 1);
        // A DHCP target takes no address from the plan and stores none, so the scanner and wait
        // steps see just the flag.
        continue;
      }
      uint32_t address;
      // When the plan has run out, the key stays unset and buildSetIp fails the target without
      // changing the device.
      if (plan.next(address)) writeStorageBinary(t, KEY_ADDRESS, &address, 4);
      if (given(options.subnetMask)) writeStorageBinary(t, KEY_MASK, &options.subnetMask, 4);
      if (given(options.gateway)) writeStorageBinary(t, KEY_GATEWAY, &options.gateway, 4);
      if (given(options.fourthAddress)) writeStorageBinary(t, KEY_FOURTH, &options.fourthAddress, 4);
    }
    // Must come last: the first step reads the flags and addresses written above.
    startNextGroup(wf_);
  }

  // Clearing wf_ makes a second call do nothing and turns setTargetCredentials and retryTarget
  // into no-ops. The namespace prefix is needed because this method hides the function of the same
  // name.
  void stop() override {
    if (wf_) {
      xcmworkflow::stop(wf_);
      wf_ = nullptr;
    }
  }

  void setTargetCredentials(uint32_t index, const char* user, const char* password) override {
    Target* t = wf_ ? getTarget(wf_, index) : nullptr;
    if (!t) {
      return;
    }
    // The login goes into the record as well as the target, because onReachability checks the user
    // name kept in the record.
    DeviceConfigRecord* record = recordOf(t);
    std::snprintf(record->networkAccess.user, 20, "%s", user ? user : "");
    std::snprintf(record->networkAccess.password, 44, "%s", password ? password : "");
    xcmworkflow::setTargetCredentials(t, user, password);
    // Resuming comes after the new login is in place; the other way round the step could run again
    // with the refused one.
    if (isTargetSuspended(t)) {
      resumeTarget(t);
    }
  }

  void retryTarget(uint32_t index) override {
    if (Target* t = wf_ ? getTarget(wf_, index) : nullptr) {
      restartTarget(wf_, t, true);
    }
  }

  // Read when startVerification writes the flags, so targets already running keep their mode.
  void setVerifyOnly(uint8_t verifyOnly) override { verifyOnly_ = verifyOnly; }

  utils::IHeap* heap() const { return heap_; }

 private:
  Item* makeItem(ItemGroup* group, RequestBuilder b, ReplyHandler h, CompletionStep c,
                 const char* name, uint32_t retries) {
    Item* item = createItem(group);
    initItem(item, b, h, c, &items_, name, retries);
    return item;
  }

  // Chooses the first address to try: local IPv4, then local IPv6, then the remote host.
  // onReachability may later switch a target to the remote host.
  void describe(DeviceConfigRecord& r, TargetInfo& info) {
    std::memcpy(info.mac, r.discovered.mac, 6);
    std::snprintf(info.user, sizeof info.user, "%s", r.networkAccess.user);
    std::snprintf(info.password, sizeof info.password, "%s", r.networkAccess.password);
    static const uint8_t NO_IPV6[16] = {};
    if (given(r.networkAccess.localIPv4)) {
      char text[16];
      ipv4Text(r.networkAccess.localIPv4, text, sizeof text);
      hostWithPort(info.host, sizeof info.host, text, localPort(r));
    } else if (std::memcmp(r.networkAccess.localIPv6, NO_IPV6, 16) != 0) {
      // The brackets keep the colons of the address apart from the port, as in [fe80::1]:443.
      // INET6_ADDRSTRLEN counts the terminator, so two more bytes make room for both brackets.
      char text[INET6_ADDRSTRLEN + 2] = "[";
      inet_ntop(AF_INET6, r.networkAccess.localIPv6, text + 1, INET6_ADDRSTRLEN);
      std::strcat(text, "]");
      hostWithPort(info.host, sizeof info.host, text, localPort(r));
    } else {
      hostWithPort(info.host, sizeof info.host, r.networkAccess.remoteHost, remotePort(r));
    }
    info.secure = r.secure;
    // Read back by recordOf. It points at the caller's record itself, so results need no copying
    // at the end.
    info.userData = &r;
    info.line = 0;
  }

  static void onWorkflowEvent(void* context, Workflow* wf, const WorkflowEvent& e) {
    auto* self = static_cast<NetworkConfigImpl*>(context);
    if (!self->listener_) {
      return;
    }
    const uint32_t index = e.target ? getTargetIndex(wf, e.target) : 0;
    const int32_t status = static_cast<int32_t>(e.code);
    // Events that leave this at -1 are not passed on, such as a target that is done with a nonzero
    // status or a suspension for another reason.
    int64_t code = -1;
    switch (e.kind) {
      case XWE_WorkflowDone:
        code = NCC_AllDone;
        break;
      case XWE_TargetStarted:
      case XWE_TargetResumed:
        code = NCC_Started;
        break;
      case XWE_TargetDone:
        code = status == 0 ? int64_t{NCC_Done} : -1;
        break;
      case XWE_TargetSuspended:
        code = e.code == SUSPEND_CREDENTIALS ? int64_t{NCC_WaitingForCredentials} : -1;
        break;
      case XWE_TargetFailed:
        // Statuses 1 to 5 map to consecutive codes: 3 gives NCC_UnsupportedDevice + 2. The
        // listener codes must keep the order of the statuses. Anything else, such as -1, is
        // NCC_Failed.
        code = status >= 1 && status <= 5 ? NCC_UnsupportedDevice + status - 1 : int64_t{NCC_Failed};
        break;
      case EVENT_WAITING:
        code = NCC_WaitingAfterAddressChange;
        break;
      default:
        break;
    }
    if (code >= 0) {
      self->listener_(self->context_, self, static_cast<uint32_t>(code), index);
    }
  }

  utils::IHeap* heap_;
  sys::TaskQueueManaged* queue_;
  NetworkConfigListener listener_ = nullptr;
  void* context_ = nullptr;
  uint8_t verifyOnly_ = 0;
  // Stays set after a run has finished, so retryTarget still works until stop or the next start.
  Workflow* wf_ = nullptr;
  // Every item holds this address as its user data, so the object must not be moved while a
  // workflow exists.
  Items items_;
};

}  // namespace

// Stores one reply in the record and returns 0, a status, or -1 for a payload that ends too early.
// Fields written before the exception keep their new values.
int32_t readVerificationReply(uint32_t command, const uint8_t* payload, size_t size,
                              DeviceConfigRecord& record) {
  try {
    return readVerificationFields(command, payload, size, record);
  } catch (const xcmplus::Exception&) {
    return -1;
  }
}

namespace {

int32_t readVerificationFields(uint32_t command, const uint8_t* payload, size_t size,
                               DeviceConfigRecord& record) {
  xcmplus::XcmInputStream in(payload, size);
  switch (command) {
    case CMD_CAPABILITIES: {
      // Reset first, so that nothing of an earlier reply remains where the new list says nothing.
      record.verifiedCapabilities = video::DeviceDetails{};
      if (!xcmutils::parseCapabilityList(in, record.verifiedCapabilities, 0)) {
        return NCS_CapabilitiesRefused;
      }
      uint32_t type = record.verifiedCapabilities.deviceType;
      if (type != 1 && type != 2) {
        record.verified = 0;
        return NCS_Unsupported;
      }
      return 0;
    }
    case CMD_NAME: {
      // Zeroed so that a reply without text gives an empty unit name rather than leftover memory.
      char16_t name[33] = {};
      if (in.unread() >= 2) xcmutils::readString(in, name, 33);
      utils::wideToUtf8(name, record.discovered.unitName, sizeof record.discovered.unitName);
      return 0;
    }
    case CMD_MAC: {
      if (in.unread() < 6) return -1;
      uint8_t mac[6];
      in.readBytes(mac, 6);
      // An all-zero MAC in the record means none is known yet: the first device that answers then
      // supplies it, and later runs compare against it.
      static const uint8_t NONE[6] = {};
      const bool differs = std::memcmp(record.discovered.mac, NONE, 6) != 0 &&
                           std::memcmp(record.discovered.mac, mac, 6) != 0;
      // The record keeps the MAC it expects: another device answering at its address is refused
      // again on the next run instead of being taken for the record's own.
      if (differs) return NCS_MacMismatch;
      std::memcpy(record.discovered.mac, mac, 6);
      return 0;
    }
    case CMD_IPV4: {
      char text[129];
      in.readString(text, sizeof text);
      in_addr a{};
      // ntohl puts the first octet on top, as ipv4Text expects. Text that is no IPv4 address
      // clears the field, which given treats as unknown.
      record.networkAccess.localIPv4 = inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
      return 0;
    }
    case CMD_IPV6: {
      char text[129];
      in.readString(text, sizeof text);
      in6_addr a{};
      if (inet_pton(AF_INET6, text, &a) == 1) {
        std::memcpy(record.networkAccess.localIPv6, &a, 16);
      } else {
        // All zeros is what describe takes as no IPv6 address.
        std::memset(record.networkAccess.localIPv6, 0, 16);
      }
      return 0;
    }
    case CMD_HTTP_PORT:
    case CMD_HTTPS_PORT: {
      if (in.unread() < 2) return -1;
      uint16_t port = in.readU16();
      (command == CMD_HTTP_PORT ? record.networkAccess.localHttpPort : record.networkAccess.localHttpsPort) = port;
      return 0;
    }
    default:
      return -1;
  }
}

}  // namespace

NetworkConfig* createNetworkConfig(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue) {
  // The heap is named twice: once to allocate the object and once as the constructor argument that
  // destroyNetworkConfig later reads back.
  return utils::heapNew<NetworkConfigImpl>(heap, heap, mainQueue);
}

void destroyNetworkConfig(NetworkConfig* config) {
  if (config) {
    auto* impl = static_cast<NetworkConfigImpl*>(config);
    // The heap is fetched from the object before it is destroyed, and the destructor stops a run
    // still in progress. The cast requires an object made by createNetworkConfig.
    utils::heapDelete(impl->heap(), impl);
  }
}

}  // namespace cfg
