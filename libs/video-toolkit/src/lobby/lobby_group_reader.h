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

// Where the members of a group entry laid out as the writer lays it out are.
struct WrittenGroup {
  const uint8_t* name;
  const uint8_t* ids;
  uint32_t nameLength;
  uint64_t end;
};

// True when the next group entry (p, size) is laid out as the writer lays it out (name, id, parent
// and state in order with the writer's types, a name that fits uncut); its layout in *w then.
[[gnu::always_inline]] inline bool matchWrittenGroup(const uint8_t* p, uint64_t size,
                                                     WrittenGroup* w) {
  using devicelayout::fixedMismatch;
  using devicelayout::HEAD;
  if (size < HEAD || !devicelayout::textTag(p, grouptag::NAME, io::ADT_WString,
                                            2 * (LOBBY_LABEL_UNITS - 1) + 1, &w->nameLength)) {
    return false;
  }
  const uint8_t* ids = p + HEAD + w->nameLength;
  w->end = HEAD + w->nameLength + 3 * (HEAD + 4);
  w->name = p + HEAD;
  w->ids = ids;
  return size >= w->end &&
         (fixedMismatch(ids, grouptag::LGID, 4, io::ADT_Integer) |
          fixedMismatch(ids + HEAD + 4, grouptag::LPID, 4, io::ADT_Integer) |
          fixedMismatch(ids + 2 * (HEAD + 4), grouptag::LGST, 4, io::ADT_Integer)) == 0;
}

// Copies the members of the matched entry into g: the name's units without a terminator, the ids
// and the state (none for 0), nothing else of g.
[[gnu::always_inline]] inline void copyWrittenGroup(const WrittenGroup& w, LobbyGroupEntry* g) {
  using devicelayout::HEAD;
  LobbyMemberReader::copyShort(g->name, w.name, w.nameLength & ~1u);
  std::memcpy(&g->groupId, w.ids + HEAD, 4);
  std::memcpy(&g->parentId, w.ids + 2 * HEAD + 4, 4);
  std::memcpy(&g->state, w.ids + 3 * HEAD + 8, 4);
  if (g->state == 0) g->state = LOBBY_GROUP_NO_STATE;
}

// Reads the next group entry as readGroupMembers does, with the same result for every input: an
// entry as the writer lays it out at known offsets, any other member by member.
[[gnu::always_inline]] inline bool readGroup(LobbyMemberReader* reader, LobbyGroupEntry* g) {
  uint64_t size = 0;
  const uint8_t* p = reader->rest(&size);
  WrittenGroup w;
  if (!matchWrittenGroup(p, size, &w)) return readGroupMembers(reader, g);
  g->reserved = 0;
  copyWrittenGroup(w, g);
  g->name[w.nameLength / 2] = 0;
  reader->skip(w.end);
  return true;
}

// Reads the next group entry into storage that holds no entry yet, with the same result as a fresh
// entry (zero, no state) followed by readGroup: an entry as the writer lays it out is zeroed and
// filled in one pass instead of a copy of a fresh entry and the members over it.
[[gnu::always_inline]] inline bool readNewGroup(LobbyMemberReader* reader, LobbyGroupEntry* g) {
  uint64_t size = 0;
  const uint8_t* p = reader->rest(&size);
  WrittenGroup w;
  const bool written = matchWrittenGroup(p, size, &w);
  devicelayout::zeroEntry(g);
  if (!written) {
    g->state = LOBBY_GROUP_NO_STATE;
    return readGroupMembers(reader, g);
  }
  copyWrittenGroup(w, g);
  reader->skip(w.end);
  return true;
}

}  // namespace lby
