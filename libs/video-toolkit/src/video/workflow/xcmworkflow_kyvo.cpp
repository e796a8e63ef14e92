/*
 * Logs in to a recorder over XCM and fills a lobby with the cameras, groups and rights it reports.
 * One workflow item asks for the firmware version when it is unknown, and the next sends the login
 * requests that version supports. Replies with lobby data are kept in the target's
 * RemoteHostRecord and read together at completion, because later ones look up cameras that
 * earlier ones created. The host name takes another path, through target storage. Completion then
 * works out the final rights of each camera, and the accessors at the end expose the values left
 * in the entry's general-purpose fields.
 */
#include "video/workflow/xcmworkflow_kyvo.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/net/net_address.h"
#include "foundation/utils/text_conversion.h"
#include "video/device_details.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/remote_host_record.h"
#include "video/workflow/xcmworkflow.h"
#include "xcmplus/exception.h"
#include "xcmplus/xcm_config_reader.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcmutils.h"

namespace xcmutils {

// Translates the recorder's rights bits into the lobby's own layout; unlisted bits are dropped.
// Rank 3 adds 0x100000 whatever the recorder granted, and 0x40000 if bit 27 is set. For example,
// bits 27 and 16 (0x08010000) at rank 3 give 0x30000 | 3 | 0x100000 | 0x40000 = 0x170003, while at
// rank 2 they give 0x30003.
uint32_t mapRecorderRights(uint32_t rights, uint32_t rank) {
  uint32_t out = 0;
  if (rights & (1u << 27)) out |= 0x30000;
  if (rights & (1u << 17)) out |= 12;
  if (rights & (1u << 16)) out |= 3;
  if (rights & (1u << 21)) out |= 16;
  if (rank == 3) {
    out |= 0x100000;
    if (rights & (1u << 27)) out |= 0x40000;
  }
  return out;
}

}  // namespace xcmutils

