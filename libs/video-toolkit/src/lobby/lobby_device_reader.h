#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/io/archive_types.h"
#include "lobby/lobby_member_reader.h"
#include "video/lobby/lobby_entries.h"

namespace lby {

// The tags of a device entry in the site content, in written order.
namespace devicetag {
constexpr uint32_t LIP4 = io::fourCC("lip4");
constexpr uint32_t LIP6 = io::fourCC("lip6");
constexpr uint32_t XURL = io::fourCC("xurl");
constexpr uint32_t LHTP = io::fourCC("lhtp");
constexpr uint32_t XHTP = io::fourCC("xhtp");
constexpr uint32_t LHSP = io::fourCC("lhsp");
constexpr uint32_t XHSP = io::fourCC("xhsp");
constexpr uint32_t LINE = io::fourCC("line");
constexpr uint32_t STRM = io::fourCC("strm");
constexpr uint32_t SHTP = io::fourCC("shtp");
constexpr uint32_t DMAC = io::fourCC("dmac");
constexpr uint32_t NAME = io::fourCC("name");
constexpr uint32_t DUSR = io::fourCC("dusr");
constexpr uint32_t DPWD = io::fourCC("dpwd");
constexpr uint32_t DGID = io::fourCC("dgid");
}  // namespace devicetag

// Reads the fifteen members of the next device entry one by one; false at the first that is
// missing or malformed, with the members before it filled in.
bool readDeviceMembers(LobbyMemberReader* reader, LobbyDeviceEntry* d);

namespace devicelayout {

constexpr uint64_t HEAD = io::TAG_HEADER_SIZE;
// lip4 and lip6 come before the host's tag.
constexpr uint64_t HOST_AT = 2 * HEAD + 4 + 16;
// lhtp, xhtp, lhsp, xhsp, line, strm, shtp and dmac follow the host, then the name's tag.
constexpr uint64_t RUN = 6 * (HEAD + 2) + (HEAD + 1) + (HEAD + 6);

// Non-zero unless the tag has the key, exactly the width and the type.
inline uint64_t fixedMismatch(const uint8_t* tag, uint32_t key, uint32_t width, uint8_t type) {
  uint64_t head;
  std::memcpy(&head, tag, 8);
  return (head ^ (key | uint64_t{width} << 32)) | static_cast<uint8_t>(tag[8] ^ type);
}

// True when the tag has the key and the type and a payload of at most max bytes, in *length.
inline bool textTag(const uint8_t* tag, uint32_t key, uint8_t type, uint32_t max, uint32_t* length) {
  uint32_t tagKey;
  std::memcpy(&tagKey, tag, 4);
  std::memcpy(length, tag + 4, 4);
  return tagKey == key && tag[8] == type && *length <= max;
}

}  // namespace devicelayout

// The bytes that the next device entry takes when it is laid out as the writer lays it out (its
// tags in order with the writer's types, fixed-width values of their width, texts that fit their
// fields uncut), after reading it into d at known offsets as readDeviceMembers would; 0 for any
// other form, with d untouched.
[[gnu::always_inline]] inline uint64_t readWrittenDevice(const uint8_t* p, uint64_t size,
                                                         LobbyDeviceEntry* d) {
  using namespace devicelayout;
  namespace tag = devicetag;
  uint32_t host = 0;
  uint32_t name = 0;
  uint32_t user = 0;
  uint32_t password = 0;
  if (size < HOST_AT + HEAD ||
      (fixedMismatch(p, tag::LIP4, 4, io::ADT_Raw) |
       fixedMismatch(p + HEAD + 4, tag::LIP6, 16, io::ADT_Raw)) != 0 ||
      !textTag(p + HOST_AT, tag::XURL, io::ADT_String, sizeof(d->externalHost) - 1, &host)) {
    return 0;
  }
  const uint64_t runAt = HOST_AT + HEAD + host;
  const uint64_t nameAt = runAt + RUN;
  if (size < nameAt + HEAD) return 0;
  const uint8_t* run = p + runAt;
  const uint64_t runMismatch =
      fixedMismatch(run, tag::LHTP, 2, io::ADT_Integer) |
      fixedMismatch(run + 11, tag::XHTP, 2, io::ADT_Integer) |
      fixedMismatch(run + 22, tag::LHSP, 2, io::ADT_Integer) |
      fixedMismatch(run + 33, tag::XHSP, 2, io::ADT_Integer) |
      fixedMismatch(run + 44, tag::LINE, 2, io::ADT_Integer) |
      fixedMismatch(run + 55, tag::STRM, 2, io::ADT_Integer) |
      fixedMismatch(run + 66, tag::SHTP, 1, io::ADT_Byte) |
      fixedMismatch(run + 76, tag::DMAC, 6, io::ADT_Raw);
  // An odd last byte of the name is not a unit and is dropped, as member by member.
  if (runMismatch != 0 ||
      !textTag(p + nameAt, tag::NAME, io::ADT_WString, 2 * (LOBBY_LABEL_UNITS - 1) + 1, &name)) {
    return 0;
  }
  const uint64_t userAt = nameAt + HEAD + name;
  if (size < userAt + HEAD ||
      !textTag(p + userAt, tag::DUSR, io::ADT_String, sizeof(d->user) - 1, &user)) {
    return 0;
  }
  const uint64_t passwordAt = userAt + HEAD + user;
  if (size < passwordAt + HEAD ||
      !textTag(p + passwordAt, tag::DPWD, io::ADT_String, sizeof(d->password) - 1, &password)) {
    return 0;
  }
  const uint64_t groupAt = passwordAt + HEAD + password;
  const uint64_t end = groupAt + HEAD + 4;
  if (size < end || fixedMismatch(p + groupAt, tag::DGID, 4, io::ADT_Integer) != 0) return 0;

  std::memcpy(d->localIpv4, p + HEAD, 4);
  std::memcpy(d->localIpv6, p + 2 * HEAD + 4, 16);
  LobbyMemberReader::copyShort(d->externalHost, p + HOST_AT + HEAD, host);
  d->externalHost[host] = 0;
  std::memcpy(&d->localHttpPort, run + HEAD, 2);
  std::memcpy(&d->externalHttpPort, run + 11 + HEAD, 2);
  std::memcpy(&d->localHttpsPort, run + 22 + HEAD, 2);
  std::memcpy(&d->externalHttpsPort, run + 33 + HEAD, 2);
  std::memcpy(&d->line, run + 44 + HEAD, 2);
  std::memcpy(&d->stream, run + 55 + HEAD, 2);
  d->useHttps = run[66 + HEAD];
  std::memcpy(d->mac, run + 76 + HEAD, 6);
  const uint32_t units = name / 2;
  LobbyMemberReader::copyShort(d->name, p + nameAt + HEAD, units * 2);
  d->name[units] = 0;
  LobbyMemberReader::copyShort(d->user, p + userAt + HEAD, user);
  d->user[user] = 0;
  LobbyMemberReader::copyShort(d->password, p + passwordAt + HEAD, password);
  d->password[password] = 0;
  std::memcpy(&d->groupId, p + groupAt + HEAD, 4);
  return end;
}

// Reads the next device entry as readDeviceMembers does, with the same result for every input: an
// entry as the writer lays it out in one step, any other member by member.
[[gnu::always_inline]] inline bool readDevice(LobbyMemberReader* reader, LobbyDeviceEntry* d) {
  uint64_t size = 0;
  const uint8_t* p = reader->rest(&size);
  const uint64_t taken = readWrittenDevice(p, size, d);
  if (!taken) return readDeviceMembers(reader, d);
  reader->skip(taken);
  return true;
}

}  // namespace lby
