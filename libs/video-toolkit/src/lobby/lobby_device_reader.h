#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));

template <size_t Width, size_t... Block>
[[gnu::always_inline]] inline void zeroBlocks(uint8_t* bytes, std::index_sequence<Block...>) {
  // The attribute takes no size that depends on a template parameter.
  using Wide = std::conditional_t<Width == 32, Bytes32, Bytes16>;
  constexpr Wide zero = {};
  (std::memcpy(bytes + Width * Block, &zero, Width), ...);
}

// Zeroes an entry of plain data Width bytes a store (16, or 32 in code built for AVX2), in line: a
// call to memset dispatches on the size first, and the compiler's own inline form of it is a string
// store, slow to start.
template <size_t Width = 16, typename T>
[[gnu::always_inline]] inline void zeroEntry(T* entry) {
  static_assert(Width == 16 || Width == 32);
  auto* bytes = reinterpret_cast<uint8_t*>(entry);
  zeroBlocks<Width>(bytes, std::make_index_sequence<sizeof(T) / Width>());
  constexpr size_t rest = sizeof(T) % Width;
  if constexpr (rest != 0) std::memset(bytes + sizeof(T) - rest, 0, rest);
}

// The bytes that a stretch of tags must have (expect where mask is set), checked 16 at a time.
template <size_t N>
struct TagPattern {
  static_assert(N % 16 == 0);
  uint8_t expect[N] = {};
  uint8_t mask[N] = {};

  constexpr void put(size_t at, uint8_t value, uint8_t bits = 0xFF) {
    expect[at] = value;
    mask[at] = bits;
  }
  // The header of a tag with the key, exactly the length and the type, at the offset.
  constexpr void fixed(size_t at, uint32_t key, uint32_t length, uint8_t type) {
    static_assert(std::endian::native == std::endian::little, "tags are read in place");
    for (size_t i = 0; i < 4; ++i) {
      put(at + i, static_cast<uint8_t>(key >> 8 * i));
      put(at + 4 + i, static_cast<uint8_t>(length >> 8 * i));
    }
    put(at + 8, type);
  }
};

// lip4, lip6 and the host's header with a length below 128, which fits the field uncut.
constexpr TagPattern<48> headPattern() {
  static_assert(LOBBY_HOST_BYTES == 128);
  TagPattern<48> pattern;
  pattern.fixed(0, devicetag::LIP4, 4, io::ADT_Raw);
  pattern.fixed(HEAD + 4, devicetag::LIP6, 16, io::ADT_Raw);
  pattern.fixed(HOST_AT, devicetag::XURL, 0, io::ADT_String);
  pattern.put(HOST_AT + 4, 0, 0x80);
  return pattern;
}

// lhtp, xhtp, lhsp, xhsp, line and strm of 2 bytes, shtp of 1 and dmac of 6.
constexpr TagPattern<96> runPattern() {
  TagPattern<96> pattern;
  const uint32_t ports[6] = {devicetag::LHTP, devicetag::XHTP, devicetag::LHSP,
                             devicetag::XHSP, devicetag::LINE, devicetag::STRM};
  for (size_t i = 0; i < 6; ++i) pattern.fixed(i * (HEAD + 2), ports[i], 2, io::ADT_Integer);
  pattern.fixed(6 * (HEAD + 2), devicetag::SHTP, 1, io::ADT_Byte);
  pattern.fixed(6 * (HEAD + 2) + HEAD + 1, devicetag::DMAC, 6, io::ADT_Raw);
  return pattern;
}

inline constexpr TagPattern<48> HEAD_PATTERN = headPattern();
inline constexpr TagPattern<96> RUN_PATTERN = runPattern();

// True when the N bytes (all readable) have the pattern's.
template <size_t N>
[[gnu::always_inline]] inline bool matches(const uint8_t* bytes, const TagPattern<N>& pattern) {
  using Wide = uint8_t __attribute__((vector_size(16)));
  Wide differ = {};
#pragma GCC unroll 8
  for (size_t at = 0; at < N; at += 16) {
    Wide value;
    Wide expect;
    Wide mask;
    std::memcpy(&value, bytes + at, 16);
    std::memcpy(&expect, pattern.expect + at, 16);
    std::memcpy(&mask, pattern.mask + at, 16);
    differ |= (value ^ expect) & mask;
  }
  uint64_t halves[2];
  std::memcpy(halves, &differ, 16);
  return (halves[0] | halves[1]) == 0;
}

}  // namespace devicelayout

// Where the members of a device entry laid out as the writer lays it out are, and the lengths of
// its texts.
struct WrittenDevice {
  const uint8_t* p;
  const uint8_t* run;
  uint32_t host;
  uint32_t name;
  uint32_t user;
  uint32_t password;
  uint64_t nameAt;
  uint64_t userAt;
  uint64_t passwordAt;
  uint64_t groupAt;
  uint64_t end;
};

