#pragma once

namespace io {
class Archiver;
class Unarchiver;
}  // namespace io

namespace lby {

class LobbyInfo;

// Writes the site record's tags into the object the caller has opened; false at the first
// failed write.
bool archiveLobbyContent(const LobbyInfo& info, io::Archiver* archiver);
// Reads the site record from the current object. True when the site id and the label were read;
// false as well for a damaged record (a fixed-width value of another width, an "rsac" of more
// than one entry, a thumbnail whose count disagrees with its bytes).
bool unarchiveLobbyContent(LobbyInfo* info, io::Unarchiver* unarchiver);

}  // namespace lby
