/*
 * Probes a remote site over XCM, logs in to it and collects its line names, then turns the result
 * into lobby groups and devices. A step is an item with a request builder, a reply handler and,
 * for two of them, a completion that picks what follows. The callbacks share the RemoteHostRecord
 * held as the target's user data and the Lobby held as the item's. The host type completion
 * inserts either the Kyvo login or the transcoder login, and the latter inserts the line name step
 * when the site reports lines. fillRemoteTCLobby works from the record alone, so it has to run
 * after the steps have filled it.
 */
#include "lobby_remote_tc_items.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "foundation/net/net_address.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_remote_tc_replies.h"
#include "video/lobby/remote_host_record.h"
#include "video/workflow/xcmworkflow.h"
#include "video/workflow/xcmworkflow_kyvo.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcmutils.h"

namespace lby {

using namespace xcmworkflow;

namespace {

// The reply handlers switch on header.command with these same values, so a request and its case
// must use one constant.
constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_CAPABILITIES = 0x0b600c30;
constexpr uint32_t CMD_MAC = 0x00bc0c30;
constexpr uint32_t CMD_IPV4 = 0x007c1030;
constexpr uint32_t CMD_IPV6 = 0x0b061030;
constexpr uint32_t CMD_HTTP_PORT = 0x09540230;
constexpr uint32_t CMD_HTTPS_PORT = 0x0a0e0230;
constexpr uint32_t CMD_PRODUCT = 0x002e1030;
constexpr uint32_t CMD_NAME = 0x00241430;
constexpr uint32_t CMD_LINE_COUNT = 0x01d60830;
constexpr uint32_t CMD_LINE_INFO = 0x0b520c30;
constexpr uint32_t CMD_LINE_NAME = 0x00191430;

// Set on the local probe alone; the other requests keep the timeout that XcmRequest starts with.
constexpr uint32_t LOCAL_ACCESS_TIMEOUT_MS = 3000;
// Fixed, because the line count is requested in the same batch and is not known when these
// requests are built.
constexpr uint32_t LINE_INFO_REQUESTS = 4;
// Bounds both the name requests and the index into RemoteHostRecord::lineNames, so that array
// needs at least this many rows.
constexpr uint32_t MAX_LINE_NAMES = 16;

// The steps read these codes differently: a refusal means outdated firmware in the transcoder
// login, but has no case of its own in the host type step.
constexpr uint32_t ERROR_REFUSED = 64;
constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t ERROR_NO_ANSWER = 257;
constexpr uint32_t ERROR_CONNECTION = 263;

// The cast is unchecked: a target used with these items must carry a RemoteHostRecord as its user
// data.
RemoteHostRecord* recordOf(Target* target) {
  return static_cast<RemoteHostRecord*>(getTargetUserData(target));
}
Lobby* lobbyOf(Item* item) { return static_cast<Lobby*>(getItemUserData(item)); }

StepResult action(uint32_t a) {
  StepResult r;
  r.action = a;
  return r;
}

void postCode(Item* item, Target* target, uint32_t kind) {
  WorkflowEvent e;
  e.kind = kind;
  postEvent(item, target, e);
}

// A fresh item of the group, chained in by the completion's XWA_Insert.
Item* insertItem(Item* item, StepResult& result) {
  Item* next = createItem(getItemGroup(item));
  if (!next) {
    // The chain cannot go on without the item, so the step itself fails. Callers test for null and
    // skip the setup.
    result.action = XWA_Fail;
    return nullptr;
  }
  // The new item is still blank here; the caller has to initialise it before its completion
  // returns.
  result.action = XWA_Insert;
  result.item = next;
  return next;
}

StepResult failWith(Item* item, Target* target, uint32_t kind) {
  postCode(item, target, kind);
  return action(XWA_Fail);
}

// Rights of a line device by the client's privilege rank (none, live, user, service).
uint32_t rightsForRank(uint32_t rank) {
  // Each rank keeps the bits of the one below: 0x3 lies within 0x1f, and 0x1f within 0x10001f. A
  // rank outside 1 to 3 gets no rights.
  switch (rank) {
    case 1: return 0x3;
    case 2: return 0x1f;
    case 3: return 0x10001f;
    default: return 0;
  }
}

// --- Workflow_CheckForLocalAccess

void buildLocalAccessRequest(Item*, Target*, XcmRequestList& list) {
  XcmRequest& r = list.add();
  r.command = CMD_MAC;
  r.timeout = LOCAL_ACCESS_TIMEOUT_MS;
}

// Both outcomes advance the workflow: a failed local probe is no error, it just redirects the
// target to the login address.
StepResult onLocalAccessReply(Item* item, Target* target, const xcmplus::XcmHeader& header,
                              xcmplus::XcmInputStream& in, int32_t) {
  RemoteHostRecord* record = recordOf(target);
  LobbyInfo& info = lobbyOf(item)->getInfo();
  static const uint8_t none[6] = {};
  // An all-zero MAC in the record means that the host's MAC is not known yet.
  const bool knownMac = std::memcmp(record->host.mac, none, 6) != 0;
  if (header.errorCode == 0 && in.unread() >= 6) {
    uint8_t mac[6];
    in.readBytes(mac, 6);
    // With no known MAC there is nothing to compare, so any host that answers with six bytes
    // counts as local.
    if (!knownMac || std::memcmp(mac, record->host.mac, 6) == 0) {
      info.remoteAccess.presetZone = LZ_Local;
      return action(XWA_Next);
    }
  }
  // Not the site's host on the local network: go on over the login address.
  info.remoteAccess.presetZone = LZ_Internet;
  const net::NetAddress& login = record->loginAddress;
  // The eight extra bytes hold what the formatting can add: two brackets, a colon and a port of up
  // to five digits.
  char host[LOBBY_HOST_BYTES + 8];
  remoteTCTargetHost(login.hostname, login.port, host, sizeof host);
  setTargetUrl(target, host, login.user[0] ? login.user : nullptr,
               login.password[0] ? login.password : nullptr);
  return action(XWA_Next);
}

// --- Workflow_DetermineRemoteHostType

void buildHostTypeRequests(Item*, Target* target, XcmRequestList& list) {
  list.add().command = CMD_VERSION;
  // The completion checks the device type under this same flag, because without it no reply of
  // this step fills that field.
  if (recordOf(target)->flags & RHF_CapabilityCheck) list.add().command = CMD_CAPABILITIES;
  list.add().command = CMD_MAC;
  list.add().command = CMD_IPV4;
  list.add().command = CMD_HTTP_PORT;
  list.add().command = CMD_HTTPS_PORT;
  list.add().command = CMD_PRODUCT;
}

StepResult onHostTypeReply(Item* item, Target* target, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& in, int32_t) {
  RemoteHostRecord* record = recordOf(target);
  // An error on any of the requests ends the step, even on a port. Some end it without an event
  // from here: code 64 posts RTC_WrongDeviceType for the capabilities, but nothing for the MAC.
  if (header.errorCode) {
    if (header.errorCode == ERROR_NO_ANSWER || header.errorCode == ERROR_CONNECTION) {
      postCode(item, target, RTC_NotReachable);
    } else if (header.errorCode == ERROR_ACCESS_DENIED) {
      postCode(item, target, RTC_AccessDenied);
    } else if (header.command == CMD_CAPABILITIES) {
      postCode(item, target, RTC_WrongDeviceType);
    }
    return action(XWA_Fail);
  }
  switch (header.command) {
    case CMD_HTTPS_PORT:
      // A reply that is too short leaves the port that the record already had.
      if (in.unread() >= 2) record->host.localHttpsPort = in.readU16();
      break;
    case CMD_HTTP_PORT:
      if (in.unread() >= 2) record->host.localHttpPort = in.readU16();
      break;
    case CMD_IPV6: {
      char text[128];
      in.readString(text, sizeof text);
      uint8_t address[16];
      if (::inet_pton(AF_INET6, text, address) == 1) std::memcpy(record->host.localIpv6, address, 16);
      break;
    }
    case CMD_IPV4: {
      char text[128];
      in.readString(text, sizeof text);
      uint8_t address[4];
      // Parsed into a local buffer first, so text that is not an address leaves the recorded one
      // intact.
      if (net::isIPv4Address(text, address, net::IPV4_RefuseBoth)) {
        std::memcpy(record->host.localIpv4, address, 4);
      }
      break;
    }
    case CMD_CAPABILITIES:
      xcmutils::parseCapabilityList(in, record->details, 0);
      break;
    case CMD_PRODUCT:
      in.readString(record->productText, sizeof record->productText);
      break;
    case CMD_VERSION: {
      char text[10];
      in.readString(text, sizeof text);
      uint32_t version = 0;
      // Zero marks an unreadable version; completeHostType relies on that when it hands the
      // version to the Kyvo login.
      if (!xcmutils::parseVersionString(text, version)) version = 0;
      record->firmwareVersion = version;
      record->details.firmwareVersion = version;
      break;
    }
    case CMD_MAC: {
      if (in.unread() < 6) break;
      uint8_t mac[6];
      in.readBytes(mac, 6);
      std::memcpy(record->host.mac, mac, 6);
      std::memcpy(record->details.mac, mac, 6);
      const sys::UUID& site = lobbyOf(item)->getInfo().siteId;
      // A site id is derived from the host's MAC, so a valid id that does not match this MAC means
      // another device answered. A site without a valid id accepts the device and gets its id from
      // the same key in fillRemoteTCLobby.
      if (sys::isValidUUID(site) && !(site == DeviceKey(mac).id)) {
        return failWith(item, target, RTC_OtherDevice);
      }
      break;
    }
    default:
      break;
  }
  return action(XWA_Next);
}

void completeHostType(Item* item, Target* target, StepResult& result) {
  // A step that has already failed keeps its result, so no second event is posted for it.
  if (result.action == XWA_Fail || getTargetStatus(target) != 0) return;
  RemoteHostRecord* record = recordOf(target);
  const bool check = (record->flags & RHF_CapabilityCheck) != 0;
  auto fail = [&](uint32_t kind) {
    postCode(item, target, kind);
    result.action = XWA_Fail;
  };
  if (check && (record->details.deviceType < 1 || record->details.deviceType > 4)) {
    fail(RTC_WrongDeviceType);
    return;
  }
  if (isRecorderProduct(record->productText)) {
    if (record->host.user[0] == 0) {
      fail(RTC_AccessDenied);
      return;
    }
    // A type code set beforehand survives for a recorder, while the transcoder branch below
    // overwrites it.
    if (record->typeCode == 0) record->typeCode = LOBBY_TYPE_RECORDER;
    if (check && record->firmwareVersion < RTC_MIN_RECORDER_VERSION) {
      fail(RTC_FirmwareTooOld);
      return;
    }
    if (record->details.countA == 0) {
      fail(RTC_NoCameras);
      return;
    }
    // The version is known now; an unreadable one must not bring the version step back.
    Item* login = insertItem(item, result);
    if (login) {
      addKyvoLoginItems(login, lobbyOf(item), record->firmwareVersion ? record->firmwareVersion : 1);
    }
    return;
  }
  record->typeCode = LOBBY_TYPE_DEVICES;
  // Unlike the recorder's minimum, this one applies whether or not the capability check was asked
  // for.
  if (record->firmwareVersion < RTC_MIN_TRANSCODER_VERSION) {
    fail(RTC_FirmwareTooOld);
    return;
  }
  if (getTargetPrivilege(target) == 0) {
    fail(RTC_AccessDenied);
    return;
  }
  Item* login = insertItem(item, result);
  if (login) initLoginTranscoderSiteItem(login, lobbyOf(item));
}

// --- Workflow_LoginTranscoderSite

void buildTranscoderLoginRequests(Item*, Target*, XcmRequestList& list) {
  list.add().command = CMD_NAME;
  list.add().command = CMD_CAPABILITIES;
  list.add().command = CMD_LINE_COUNT;
  // Lines are numbered from 1, as in the replies and in the record's line loop.
  for (uint16_t line = 1; line <= LINE_INFO_REQUESTS; ++line) {
    XcmRequest& r = list.add();
    r.command = CMD_LINE_INFO;
    r.line = line;
  }
}

// The device that a line information reply names, reached through the site's host.
void addLineDevice(Lobby* lobby, Target* target, const RemoteHostRecord& record,
                   const RemoteLineInfo& line, uint32_t camera) {
  // Network addresses, ports and MAC come from the line, while the external host name and the
  // login come from the site's host.
  LobbyDeviceEntry* entry = lobby->addDevice();
  if (!entry) return;
  copyText(entry->externalHost, LOBBY_HOST_BYTES, record.host.externalHost);
  entry->hostNumber = static_cast<uint16_t>(camera);
  std::memcpy(entry->mac, line.mac, 6);
  std::memcpy(entry->localIpv4, line.ipv4, 4);
  std::memcpy(entry->localIpv6, line.ipv6, 16);
  entry->localHttpPort = line.localHttpPort;
  entry->externalHttpPort = line.externalHttpPort;
  entry->localHttpsPort = line.localHttpsPort;
  entry->externalHttpsPort = line.externalHttpsPort;
  if (line.name[0]) {
    copyText(entry->name, LOBBY_LABEL_UNITS, line.name);
  } else {
    // Seven characters of text, at most ten digits and the terminator make 18 bytes, well within
    // the buffer.
    char name[32];
    std::snprintf(name, sizeof name, "Camera %u", camera);
    // Plain ASCII widens unit by unit. The terminator is not copied, so the entry must come from
    // addDevice with a zeroed name.
    for (size_t i = 0; name[i]; ++i) entry->name[i] = static_cast<char16_t>(name[i]);
  }
  // reserved2 carries the rights bits; fillRemoteTCLobby may later narrow them to the site's
  // rights.
  entry->reserved2 = rightsForRank(getTargetPrivilege(target));
  if (record.host.user[0]) {
    copyText(entry->user, sizeof entry->user, record.host.user);
    copyText(entry->password, sizeof entry->password, record.host.password);
  }
  entry->line = 0;
  entry->useHttps = record.loginAddress.isSecure();
  // Keyed on the line's own MAC and camera number, whereas fillRemoteTCLobby keys its entries on
  // the host's MAC.
  entry->deviceId = DeviceKey(line.mac, camera).id;
}

StepResult onTranscoderLoginReply(Item* item, Target* target, const xcmplus::XcmHeader& header,
                                  xcmplus::XcmInputStream& in, int32_t) {
  RemoteHostRecord* record = recordOf(target);
  Lobby* lobby = lobbyOf(item);
  if (header.errorCode) {
    switch (header.errorCode) {
      case ERROR_ACCESS_DENIED: return failWith(item, target, RTC_AccessDenied);
      case ERROR_NO_ANSWER:
      case ERROR_CONNECTION: return failWith(item, target, RTC_NotReachable);
      case ERROR_REFUSED: return failWith(item, target, RTC_FirmwareTooOld);
      // Four lines are requested blindly, so a site with two may answer 3 and 4 with an error;
      // that must not end the login. The same error on the name, the count or the capabilities
      // does.
      default: return action(header.command == CMD_LINE_INFO ? XWA_Next : XWA_Fail);
    }
  }
  switch (header.command) {
    case CMD_NAME:
      if (in.unread() >= 2) xcmutils::readString(in, record->host.name, LOBBY_LABEL_UNITS);
      // A label that the lobby already has wins over the name the site reports.
      if (lobby->getInfo().label[0] == 0) lobby->getInfo().setLabel(record->host.name);
      break;
    case CMD_LINE_COUNT:
      if (in.unread() >= 4) record->lineCount = in.readU32();
      break;
    case CMD_CAPABILITIES:
      xcmutils::parseCapabilityList(in, record->details, 0);
      break;
    case CMD_LINE_INFO: {
      RemoteLineInfo line;
      // A line that cannot be read adds no device, and the login carries on with the others.
      if (readRemoteLineInfo(in.current(), in.unread(), &line)) {
        addLineDevice(lobby, target, *record, line, header.line);
      }
      break;
    }
    default:
      break;
  }
  return action(XWA_Next);
}

void completeTranscoderLogin(Item* item, Target* target, StepResult& result) {
  if (result.action == XWA_Fail || getTargetStatus(target) != 0) return;
  if (!checkUserLevel(target, getTargetInfo(target).user)) {
    postCode(item, target, RTC_AccessDenied);
    result.action = XWA_Fail;
    return;
  }
  // Without lines there are no names to fetch, so the chain ends here with the step still
  // successful.
  if (recordOf(target)->lineCount == 0) return;
  Item* gather = insertItem(item, result);
  if (gather) initGatherEncoderLineInfoItem(gather, lobbyOf(item));
}

// --- Workflow_GatherEncoderLineInfo

void buildLineNameRequests(Item*, Target* target, XcmRequestList& list) {
  const uint32_t lines = recordOf(target)->lineCount;
  for (uint32_t line = 1; line <= lines && line <= MAX_LINE_NAMES; ++line) {
    XcmRequest& r = list.add();
    r.command = CMD_LINE_NAME;
    r.line = static_cast<uint16_t>(line);
  }
}

StepResult onLineNameReply(Item*, Target* target, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& in, int32_t) {
  // The line number comes from the reply and is used as an index, so it is checked against the
  // range first. A failed or short reply leaves that name as it was and does not stop the step.
  if (header.errorCode == 0 && header.line >= 1 && header.line <= MAX_LINE_NAMES &&
      in.unread() >= 2) {
    xcmutils::readString(in, recordOf(target)->lineNames[header.line - 1], LOBBY_LABEL_UNITS);
  }
  return action(XWA_Next);
}

// Copies the host's entry into a new device of the lobby; null when the lobby is full.
LobbyDeviceEntry* addHostCopy(Lobby* lobby, const RemoteHostRecord& record, bool secure) {
  LobbyDeviceEntry* entry = lobby->addDevice();
  if (!entry) return nullptr;
  *entry = record.host;
  // The assignment above replaced the whole entry, including whatever addDevice had set. Callers
  // therefore fill in group, line and id after this call.
  entry->useHttps = secure;
  return entry;
}

}  // namespace

// Brackets keep the colons of an IPv6 host apart from the port's: such a host with port 8080
// becomes [host]:8080. A host already in brackets is not wrapped again, and port 0 leaves the port
// out. Output that does not fit in size is cut.
void remoteTCTargetHost(const char* host, uint16_t port, char* out, size_t size) {
  const bool ipv6 = std::strchr(host, ':') != nullptr && host[0] != '[';
  if (port) {
    std::snprintf(out, size, ipv6 ? "[%s]:%u" : "%s:%u", host, port);
  } else {
    std::snprintf(out, size, ipv6 ? "[%s]" : "%s", host);
  }
}

// No completion is needed, because the reply handler settles the zone and the target address by
// itself.
void initCheckForLocalAccessItem(Item* item, Lobby* lobby) {
  initItem(item, &buildLocalAccessRequest, &onLocalAccessReply, nullptr, lobby,
           "Workflow_CheckForLocalAccess", 1);
}

void initDetermineRemoteHostTypeItem(Item* item, Lobby* lobby) {
  initItem(item, &buildHostTypeRequests, &onHostTypeReply, &completeHostType, lobby,
           "Workflow_DetermineRemoteHostType", 1);
}

void initLoginTranscoderSiteItem(Item* item, Lobby* lobby) {
  initItem(item, &buildTranscoderLoginRequests, &onTranscoderLoginReply, &completeTranscoderLogin,
           lobby, "Workflow_LoginTranscoderSite", 1);
}

void initGatherEncoderLineInfoItem(Item* item, Lobby* lobby) {
  initItem(item, &buildLineNameRequests, &onLineNameReply, nullptr, lobby,
           "Workflow_GatherEncoderLineInfo", 1);
}

// Returns how many devices found no room in the lobby, so a full lobby gives a partial result
// instead of a failure.
uint32_t fillRemoteTCLobby(Lobby* lobby, const RemoteHostRecord& record, bool secure) {
  const uint32_t type = record.details.deviceType;
  // Wider than the result, since a line count near the 32-bit limit plus the host entry would
  // overflow 32 bits.
  uint64_t leftOut = 0;
  if (record.details.countA > 0 && type != 2) {
    LobbyGroupEntry* services = lobby->addGroup();
    LobbyDeviceEntry* host = services ? addHostCopy(lobby, record, secure) : nullptr;
    if (services && host) {
      const char* name = "Services";
      for (size_t i = 0; name[i]; ++i) services->name[i] = static_cast<char16_t>(name[i]);
      // Number 0 is the host itself; the lines below use 1 and up with the same MAC, which keeps
      // their keys apart.
      host->deviceId = DeviceKey(record.host.mac, 0).id;
      host->groupId = services->groupId;
      host->line = 1;
      host->siteHost = 1;
      host->kind = type == 3 ? LDK_Transcoder : type == 4 ? LDK_Recorder : LDK_User;
    } else {
      ++leftOut;
    }
  }
  const uint32_t lines = record.lineCount;
  LobbyGroupEntry* lineGroup = lines != 0 ? lobby->addGroup() : nullptr;
  if (lines != 0 && !lineGroup) leftOut += lines;
  if (lineGroup) {
    const uint32_t groupId = lineGroup->groupId;
    for (uint32_t line = 1; line <= lines; ++line) {
      LobbyDeviceEntry* entry = addHostCopy(lobby, record, secure);
      if (!entry) {
        leftOut += uint64_t{lines} - line + 1;
        break;
      }
      entry->line = static_cast<uint16_t>(line);
      entry->groupId = groupId;
      if (line <= MAX_LINE_NAMES) {
        copyText(entry->name, LOBBY_LABEL_UNITS, record.lineNames[line - 1]);
      } else {
        // Beyond the fetched names the entry would otherwise show the host's name, which came
        // along with the copy.
        entry->name[0] = 0;
      }
      entry->deviceId = DeviceKey(record.host.mac, line).id;
      if (type == 1) {
        entry->stream = 0;
        entry->kind = 1;
      } else {
        entry->kind = type == 2 || type == 3 ? 2 : 0;
      }
    }
  }
  LobbyInfo& info = lobby->getInfo();
  info.hasRemoteAccess = 1;
  info.type = record.typeCode;
  // Read after both groups are filled, so devices that the lobby held before this call count too.
  info.deviceCount = lobby->getDeviceCount();
  if (info.label[0] == 0) {
    char16_t host[LOBBY_LABEL_UNITS] = {};
    for (size_t i = 0; i + 1 < LOBBY_LABEL_UNITS && record.host.externalHost[i]; ++i) {
      // Going through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
      // 0x00E9, not 0xFFE9. The loop bound leaves the last unit zero as the terminator.
      host[i] = static_cast<unsigned char>(record.host.externalHost[i]);
    }
    info.setLabel(host);
  }
  // The same derivation that onHostTypeReply compares against, so a later connection can recognise
  // this host.
  if (!sys::isValidUUID(info.siteId)) info.siteId = DeviceKey(record.host.mac).id;
  LobbyRemoteAccess& access = info.remoteAccess;
  copyText(access.externalHost, LOBBY_HOST_BYTES, record.host.externalHost);
  std::memcpy(access.localIpv4, record.host.localIpv4, 4);
  std::memcpy(access.localIpv6, record.host.localIpv6, 16);
  std::memcpy(access.mac, record.host.mac, 6);
  access.useHttps = secure;
  access.localHttpPort = record.host.localHttpPort;
  access.externalHttpPort = record.host.externalHttpPort;
  access.localHttpsPort = record.host.localHttpsPort;
  access.externalHttpsPort = record.host.externalHttpsPort;
  // The block is split into two halves of 16 bytes; the check stops the build if the sizes drift
  // apart.
  static_assert(sizeof(access.reservedId0) + sizeof(access.reservedId1) ==
                sizeof(record.host.backendBlock));
  std::memcpy(access.reservedId0, record.host.backendBlock, 16);
  std::memcpy(access.reservedId1, record.host.backendBlock + 16, 16);
  if ((record.flags & RHF_CameraRights) == 0) {
    const uint32_t site = lobby->getSiteRights();
    // Masking can just remove rights: a device with 0x1f on a site with 0x3 ends up with 0x3. It
    // covers all devices in the lobby, not just those added here.
    for (int i = 0; i < lobby->getDeviceCount(); ++i) lobby->getDevice(i).reserved2 &= site;
  }
  // Caps the count at the largest 32-bit value instead of letting it wrap to a small number.
  return leftOut < UINT32_MAX ? static_cast<uint32_t>(leftOut) : UINT32_MAX;
}

}  // namespace lby
