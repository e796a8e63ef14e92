/*
 * Reads a group entry tag by tag, the slower path for layouts that matchWrittenGroup turns down.
 */
#include "lobby/lobby_group_reader.h"

namespace lby {

bool readGroupMembers(LobbyMemberReader* reader, LobbyGroupEntry* g) {
  g->reserved = 0;
  const bool named = reader->readWideText(grouptag::NAME, g->name, LOBBY_LABEL_UNITS);
  const bool id = reader->readExact<4>(grouptag::LGID, &g->groupId);
  // Defaults precede the two optional reads, whose results are ignored, so a missing tag keeps
  // them.
  g->parentId = 0;
  g->state = LOBBY_GROUP_NO_STATE;
  reader->readExact<4>(grouptag::LPID, &g->parentId);
  reader->readExact<4>(grouptag::LGST, &g->state);
  if (g->state == 0) g->state = LOBBY_GROUP_NO_STATE;
  return named && id;
}

}  // namespace lby
