// Reads outside bytes as a site file (record, then content under the configured passphrase and a
// personal password), as a bare site content archive and as a bare site record. Every read must
// end in a status, with the lobby left consistent.
#include <cstddef>
#include <cstdint>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_content_archive.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"

namespace {

void checkLobby(lby::Lobby* lobby) {
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    const lby::LobbyDeviceEntry& d = lobby->getDevice(i);
    if (d.externalHost[sizeof(d.externalHost) - 1] || d.user[sizeof(d.user) - 1] ||
        d.password[sizeof(d.password) - 1] || d.name[lby::LOBBY_LABEL_UNITS - 1]) {
      __builtin_trap();
    }
  }
  for (int i = 0; i < lobby->getGroupCount(); ++i) {
    if (lobby->getGroup(i).name[lby::LOBBY_LABEL_UNITS - 1]) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  utils::IHeap* heap = utils::defaultHeap();
  for (const char* password : {static_cast<const char*>(nullptr), "fuzz-password"}) {
    lby::Lobby* lobby = lby::createLobby(heap, false, nullptr);
    io::BufferRWStream in(static_cast<const void*>(data), size);
    const int status = lby::readLobbyFile(heap, lobby, &in, password);
    if (status < lby::LS_Success || status > lby::LS_WrongPassword) __builtin_trap();
    if (status != lby::LS_Success && (lobby->getDeviceCount() || lobby->getGroupCount())) {
      __builtin_trap();
    }
    checkLobby(lobby);
    lby::destroyLobby(lobby);
  }
  {
    lby::LobbyInfo info;
    io::BufferRWStream in(static_cast<const void*>(data), size);
    lby::readLobbyFileInfo(&info, &in);
    if (info.label[lby::LOBBY_LABEL_UNITS - 1]) __builtin_trap();
  }
  {
    lby::Lobby* lobby = lby::createLobby(heap, false, nullptr);
    io::BufferRWStream in(static_cast<const void*>(data), size);
    io::TaggedUnarchiver un(&in);
    lobby->unarchive(&un);
    checkLobby(lobby);
    lby::destroyLobby(lobby);
  }
  {
    lby::LobbyInfo info;
    io::BufferRWStream in(static_cast<const void*>(data), size);
    io::TaggedUnarchiver un(&in);
    lby::unarchiveLobbyContent(&info, &un);
  }
  return 0;
}
