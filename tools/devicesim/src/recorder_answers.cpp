/*
 * Builds the payloads a simulated recorder sends its clients and decodes the switch command that
 * names one of its cameras. recorderCamera derives a list entry from its index, then
 * answerRecorder picks a reply by command and serialises the whole list into the caller's stream.
 * The camera number ties the replies together: identity bytes and detail values come from it, so
 * the switch command and the status record refer to the same cameras as the lists. Nothing is kept
 * between calls; the caller holds the cameras, rights and switch states.
 */
#include "recorder_answers.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "devicesim/simulator.h"
#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

namespace {

using Entry = std::pair<uint16_t, std::vector<uint8_t>>;

// The cast keeps a char above 127 from sign-extending into the high byte. An empty string still
// writes its two-byte terminator.
void writeUtf16z(xcmplus::XcmOutputStream& s, const std::string& ascii) {
  for (char c : ascii) s.writeU16(static_cast<uint8_t>(c));
  s.writeU16(0);
}

// Most significant byte first: 0x1001 gives 00 00 10 01.
std::vector<uint8_t> u32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The detail value a recorder gives each camera (tag 3 of its details).
uint32_t detailValue(uint16_t number) { return 0x1000u + number; }

// Camera 5 gets c0 at byte 0, 05 at byte 7 and 0f at byte 15. Identities differ as long as the low
// bytes of the numbers do.
std::vector<uint8_t> identity(const RecorderCamera& c) {
  std::vector<uint8_t> id(16, 0);
  id[0] = 0xc0;
  id[7] = static_cast<uint8_t>(c.number);
  id[15] = static_cast<uint8_t>(c.number * 3);
  return id;
}

// A grouped configuration reply: header, key echo, then one group of entries per camera.
void writeGroups(xcmplus::XcmOutputStream& s, const std::vector<uint16_t>& keys,
                 const std::vector<std::vector<Entry>>& groups) {
  // A group carries no entry count of its own; both callers give it one entry per key, in key
  // order.
  s.writeU32(0).writeU16(static_cast<uint16_t>(keys.size()));
  for (int i = 0; i < 8; ++i) s.writeU8(0);
  for (uint16_t k : keys) s.writeU16(k);
  s.writeU16(static_cast<uint16_t>(groups.size())).writeU16(0);
  for (const auto& group : groups) {
    s.writeU16(0);
    for (const Entry& e : group) {
      s.writeU16(e.first).writeU16(static_cast<uint16_t>(e.second.size()));
      s.writeBytes(e.second.data(), e.second.size());
    }
  }
}

// Rights word of the recorder by login level: 1 user, 2 service, 3 live.
uint32_t rightsFor(uint32_t privilege) {
  // Level 3 and any unknown level take the default, the smallest set.
  switch (privilege) {
    case 2:
      return 1u << 16 | 1u << 17 | 1u << 21 | 1u << 27;
    case 1:
      return 1u << 16 | 1u << 17;
    default:
      return 1u << 16;
  }
}

}  // namespace

RecorderCamera recorderCamera(size_t index, const std::string& name, const std::string& address,
                              const uint8_t mac[6]) {
  static const char* const PATHS[3] = {"A|B", "A", ""};
  RecorderCamera c;
  c.number = static_cast<uint16_t>(index + 1);
  // Zeros stand in for parts that sscanf does not reach. Parts 1, 2, 3 and 4 give 0x01020304.
  unsigned a = 0, b = 0, d = 0, e = 0;
  std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &d, &e);
  c.ipv4 = a << 24 | b << 16 | d << 8 | e;
  c.line = 1;
  std::copy(mac, mac + 6, c.mac);
  c.name = name;
  c.groupPath = PATHS[index % 3];
  c.url = index % 2 ? "xcmp://" + address + ":1756" : "";
  return c;
}

