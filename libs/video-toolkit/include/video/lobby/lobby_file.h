#pragma once

#include <cstdint>

namespace io {
class IReadStream;
class IReadWriteStream;
}  // namespace io

namespace utils {
class IHeap;
}

namespace lby {

class Lobby;
class LobbyInfo;

// Statuses of the site file routines and the local back-end.
enum LobbyStatus : int {
  LS_Success = 0,
  LS_Damaged = 1,        // unreadable, damaged, or not written
  LS_WrongPassword = 2,
  LS_NotFound = 3,       // no record for the site, or its file cannot be opened
  LS_AlreadyPresent = 4,
};

constexpr uint32_t LOBBY_FILE_HEADER_SIZE = 12;
constexpr uint16_t LOBBY_FILE_VERSION = 1;
constexpr uint16_t LOBBY_PROTECTION_DIRECT = 1;    // read only; needs its "lhms" digest
constexpr uint16_t LOBBY_PROTECTION_ENVELOPE = 2;  // what is written

// The passphrase of a site file: the personal password when it is not empty, else the default.
const char* lobbyPassphrase(const char* password);

// Reads a site file from the stream into the lobby. 0, 1 damaged, 2 wrong password. The site
// record is applied as soon as it is read; when the content fails, the lobby has no groups or
// devices and keeps the record's device count.
int readLobbyFile(utils::IHeap* heap, Lobby* lobby, io::IReadStream* stream, const char* password);
// Writes the site file (protection 2) to the stream; true when everything was written.
bool writeLobbyFile(utils::IHeap* heap, const Lobby& lobby, io::IReadWriteStream* stream,
                    const char* password);
// Reads only the site record of a site file; false for a refused header or record.
bool readLobbyFileInfo(LobbyInfo* info, io::IReadStream* stream);
// Rewrites the file at source into destination with the record in place of the old one and every
// other tag copied byte for byte. The destination is replaced whole, or not at all. 0 or 1.
int rewriteLobbyFileInfo(utils::IHeap* heap, const LobbyInfo& info, const char* sourcePath,
                         const char* destinationPath);

}  // namespace lby
