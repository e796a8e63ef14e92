#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/io/archive_types.h"
#include "lobby/lobby_device_reader.h"
#include "lobby/lobby_member_reader.h"
#include "video/lobby/lobby_entries.h"

namespace lby {

// The tags of a group entry in the site content, in written order.
namespace grouptag {
constexpr uint32_t NAME = io::fourCC("name");
constexpr uint32_t LGID = io::fourCC("lgid");
constexpr uint32_t LPID = io::fourCC("lpid");
constexpr uint32_t LGST = io::fourCC("lgst");
}  // namespace grouptag

constexpr uint32_t LOBBY_GROUP_NO_STATE = 0xFFFFFFFFu;

// Reads the members of the next group entry one by one: the name and id, which it must have, then
// the parent id (0 when missing) and the state (none when missing or 0). False without name or id.
bool readGroupMembers(LobbyMemberReader* reader, LobbyGroupEntry* g);

// Reads the next group entry as readGroupMembers does, with the same result for every input. An
// entry as the writer lays it out (name, id, parent and state in order with the writer's types, a
// name that fits uncut) is taken at known offsets; any other goes member by member.
[[gnu::always_inline]] inline bool readGroup(LobbyMemberReader* reader, LobbyGroupEntry* g) {
  using devicelayout::fixedMismatch;
  using devicelayout::HEAD;
  uint64_t size = 0;
  const uint8_t* p = reader->rest(&size);
  uint32_t name = 0;
  if (size < HEAD || !devicelayout::textTag(p, grouptag::NAME, io::ADT_WString,
                                            2 * (LOBBY_LABEL_UNITS - 1) + 1, &name)) {
    return readGroupMembers(reader, g);
  }
  const uint8_t* ids = p + HEAD + name;
  const uint64_t end = HEAD + name + 3 * (HEAD + 4);
  if (size < end || (fixedMismatch(ids, grouptag::LGID, 4, io::ADT_Integer) |
                     fixedMismatch(ids + HEAD + 4, grouptag::LPID, 4, io::ADT_Integer) |
                     fixedMismatch(ids + 2 * (HEAD + 4), grouptag::LGST, 4, io::ADT_Integer)) != 0) {
    return readGroupMembers(reader, g);
  }
  g->reserved = 0;
  const uint32_t units = name / 2;
  LobbyMemberReader::copyShort(g->name, p + HEAD, units * 2);
  g->name[units] = 0;
  std::memcpy(&g->groupId, ids + HEAD, 4);
  std::memcpy(&g->parentId, ids + 2 * HEAD + 4, 4);
  std::memcpy(&g->state, ids + 3 * HEAD + 8, 4);
  if (g->state == 0) g->state = LOBBY_GROUP_NO_STATE;
  reader->skip(end);
  return true;
}

}  // namespace lby