namespace xcmworkflow {

namespace {

constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_MAC = 0x00bc0c30;
constexpr uint32_t CMD_CAMERAS = 0xd0070c30;
constexpr uint32_t CMD_NAME = 0x00241430;
constexpr uint32_t CMD_RIGHTS = 0xd0090830;
constexpr uint32_t CMD_HOST_NAME = 0x0a561030;
constexpr uint32_t CMD_CAPABILITIES = 0x0b600c30;
constexpr uint32_t CMD_IDENTITIES = 0xd02a0c30;
constexpr uint32_t CMD_DETAILS = 0xd0620c30;
constexpr uint32_t CMD_CAMERA_RIGHTS = 0xd0ab0c30;

// Versions hold the major number in the top byte and the minor in the next, so they compare as
// plain integers: 0x03140000 is 3.20, since 0x14 is 20. A version of 0 ranks below all of these
// thresholds.
constexpr uint32_t V3_20 = 0x03140000;
constexpr uint32_t V3_61 = 0x033d0000;
constexpr uint32_t V3_80 = 0x03500000;
constexpr uint32_t V3_81 = 0x03510000;

constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t ERROR_NO_ANSWER = 257;
constexpr uint32_t ERROR_CONNECTION = 263;
// The fixed part of a camera list entry: length (2), camera number (2), IPv4 (4), one skipped byte
// and the line byte make 10.
constexpr uint32_t MIN_ENTRY = 10;

// The cast is unchecked, so a target run through these callbacks must carry a RemoteHostRecord as
// its user data. Likewise, an item must carry the lobby.
lby::RemoteHostRecord* recordOf(Target* target) {
  return static_cast<lby::RemoteHostRecord*>(getTargetUserData(target));
}
lby::Lobby* lobbyOf(Item* item) { return static_cast<lby::Lobby*>(getItemUserData(item)); }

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

// The events of a failed reply; the target fails.
StepResult fail(Item* item, Target* target, uint32_t error) {
  if (error == ERROR_ACCESS_DENIED) {
    postCode(item, target, KYVO_EVENT_ACCESS_DENIED);
  } else if (error == ERROR_NO_ANSWER || error == ERROR_CONNECTION) {
    postCode(item, target, KYVO_EVENT_NO_ANSWER);
  }
  // Other error codes fail the target without posting an event from here.
  return action(XWA_Fail);
}

bool isZero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Reads eight bytes with the most significant first; the caller must have checked that they are
// there. Bytes 0,0,0,0,0,0,1,2 give 258.
uint64_t readU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// Stores both halves in the host's byte order, not the order of the reply. kyvoCameraId reads them
// back the same way, so the two must change together.
void setCameraId(lby::LobbyDeviceEntry& entry, uint64_t high, uint64_t low) {
  std::memcpy(entry.backendBlock, &high, 8);
  std::memcpy(entry.backendBlock + 8, &low, 8);
}

// Rebuilds the id that readCameraList gave the camera, from the recorder's MAC and the camera
// number. It therefore finds nothing useful until the MAC reply and the camera list have been
// read.
lby::LobbyDeviceEntry* findCamera(lby::Lobby* lobby, const uint8_t mac[6], uint32_t camera) {
  lby::DeviceKey key(mac, camera);
  return lobby->findDevice(key.id);
}

void buildVersionRequest(Item*, Target* target, XcmRequestList& list) {
  recordOf(target)->details.deviceType = 4;
  list.add().command = CMD_VERSION;
}

StepResult onVersion(Item* item, Target* target, const xcmplus::XcmHeader& header,
                     xcmplus::XcmInputStream& in, int32_t) {
  if (header.errorCode) {
    return fail(item, target, header.errorCode);
  }
  char text[10];
  in.readString(text, sizeof text);
  uint32_t version = 0;
  // An unreadable version does not fail the login: it becomes 0, and buildLoginRequests then
  // leaves out the requests that need a minimum version.
  if (!xcmutils::parseVersionString(text, version)) {
    version = 0;
  }
  recordOf(target)->firmwareVersion = version;
  recordOf(target)->details.firmwareVersion = version;
  return action(XWA_Next);
}

// The keys are the entry tags the reply will be searched for. They have to match the tags handled
// in readIdentities and readDetails, so a tag added there must be requested here too.
void writeQuery(XcmRequest& r, std::initializer_list<uint16_t> keys) {
  std::vector<uint16_t> k(keys);
  writeConfigQuery(r.payload, 0xffffffff, k.data(), static_cast<uint16_t>(k.size()));
}

void buildLoginRequests(Item*, Target* target, XcmRequestList& list) {
  lby::RemoteHostRecord* record = recordOf(target);
  record->details.deviceType = 4;
  // Drops replies left by an earlier run, which would otherwise be replayed into the lobby
  // together with the new ones.
  record->loginReplies.clear();
  const uint32_t version = record->firmwareVersion;
  list.add().command = CMD_MAC;
  XcmRequest& cameras = list.add();
  cameras.command = CMD_CAMERAS;
  cameras.payload.writeU8(getTargetInfo(target).secure ? 17 : 9).writeU8(0).writeU8(0).writeU8(0);
  list.add().command = CMD_NAME;
  list.add().command = CMD_RIGHTS;
  list.add().command = CMD_HOST_NAME;
  list.add().command = CMD_CAPABILITIES;
  XcmRequest& identities = list.add();
  identities.command = CMD_IDENTITIES;
  writeQuery(identities, {1, 29, 37});
  // Details need 3.20 and per-camera rights 3.81. Without the latter request RHF_CameraRights is
  // not set by this login, and completeLogin falls back to the site's rights.
  if (version >= V3_20) {
    XcmRequest& details = list.add();
    details.command = CMD_DETAILS;
    writeQuery(details, {1, 2, 3, 27, 32});
  }
  if (version >= V3_81) {
    list.add().command = CMD_CAMERA_RIGHTS;
  }
}

// The name a camera without credentials of its own gets from the login.
void loginUserFor(const lby::RemoteHostRecord& record, char* out, size_t size) {
  const char* user = record.host.user;
  // The two administrator names are matched without regard to case and replaced: "Administrator"
  // with a password becomes "service", and without one an empty name. Other names pass through
  // unchanged.
  const bool builtIn = strcasecmp(user, "srvadmin") == 0 || strcasecmp(user, "administrator") == 0;
  if (builtIn) {
    user = record.host.password[0] ? "service" : "";
  }
  lby::copyText(out, static_cast<uint32_t>(size), user);
}

// Walks a path split at '|' and finds or creates one group per segment, each under the one before.
// "Site|Floor 1" puts the device in "Floor 1" below "Site". An empty path leaves groupId 0, which
// stands for no parent here, and an empty segment ends the walk, so "A||B" stops at A.
void placeInGroups(lby::Lobby* lobby, lby::LobbyDeviceEntry& device, const char16_t* path) {
  uint32_t parentId = 0;
  const char16_t* p = path;
  while (*p) {
    char16_t name[lby::LOBBY_LABEL_UNITS] = {};
    size_t n = 0;
    while (*p && *p != u'|') {
      // The name is cut to leave room for the terminator, but p still moves on to the separator so
      // that the rest is not taken for another group.
      if (n < lby::LOBBY_LABEL_UNITS - 1) name[n++] = *p;
      ++p;
    }
    if (*p == u'|') ++p;
    if (n == 0) {
      break;
    }
    lby::LobbyGroupEntry* parent = parentId ? lobby->findGroupById(parentId) : nullptr;
    lby::LobbyGroupEntry* group = lobby->findGroupByName(parent, name, nullptr);
    if (!group) {
      group = lobby->addGroup();
      if (!group) {
        break;   // a full group array keeps the device in the last group found
      }
      lby::copyText(group->name, lby::LOBBY_LABEL_UNITS, name);
      group->parentId = parentId;
    }
    parentId = group->groupId;
  }
  device.groupId = parentId;
}

void applyUrl(const lby::RemoteHostRecord& record, lby::LobbyDeviceEntry& device, const char16_t* url) {
  if (url[0]) {
    // Each of the at most 129 UTF-16 units needs no more than three UTF-8 bytes; a surrogate pair
    // takes four for its two units.
    char text[3 * 129];
    utils::wideToUtf8(url, text, sizeof text);
    net::NetAddress address;
    address.init();
    address.parseURL(text);
    // A URL that does not parse leaves the device's ports, host and credentials untouched, and the
    // camera goes on to the login fallback below.
    if (address.isValid()) {
      bool secure = address.isSecure();
      uint16_t port = address.port;
      if (std::strncmp(text, "xcmp://", 7) == 0 && port == 1756) {
        secure = false;
        port = 80;
      }
      if (secure) {
        device.localHttpsPort = device.externalHttpsPort = port;
      } else {
        device.localHttpPort = device.externalHttpPort = port;
      }
      device.useHttps = secure;
      lby::copyText(device.user, 64, address.user);
      lby::copyText(device.password, 44, address.password);
      lby::copyText(device.externalHost, 128, address.hostname);
    }
  }
  // A user name from the URL wins, and its password stays with it, even if that password is empty.
  if (device.user[0]) {
    return;
  }
  // The login's password goes only to cameras reached at the recorder itself: a host that the
  // recorder's reply names is not trusted with it.
  const bool otherHost = device.externalHost[0] && std::strcmp(device.externalHost, record.host.externalHost) != 0;
  if (otherHost) {
    return;
  }
  loginUserFor(record, device.user, sizeof device.user);
  lby::copyText(device.password, 44, record.host.password);
}

void readCameraList(lby::Lobby* lobby, lby::RemoteHostRecord* record, xcmplus::XcmInputStream& in) {
  // One flag for each value a 16-bit camera number can take, so indexing with any number read from
  // the wire stays in range.
  std::vector<bool> seen(65536, false);
  uint32_t added = 0;
  while (in.unread() > 0) {
    // Checked before an entry is read, so the cut flag needs leftover bytes: a list that ends
    // exactly at the limit is not reported as cut. Skipped entries do not count towards the limit.
    if (added >= KYVO_MAX_CAMERAS) {
      record->flags |= lby::RHF_CameraListCut;
      return;
    }
    if (in.unread() < MIN_ENTRY) {
      return;
    }
    const uint8_t* start = in.current();
    uint16_t length = in.readU16();
    // Bounds the entry to at least its fixed part and at most the bytes left; the 2 adds back the
    // length field already read. A stated length of 0 gives 10, and a length of 40 with 30 bytes
    // unread gives 32.
    size_t span = std::min<size_t>(std::max<size_t>(length, MIN_ENTRY), in.unread() + 2);
    xcmplus::XcmInputStream entry(start, span);
    // The outer stream moves past the entry before its texts are parsed, so each continue below
    // resumes at the next entry.
    in.skip(span - 2);
    entry.skip(2);
    uint16_t camera = entry.readU16();
    uint32_t ipv4 = entry.readU32();
    entry.skip(1);
    uint8_t line = entry.readU8();
    char16_t name[lby::LOBBY_LABEL_UNITS] = {}, path[lby::LOBBY_LABEL_UNITS] = {}, url[129] = {};
    try {
      // The texts are optional: an entry that ends early leaves the remaining ones empty.
      if (entry.unread() >= 2) xcmutils::readString(entry, name, lby::LOBBY_LABEL_UNITS);
      if (entry.unread() >= 2) xcmutils::readString(entry, path, lby::LOBBY_LABEL_UNITS);
      if (entry.unread() >= 2) xcmutils::readString(entry, url, 129);
    } catch (const xcmplus::Exception&) {
      continue;   // a text runs past its entry: the entry is malformed, the others stand
    }
    // The first usable entry for a camera number wins. An entry rejected for its address does not
    // mark the number as seen, so a later one with a real address is still accepted.
    if (seen[camera] || ipv4 == 0 || ipv4 == 0xffffffff) {
      continue;
    }
    seen[camera] = true;
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    if (!device) {
      record->flags |= lby::RHF_CameraListCut;
      return;
    }
    ++added;
    // The highest byte goes first: 0x01020304 is stored as 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i) device->localIpv4[i] = static_cast<uint8_t>(ipv4 >> (24 - 8 * i));
    device->line = line;
    device->hostNumber = camera;
    lby::copyText(device->name, lby::LOBBY_LABEL_UNITS, name);
    // findCamera computes the same key, which is how later replies reach this entry. The
    // recorder's MAC must already be in the record.
    device->deviceId = lby::DeviceKey(record->host.mac, camera).id;
    applyUrl(*record, *device, url);
    placeInGroups(lobby, *device, path);
  }
}

void readIdentities(lby::Lobby* lobby, lby::RemoteHostRecord* record, xcmplus::XcmInputStream& in) {
  XcmConfigReader reader;
  if (!reader.open(in)) {
    return;
  }
  while (reader.nextGroup()) {
    // Declared inside the loop so that values of one camera cannot carry over to the next. They
    // are applied after the whole group is read, as the camera tag need not come first.
    bool hasCamera = false, hasId = false;
    uint32_t camera = 0;
    uint64_t high = 0, low = 0;
    uint8_t flag = 0;
    uint16_t tag, length;
    while (const uint8_t* data = reader.nextEntry(tag, length)) {
      if (tag == 1) {
        camera = xcmutils::readBigEndian(data, length);
        hasCamera = true;
      } else if (tag == 29 && length >= 16) {
        high = readU64(data);
        low = readU64(data + 8);
        hasId = true;
      } else if (tag == 37 && length >= 1) {
        flag = data[0];
      }
    }
    lby::LobbyDeviceEntry* device = hasCamera ? findCamera(lobby, record->host.mac, camera) : nullptr;
    if (!device) {
      continue;
    }
    // Without an id entry the block keeps what it held, rather than being overwritten with zeros.
    if (hasId) {
      setCameraId(*device, high, low);
    }
    if (flag) {
      device->reserved4 |= 1;
    }
  }
}

// Adds the MAC, detail value and capability flag to cameras matched by both id and number. The ids
// come from readIdentities, so that reply has to be read first. A group without tag 2 matches only
// a camera whose stored id is zero.
void readDetails(lby::Lobby* lobby, lby::RemoteHostRecord* record, xcmplus::XcmInputStream& in) {
  XcmConfigReader reader;
  if (!reader.open(in)) {
    return;
  }
  while (reader.nextGroup()) {
    bool hasCamera = false, hasMac = false;
    uint32_t camera = 0, value = 0;
    uint64_t high = 0, low = 0;
    uint8_t mac[6] = {};
    video::DeviceDetails scratch;
    uint16_t tag, length;
    while (const uint8_t* data = reader.nextEntry(tag, length)) {
      if (tag == 1) {
        camera = xcmutils::readBigEndian(data, length);
        hasCamera = true;
      } else if (tag == 2 && length >= 16) {
        high = readU64(data);
        low = readU64(data + 8);
      } else if (tag == 3) {
        value = xcmutils::readBigEndian(data, length);
      } else if (tag == 27 && length >= 6) {
        std::memcpy(mac, data, 6);
        hasMac = true;
      } else if (tag == 32) {
        xcmplus::XcmInputStream nested(data, length);
        xcmutils::parseCapabilityList(nested, scratch, 0);
      }
    }
    // A group without a MAC is skipped whole, so its detail value and capabilities are not applied
    // either.
    if (!hasCamera || !hasMac) {
      continue;
    }
    // Capability flag 32 as the device information gathering derives it.
    const bool flag32 = scratch.countC > 0 || scratch.bits9[3] || scratch.bits9[1];
    for (int i = 0; i < lobby->getDeviceCount(); ++i) {
      lby::LobbyDeviceEntry& device = lobby->getDevice(i);
      uint64_t h, l;
      kyvoCameraId(device, h, l);
      if (h != high || l != low || device.hostNumber != camera) {
        continue;
      }
      if (flag32 && record->firmwareVersion >= V3_80) {
        device.reserved4 |= 32;
      }
      // A MAC the device already has is kept.
      if (isZero(device.mac, 6)) {
        std::memcpy(device.mac, mac, 6);
      }
      device.reserved0 = value;
    }
  }
}

void readCameraRights(lby::Lobby* lobby, lby::RemoteHostRecord* record, uint32_t rank,
                      xcmplus::XcmInputStream& in) {
  // Each record is a 2-byte camera number and 4 bytes of rights; a shorter tail is ignored, as are
  // cameras the lobby does not hold.
  if (in.unread() >= 6) {
    while (in.unread() >= 6) {
      uint16_t camera = in.readU16();
      uint32_t rights = in.readU32();
      if (lby::LobbyDeviceEntry* device = findCamera(lobby, record->host.mac, camera)) {
        device->reserved2 = xcmutils::mapRecorderRights(rights, rank);
      }
    }
  }
  // Set even for an empty reply. It makes completeLogin build on each camera's own reserved2, so a
  // camera the reply did not name does not inherit the full site rights.
  record->flags |= lby::RHF_CameraRights;
}

// The lobby-filling replies of the login; false for another command or a reply too short.
bool readFields(uint32_t command, xcmplus::XcmInputStream& in, lby::Lobby* lobby,
                lby::RemoteHostRecord* record, uint32_t rank) {
  switch (command) {
    case CMD_MAC:
      if (in.unread() < 6) {
        return false;
      }
      in.readBytes(record->host.mac, 6);
      // An id the site already has is kept; otherwise it is derived from the recorder's MAC.
      if (isZero(lobby->getInfo().siteId.bytes, 16)) {
        lobby->getInfo().siteId = lby::DeviceKey(record->host.mac).id;
      }
      return true;
    case CMD_NAME:
      if (in.unread() >= 2) {
        xcmutils::readString(in, record->host.name, lby::LOBBY_LABEL_UNITS);
      }
      // The recorder's name becomes the label only if the lobby has none yet.
      if (lobby->getInfo().label[0] == 0) {
        lobby->getInfo().setLabel(record->host.name);
      }
      return true;
    case CMD_CAPABILITIES:
      xcmutils::parseCapabilityList(in, record->details, 0);
      return true;
    case CMD_RIGHTS: {
      // A short rights reply is accepted and leaves the site rights as they were, unlike a short
      // MAC reply, which fails the login.
      if (in.unread() < 4) {
        return true;
      }
      uint32_t rights = xcmutils::mapRecorderRights(in.readU32(), rank);
      // Rights added by version and rank, whatever the recorder sent. Version 3.61 at rank 2 gets
      // both 0x30000 and 0x80000; version 3.80 at rank 2 gets only the second here.
      if (record->firmwareVersion < V3_80) rights |= 0x30000;
      if (rank >= 2 && record->firmwareVersion >= V3_61) rights |= 0x80000;
      lobby->setSiteRights(rights);
      return true;
    }
    case CMD_CAMERA_RIGHTS:
      readCameraRights(lobby, record, rank, in);
      return true;
    case CMD_CAMERAS:
      readCameraList(lobby, record, in);
      return true;
    case CMD_IDENTITIES:
      readIdentities(lobby, record, in);
      return true;
    case CMD_DETAILS:
      readDetails(lobby, record, in);
      return true;
    default:
      return false;
  }
}

StepResult onLoginReply(Item* item, Target* target, const xcmplus::XcmHeader& header,
                        xcmplus::XcmInputStream& in, int32_t) {
  const uint32_t command = header.command;
  if (header.errorCode) {
    // Older recorders refuse the later queries; a recorder that stops answering fails the login
    // at any of them, as it would leave the site without what they bring.
    const bool optional = command == CMD_DETAILS || command == CMD_IDENTITIES ||
                          command == CMD_CAMERA_RIGHTS || command == CMD_HOST_NAME;
    const bool noAnswer = header.errorCode == ERROR_NO_ANSWER || header.errorCode == ERROR_CONNECTION;
    return optional && !noAnswer ? action(XWA_Next) : fail(item, target, header.errorCode);
  }
  // The host name skips the replay: it goes to target storage, where completeLogin picks it up. An
  // empty name writes nothing.
  if (command == CMD_HOST_NAME) {
    char text[129];
    in.readString(text, sizeof text);
    if (text[0]) {
      writeStorageString(target, KYVO_KEY_HOST_NAME, text);
    }
    return action(XWA_Next);
  }
  // Read once all are in, in the order of the requests.
  recordOf(target)->loginReplies.emplace_back(command, std::vector<uint8_t>(in.current(), in.current() + in.unread()));
  return action(XWA_Next);
}

// The login's replies in the order of its requests; false when one is unknown or too short.
bool readLoginReplies(lby::Lobby* lobby, lby::RemoteHostRecord* record, uint32_t rank) {
  // The order matters: the MAC builds the camera keys, the list creates the cameras, identities
  // give them the ids that details match on, and the rights need the entries to exist.
  static const uint32_t ORDER[] = {CMD_MAC,        CMD_CAMERAS,   CMD_NAME,    CMD_RIGHTS,       CMD_HOST_NAME,
                                   CMD_CAPABILITIES, CMD_IDENTITIES, CMD_DETAILS, CMD_CAMERA_RIGHTS};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies = std::move(record->loginReplies);
  // A moved-from vector has an unspecified content, so it is cleared explicitly.
  record->loginReplies.clear();
  const auto rankOf = [](uint32_t command) {
    // A command not in the table gets the index one past the end and sorts last, where readFields
    // refuses it. By then the replies before it have already changed the lobby.
    return std::find(std::begin(ORDER), std::end(ORDER), command) - std::begin(ORDER);
  };
  // Stable, so several replies to one command stay in the order of arrival.
  std::stable_sort(replies.begin(), replies.end(),
                   [&](const auto& a, const auto& b) { return rankOf(a.first) < rankOf(b.first); });
  for (const auto& [command, payload] : replies) {
    xcmplus::XcmInputStream in(payload.data(), payload.size());
    try {
      if (!readFields(command, in, lobby, record, rank)) {
        return false;
      }
    } catch (const xcmplus::Exception&) {
      return false;   // a reply shorter than its reader expects
    }
  }
  return true;
}

// Reads the stored replies, then settles what depends on all of them. A failed read marks the
// result but does not stop the steps below, which work on whatever was filled in.
void completeLogin(Item* item, Target* target, StepResult& result) {
  lby::RemoteHostRecord* record = recordOf(target);
  lby::Lobby* lobby = lobbyOf(item);
  if (!readLoginReplies(lobby, record, getTargetPrivilege(target))) {
    result.action = XWA_Fail;
  }
  const uint32_t site = lobby->getSiteRights();
  const bool perCamera = (record->flags & lby::RHF_CameraRights) != 0;
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    lby::LobbyDeviceEntry& device = lobby->getDevice(i);
    // With per-camera rights, the camera keeps its own and takes just 0x80000 and 0x100000 from
    // the site. A camera with 3 at a site with 0x18000f ends up with 0x180003.
    uint32_t rights = perCamera ? device.reserved2 | (site & (0x80000 | 0x100000)) : site;
    device.reserved2 = rights;
    // Bits 0 to 4 and 16 to 18 follow the rights; all others are forced on. Rights of 0x80003 give
    // 0xfff8ffe3.
    device.reserved3 = static_cast<int32_t>(rights | ~0x7001fu);
  }
  StorageData name = findStorage(target, KYVO_KEY_HOST_NAME);
  if (name.type == XWST_StringUTF8 && name.dataSize > 1) {
    const char* text = getStorageString(name);
    lby::copyText(record->remoteHost, sizeof record->remoteHost, text);
    // A host already set for the recorder takes precedence. The reported name fills the gap in
    // both the record and the lobby's remote access data, while remoteHost takes it in either
    // case.
    if (record->host.externalHost[0] == 0) {
      lby::copyText(record->host.externalHost, lby::LOBBY_HOST_BYTES, text);
      lby::copyText(lobby->getInfo().remoteAccess.externalHost, lby::LOBBY_HOST_BYTES, text);
    }
  }
  if (record->flags & lby::RHF_CameraListCut) {
    postCode(item, target, KYVO_EVENT_CAMERA_LIST_CUT);
  }
}

}  // namespace