bool answerRecorder(uint32_t command, uint32_t privilege, uint32_t recorderRights,
                    const std::map<uint16_t, uint32_t>& cameraRights, const std::vector<RecorderCamera>& cameras,
                    const std::string& hostName, xcmplus::XcmOutputStream& s) {
  const bool ownRights = recorderRights != RIGHTS_OF_LEVEL;
  switch (command) {
    case 0xd0070c30:
      for (const RecorderCamera& c : cameras) {
        // The length goes before the entry and counts its own two bytes, so the entry is built
        // apart first. A two-letter name with empty path and url takes 8 + 6 + 2 + 2 bytes and is
        // announced as 20.
        xcmplus::XcmOutputStream entry;
        entry.writeU16(c.number).writeU32(c.ipv4).writeU8(0).writeU8(c.line);
        writeUtf16z(entry, c.name);
        writeUtf16z(entry, c.groupPath);
        writeUtf16z(entry, c.url);
        s.writeU16(static_cast<uint16_t>(entry.size() + 2)).writeBytes(entry.data(), entry.size());
      }
      return true;
    case 0xd0090830:
      s.writeU32(ownRights ? recorderRights : rightsFor(privilege));
      return true;
    case 0x0a561030:
      s.writeString(hostName.c_str());
      return true;
    case 0xd02a0c30: {
      std::vector<std::vector<Entry>> groups;
      for (const RecorderCamera& c : cameras) {
        groups.push_back({{1, u32(c.number)}, {29, identity(c)}, {37, {uint8_t(c.number % 2)}}});
      }
      writeGroups(s, {1, 29, 37}, groups);
      return true;
    }
    case 0xd0620c30: {
      // A nested capability list with count C 1 (tag 8).
      const std::vector<uint8_t> caps = {0, 0, 0, 1, 0, 8, 0, 2, 0, 1};
      std::vector<std::vector<Entry>> groups;
      for (const RecorderCamera& c : cameras) {
        groups.push_back({{1, u32(c.number)},
                          {2, identity(c)},
                          {3, u32(detailValue(c.number))},
                          {27, std::vector<uint8_t>(c.mac, c.mac + 6)},
                          {32, caps}});
      }
      writeGroups(s, {1, 2, 3, 27, 32}, groups);
      return true;
    }
    case 0xd0ab0c30:
      for (const RecorderCamera& c : cameras) {
        // The camera's own word wins, then the account's word, then this default: 0x30000 for odd
        // numbers and 0x10000 for even ones. The privilege level plays no part here.
        const uint32_t listed = c.number % 2 ? 1u << 16 | 1u << 17 : 1u << 16;
        const auto own = cameraRights.find(c.number);
        s.writeU16(c.number).writeU32(own != cameraRights.end() ? own->second : ownRights ? recorderRights : listed);
      }
      return true;
    default:
      return false;
  }
}

// The size test comes first because bytes 16 and 17 are read without another check. The result is
// an index into cameras, not a camera number, and on keeps its old value when -1 is returned.
int recorderSwitchCamera(const std::vector<RecorderCamera>& cameras, const uint8_t* payload, size_t size, bool& on) {
  if (size < 20 || payload[16] != 1) return -1;
  for (size_t i = 0; i < cameras.size(); ++i) {
    const std::vector<uint8_t> id = identity(cameras[i]);
    if (std::equal(id.begin(), id.end(), payload)) {
      on = payload[17] != 0;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void writeRecorderStatus(xcmplus::XcmOutputStream& s, const std::vector<RecorderSwitchState>& states) {
  s.writeU32(static_cast<uint32_t>(states.size()));
  for (const RecorderSwitchState& state : states) {
    // The detail value equals tag 3 of the details reply, which links the two. Each camera takes
    // 24 bytes, so two cameras make a record of 52 with the count.
    s.writeU16(1).writeU32(detailValue(state.number)).writeU16(0).writeU16(1).writeU16(0);
    s.writeU16(3).writeU16(1).writeU32(state.on ? 1 : 0).writeU32(0);
  }
}

}  // namespace devicesim