// True when the next device entry (p, size) is laid out as the writer lays it out: its tags in
// order with the writer's types, fixed-width values of their width, texts that fit their fields
// uncut. Its layout in *w then.
[[gnu::always_inline]] inline bool matchWrittenDevice(const uint8_t* p, uint64_t size,
                                                      WrittenDevice* w) {
  using namespace devicelayout;
  namespace tag = devicetag;
  // The head's and the run's patterns read a few bytes past their last tags, which the name's tag
  // and the rest of an entry as written hold.
  if (size < HOST_AT + HEAD + RUN + HEAD || !matches(p, HEAD_PATTERN)) return false;
  std::memcpy(&w->host, p + HOST_AT + 4, 4);
  const uint64_t runAt = HOST_AT + HEAD + w->host;
  const uint64_t nameAt = runAt + RUN;
  if (size < nameAt + HEAD) return false;
  const uint8_t* run = p + runAt;
  // An odd last byte of the name is not a unit and is dropped, as member by member.
  if (!matches(run, RUN_PATTERN) ||
      !textTag(p + nameAt, tag::NAME, io::ADT_WString, 2 * (LOBBY_LABEL_UNITS - 1) + 1, &w->name)) {
    return false;
  }
  const uint64_t userAt = nameAt + HEAD + w->name;
  if (size < userAt + HEAD ||
      !textTag(p + userAt, tag::DUSR, io::ADT_String, sizeof(LobbyDeviceEntry::user) - 1, &w->user)) {
    return false;
  }
  const uint64_t passwordAt = userAt + HEAD + w->user;
  if (size < passwordAt + HEAD ||
      !textTag(p + passwordAt, tag::DPWD, io::ADT_String, sizeof(LobbyDeviceEntry::password) - 1,
               &w->password)) {
    return false;
  }
  const uint64_t groupAt = passwordAt + HEAD + w->password;
  const uint64_t end = groupAt + HEAD + 4;
  if (size < end || fixedMismatch(p + groupAt, tag::DGID, 4, io::ADT_Integer) != 0) return false;
  w->p = p;
  w->run = run;
  w->nameAt = nameAt;
  w->userAt = userAt;
  w->passwordAt = passwordAt;
  w->groupAt = groupAt;
  w->end = end;
  return true;
}

// Copies the members of the matched entry into d: the texts without their terminators, nothing
// else of d.
[[gnu::always_inline]] inline void copyWrittenMembers(const WrittenDevice& w, LobbyDeviceEntry* d) {
  using devicelayout::HEAD;
  using devicelayout::HOST_AT;
  const uint8_t* p = w.p;
  const uint8_t* run = w.run;
  std::memcpy(d->localIpv4, p + HEAD, 4);
  std::memcpy(d->localIpv6, p + 2 * HEAD + 4, 16);
  LobbyMemberReader::copyShort(d->externalHost, p + HOST_AT + HEAD, w.host);
  std::memcpy(&d->localHttpPort, run + HEAD, 2);
  std::memcpy(&d->externalHttpPort, run + 11 + HEAD, 2);
  std::memcpy(&d->localHttpsPort, run + 22 + HEAD, 2);
  std::memcpy(&d->externalHttpsPort, run + 33 + HEAD, 2);
  std::memcpy(&d->line, run + 44 + HEAD, 2);
  std::memcpy(&d->stream, run + 55 + HEAD, 2);
  d->useHttps = run[66 + HEAD];
  std::memcpy(d->mac, run + 76 + HEAD, 6);
  LobbyMemberReader::copyShort(d->name, p + w.nameAt + HEAD, w.name & ~1u);
  LobbyMemberReader::copyShort(d->user, p + w.userAt + HEAD, w.user);
  LobbyMemberReader::copyShort(d->password, p + w.passwordAt + HEAD, w.password);
  std::memcpy(&d->groupId, p + w.groupAt + HEAD, 4);
}

// The bytes that the next device entry takes when it is laid out as the writer lays it out, after
// reading it into d at known offsets as readDeviceMembers would; 0 for any other form, with d
// untouched.
[[gnu::always_inline]] inline uint64_t readWrittenDevice(const uint8_t* p, uint64_t size,
                                                         LobbyDeviceEntry* d) {
  WrittenDevice w;
  if (!matchWrittenDevice(p, size, &w)) return 0;
  copyWrittenMembers(w, d);
  d->externalHost[w.host] = 0;
  d->name[w.name / 2] = 0;
  d->user[w.user] = 0;
  d->password[w.password] = 0;
  return w.end;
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

// Reads the next device entry into storage that holds no entry yet, with the same result as
// d->init() followed by readDevice. An entry as the writer lays it out is made in one pass while its
// lines are at hand: zeroes in stores of Width bytes (the texts' terminators among them), the other
// defaults, then the members; instead of a copy of a made entry and the members over it. Width 32
// (28 stores of zeroes instead of 55) only in code built for AVX2.
template <size_t Width = 16>
[[gnu::always_inline]] inline bool readNewDevice(LobbyMemberReader* reader, LobbyDeviceEntry* d) {
  uint64_t size = 0;
  const uint8_t* p = reader->rest(&size);
  WrittenDevice w;
  if (!matchWrittenDevice(p, size, &w)) {
    d->init();
    return readDeviceMembers(reader, d);
  }
  devicelayout::zeroEntry<Width>(d);
  std::memset(d->backendBlock, 0xFF, 16);
  d->reserved3 = -1;
  copyWrittenMembers(w, d);
  reader->skip(w.end);
  return true;
}

}  // namespace lby