// With an unknown version the given item becomes the version query and the login is appended after
// it. A known version is not stored here: buildLoginRequests reads record->firmwareVersion, so the
// caller must have set it.
bool addKyvoLoginItems(Item* item, lby::Lobby* lobby, uint32_t knownVersion) {
  Item* login = item;
  if (knownVersion == 0) {
    initItem(item, &buildVersionRequest, &onVersion, nullptr, lobby,
             "Workflow_DetermineKyvoVersion", 1);
    login = appendItem(item);
  }
  initItem(login, &buildLoginRequests, &onLoginReply, &completeLogin, lobby, "Workflow_LoginKyvo", 1);
  return true;
}

// Applies one reply directly, without the sorting or the final rights step of completeLogin. The
// caller has to feed replies in the order of the login, MAC first. An unhandled command, the host
// name included, and a reply that throws while being read both return false.
bool readKyvoReply(uint32_t command, const uint8_t* payload, size_t size, lby::Lobby* lobby,
                   lby::RemoteHostRecord& record, uint32_t rank) {
  xcmplus::XcmInputStream in(payload, size);
  try {
    return readFields(command, in, lobby, &record, rank);
  } catch (const xcmplus::Exception&) {
    return false;
  }
}

uint32_t kyvoCameraNumber(const lby::LobbyDeviceEntry& entry) { return entry.hostNumber; }
uint32_t kyvoRights(const lby::LobbyDeviceEntry& entry) { return entry.reserved2; }
// Meaningful once completeLogin has run, as the reply readers do not write this field.
uint32_t kyvoRightsMask(const lby::LobbyDeviceEntry& entry) { return static_cast<uint32_t>(entry.reserved3); }
uint32_t kyvoFlags(const lby::LobbyDeviceEntry& entry) { return entry.reserved4; }
uint32_t kyvoDetailValue(const lby::LobbyDeviceEntry& entry) { return entry.reserved0; }
// The counterpart of setCameraId; readDetails compares the halves it returns.
void kyvoCameraId(const lby::LobbyDeviceEntry& entry, uint64_t& high, uint64_t& low) {
  std::memcpy(&high, entry.backendBlock, 8);
  std::memcpy(&low, entry.backendBlock + 8, 8);
}

}  // namespace xcmworkflow
