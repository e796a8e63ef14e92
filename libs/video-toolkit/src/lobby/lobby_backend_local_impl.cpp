/*
 * Keeps the list of site files in the application-data folder and carries out the operations on
 * them. Scanning, saving and importing add records, each pairing a site's info with the path of
 * its file; the other calls look the record up by site id. Most setters change the record first
 * and then rewrite its file from it. Loading, adding and importing report to the lobby manager
 * through events, while the rest answer with a status only.
 */
#include <cstdio>
#include <cstring>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/io_manager.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_backend_local.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace lby {

namespace {

// One listed site. The path is kept because a scanned file may have a name other than the site id.
struct LocalRecord {
  LobbyInfo info;
  char path[LOBBY_PATH_BYTES];
};

// The whole file in a heap buffer; null when it cannot be read.
uint8_t* readWholeFile(utils::IHeap* heap, const char* path, uint64_t* size) {
  FILE* file = io::openFile(path, "rb");
  if (!file) return nullptr;
  int64_t length = -1;
  if (io::seekFile(file, 0, SEEK_END) == 0) length = io::tellFile(file);
  io::seekFile(file, 0, SEEK_SET);
  uint8_t* data = nullptr;
  // Larger files count as unreadable. The caller frees the buffer on the same heap.
  if (length >= 0 && length <= UINT32_MAX) {
    data = static_cast<uint8_t*>(heap->allocate(length ? static_cast<uint64_t>(length) : 1, 8));
    if (data && std::fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      heap->deallocate(data);
      data = nullptr;
    }
  }
  std::fclose(file);
  *size = static_cast<uint64_t>(length);
  return data;
}

}  // namespace

// The local back-end. Main thread; owned by the lobby manager.
class LobbyBackendLocalImpl final : public LobbyBackendLocal {
 public:
  LobbyBackendLocalImpl(utils::IHeap* heap, io::IOManager* ioManager, LobbyManager* manager)
      : heap_(heap), ioManager_(ioManager), manager_(manager), records_(heap) {}

  // Lets destroyLobbyBackendLocal find the heap this object came from.
  utils::IHeap* heap() const { return heap_; }

  ~LobbyBackendLocalImpl() override {
    for (LocalRecord* record : records_) utils::heapDelete(heap_, record);
  }

  // A missing folder or an unreadable file is no failure; the result is true in those cases as
  // well.
  bool scanLobbyFiles() override {
    const char* folder = ioManager_->folderPath(io::FID_ApplicationData);
    if (!folder || !folder[0]) return true;
    // Temporaries of saves that a crash cut short hold old site content; they go first.
    io::removeStaleTemporariesInFolder(folder);
    io::IOPathEnumerator* entries = ioManager_->createPathEnumerator(folder);
    if (!entries) return true;
    while (entries->next()) {
      io::PathInfo pathInfo;
      if (!entries->hasExtension("lobby") || !entries->getInfo(&pathInfo) ||
          pathInfo.isDirectory) {
        continue;
      }
      LocalRecord* record = utils::heapNew<LocalRecord>(heap_);
      if (!record) break;
      const int n = std::snprintf(record->path, sizeof(record->path), "%s/%s", folder,
                                  entries->name());
      // snprintf returns the length it needed, so a path that was cut short is recognised here and
      // its file left out.
      bool keep = n > 0 && n < static_cast<int>(sizeof(record->path));
      if (keep) {
        FILE* file = io::openFile(record->path, "rb");
        keep = file != nullptr;
        if (file) {
          io::FileRWStream stream(file, true);
          // The first file found for a site id is listed and later ones are skipped. The same test
          // keeps a second scan from listing a site twice.
          keep = readLobbyFileInfo(&record->info, &stream) && !find(record->info.siteId);
        }
      }
      // The list takes ownership only when push_back succeeds; otherwise the record is freed here.
      if (!keep || !records_.push_back(record)) utils::heapDelete(heap_, record);
    }
    ioManager_->destroyPathEnumerator(entries);
    return true;
  }

  // Only labels the lobby and announces it: no file is written and no record is made until it is
  // saved.
  int addLobby(Lobby* lobby, const char16_t* name) override {
    lobby->getInfo().setLabel(name);
    manager_->postEvent(makeLobbyEvent(LEK_Loaded, lobby));
    return LS_Success;
  }

  int saveLobby(Lobby* lobby, const char* password) override {
    FATAL_ASSERT(lobby);
    FATAL_ASSERT(lobby->getInfo().isPersistent());
    return writeSite(lobby, password);
  }

  // Writes the lobby's site file. A site whose stored record says it is not to be kept still has
  // its file until it is deleted: a password change writes it too.
  int writeSite(Lobby* lobby, const char* password) {
    // A listed site keeps the file it was found in; a new one is named by its id.
    char path[LOBBY_PATH_BYTES];
    if (const LocalRecord* existing = find(lobby->getInfo().siteId)) {
      copyText(path, sizeof(path), existing->path);
    } else if (!sitePath(lobby->getInfo().siteId, path)) {
      return LS_Damaged;
    }
    io::DynamicBufferRWStream out(heap_, 0, 64 * 1024);
    const bool written = writeLobbyFile(heap_, *lobby, &out, password) &&
                         io::writeFileAtomically(path, out.data(), out.tell());
    // The serialized site is overwritten whether or not the write worked, so this has to stay
    // after writeFileAtomically and before the early return.
    if (out.tell()) std::memset(const_cast<uint8_t*>(out.data()), 0, out.tell());
    if (!written) return LS_Damaged;
    // The record is touched only once the file is in place, so a failed write leaves the list as
    // it was.
    LocalRecord* record = findOrAdd(lobby->getInfo().siteId, path);
    if (!record) return LS_Damaged;
    record->info = lobby->getInfo();
    return LS_Success;
  }

  int getLobbyCount() const override { return static_cast<int>(records_.size()); }

  // The reference points into the record and is valid until that site is removed.
  const LobbyInfo& getLobbyInfoAt(int index) const override {
    FATAL_ASSERT(index >= 0 && static_cast<size_t>(index) < records_.size());
    return records_[static_cast<size_t>(index)]->info;
  }

  // Null for a site that is not listed; otherwise valid until the site is removed.
  const LobbyInfo* findLobbyInfo(const sys::UUID& siteId) const override {
    const LocalRecord* record = find(siteId);
    return record ? &record->info : nullptr;
  }

  const char* findLobbyFilePath(const sys::UUID& siteId) const override {
    const LocalRecord* record = find(siteId);
    return record ? record->path : nullptr;
  }

  // Changes the listed record only; unlike the setters further down, it does not rewrite the file.
  int setDeviceCount(const sys::UUID& siteId, int count) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_NotFound;
    record->info.deviceCount = count;
    return LS_Success;
  }

  // Only the file's info is read, so no password is needed and the bytes are stored unchanged.
  // They are checked before anything on disk is replaced.
  int importLobbyFile(const void* bytes, uint64_t size, bool overwrite) override {
    LobbyInfo info;
    io::BufferRWStream stream(bytes, size);
    if (!bytes || !readLobbyFileInfo(&info, &stream)) return LS_Damaged;
    const LocalRecord* existing = find(info.siteId);
    if (!overwrite && existing) return LS_AlreadyPresent;
    // A listed site is replaced in the file it was found in: a second file of the same site would
    // leave the next scan to pick either.
    char path[LOBBY_PATH_BYTES];
    if (existing) {
      copyText(path, sizeof(path), existing->path);
    } else if (!sitePath(info.siteId, path)) {
      return LS_Damaged;
    }
    if (!io::writeFileAtomically(path, bytes, size)) return LS_Damaged;
    LocalRecord* record = findOrAdd(info.siteId, path);
    if (!record) return LS_Damaged;
    record->info = info;
    // The manager copies the record into the event.
    LobbyEvent event = makeLobbyEvent(LEK_SitesAdded, nullptr);
    // Points at the local info, so the event must not be used after this call returns.
    event.payload.sitesAdded.sites = &info;
    event.payload.sitesAdded.count = 1;
    manager_->postEvent(event);
    return LS_Success;
  }

  // A site that is unlisted or whose file cannot be read returns without an event. Otherwise
  // LEK_Loading is followed by exactly one of LEK_AuthenticationFailed, LEK_InternalError or
  // LEK_Loaded.
  int loadLobby(Lobby* lobby, const sys::UUID& siteId, const char* password) override {
    const LocalRecord* record = find(siteId);
    if (!record) return LS_NotFound;
    uint64_t size = 0;
    uint8_t* data = readWholeFile(heap_, record->path, &size);
    if (!data) return LS_NotFound;
    manager_->postEvent(makeLobbyEvent(LEK_Loading, lobby));
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    const int status = readLobbyFile(heap_, lobby, &stream, password);
    heap_->deallocate(data);
    if (status == LS_WrongPassword) {
      manager_->postEvent(makeLobbyEvent(LEK_AuthenticationFailed, lobby));
      return status;
    }
    if (status != LS_Success) {
      LobbyEvent event = makeLobbyEvent(LEK_InternalError, lobby);
      event.payload.internalError.message = "Site database file corrupted";
      manager_->postEvent(event);
      return LS_Damaged;
    }
    // Device ids are derived from MAC address and line, and set before LEK_Loaded goes out so that
    // its receivers find them in place.
    for (int i = 0; i < lobby->getDeviceCount(); ++i) {
      LobbyDeviceEntry& device = lobby->getDevice(i);
      device.deviceId = DeviceKey(device.mac, device.line).id;
    }
    manager_->postEvent(makeLobbyEvent(LEK_Loaded, lobby));
    return LS_Success;
  }

  int removeLobby(const sys::UUID& siteId) override {
    for (size_t i = 0; i < records_.size(); ++i) {
      LocalRecord* record = records_[i];
      if (!(record->info.siteId == siteId)) continue;
      // The file goes first: if it cannot be deleted, the site stays listed and the call can be
      // repeated.
      if (!ioManager_->deleteFile(record->path)) return LS_Damaged;
      records_.erase(i);
      utils::heapDelete(heap_, record);
      return LS_Success;
    }
    return LS_NotFound;
  }

  // The label is set before the write because rewrite takes the info from the record. A failed
  // write is reported as LS_NotFound too.
  int renameLobby(const sys::UUID& siteId, const char16_t* name) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_NotFound;
    record->info.setLabel(name);
    return rewrite(record) == LS_Success ? LS_Success : LS_NotFound;
  }

  // Reads the site into a temporary lobby with the old password and writes it back with the new
  // one. Nothing is written unless the old password opens the file.
  int changePassword(const sys::UUID& siteId, const char* oldPassword,
                     const char* newPassword) override {
    const LocalRecord* record = find(siteId);
    if (!record) return LS_NotFound;
    Lobby* lobby = createLobby(heap_, false, newPassword);
    if (!lobby) return LS_NotFound;
    int status = LS_NotFound;
    uint64_t size = 0;
    uint8_t* data = readWholeFile(heap_, record->path, &size);
    if (data) {
      io::BufferRWStream stream(static_cast<const void*>(data), size);
      status = readLobbyFile(heap_, lobby, &stream, oldPassword);
      std::memset(data, 0, size);
      heap_->deallocate(data);
      // Callers see a wrong password as such; other read failures become LS_NotFound.
      if (status != LS_Success && status != LS_WrongPassword) status = LS_NotFound;
    }
    if (status == LS_Success) {
      const bool oldNone = !oldPassword || !oldPassword[0];
      const bool newNone = !newPassword || !newPassword[0];
      // Null and an empty string both mean no password, so changing from null to "" counts as the
      // same and skips the write.
      const bool same = oldNone ? newNone : !newNone && std::strcmp(oldPassword, newPassword) == 0;
      if (!same) status = writeSite(lobby, newPassword) == LS_Success ? LS_Success : LS_NotFound;
      if (status == LS_Success) {
        if (LocalRecord* updated = find(siteId)) updated->info.hasPassword = 1;
      }
    }
    destroyLobby(lobby);
    return status;
  }

  // Null bytes or a zero size both arrive at the record as null with size 0.
  int setThumbnail(const sys::UUID& siteId, const void* bytes, uint32_t size,
                   uint32_t format) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_Damaged;
    if (!record->info.setThumbnail(size ? bytes : nullptr, bytes ? size : 0)) return LS_Damaged;
    // The format is kept only while a thumbnail is stored, so a format never stands alone.
    record->info.thumbnailFormat = record->info.thumbnailSize() ? format : 0;
    return rewrite(record);
  }

  int setLocation(const sys::UUID& siteId, double latitude, double longitude) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_NotFound;
    record->info.latitude = latitude;
    record->info.longitude = longitude;
    return rewrite(record) == LS_Success ? LS_Success : LS_NotFound;
  }

  int setFlags(const sys::UUID& siteId, uint32_t flags) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_Damaged;
    record->info.flags = flags;
    return rewrite(record);
  }

  int setColorIndex(const sys::UUID& siteId, int32_t colorIndex) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_Damaged;
    record->info.colorIndex = colorIndex;
    return rewrite(record);
  }

  int setRemoteAccess(const sys::UUID& siteId, const LobbyRemoteAccess& remoteAccess) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_Damaged;
    record->info.remoteAccess = remoteAccess;
    return rewrite(record);
  }

  // The port goes to the field of the address's scheme and the other is zeroed: a secure address
  // with port 8443 gives externalHttpsPort 8443 and externalHttpPort 0.
  int setUrl(const sys::UUID& siteId, const net::NetAddress& address, bool clearLocal) override {
    LocalRecord* record = find(siteId);
    if (!record) return LS_Damaged;
    LobbyRemoteAccess& ra = record->info.remoteAccess;
    copyText(ra.externalHost, sizeof(ra.externalHost), address.hostname);
    if (address.isSecure()) {
      ra.externalHttpsPort = address.port;
      ra.externalHttpPort = 0;
      ra.useHttps = 1;
    } else {
      ra.externalHttpPort = address.port;
      ra.externalHttpsPort = 0;
      ra.useHttps = 0;
    }
    // With the local addresses and ports zeroed, only the external address remains in the remote
    // access settings.
    if (clearLocal) {
      std::memset(ra.localIpv4, 0, sizeof(ra.localIpv4));
      std::memset(ra.localIpv6, 0, sizeof(ra.localIpv6));
      ra.localHttpPort = 0;
      ra.localHttpsPort = 0;
    }
    return rewrite(record);
  }

 private:
  // A linear search; the result stays owned by records_.
  LocalRecord* find(const sys::UUID& siteId) const {
    for (LocalRecord* record : records_) {
      if (record->info.siteId == siteId) return record;
    }
    return nullptr;
  }

  // For a listed site the path argument is ignored. A new record has only its path set, so the
  // caller must fill in info at once: until then find() cannot match it by site id.
  LocalRecord* findOrAdd(const sys::UUID& siteId, const char* path) {
    if (LocalRecord* record = find(siteId)) return record;
    LocalRecord* record = utils::heapNew<LocalRecord>(heap_);
    if (!record) return nullptr;
    copyText(record->path, sizeof(record->path), path);
    if (!records_.push_back(record)) {
      utils::heapDelete(heap_, record);
      return nullptr;
    }
    return record;
  }

  // The file of a site: always inside the application-data folder and named by the site id alone.
  bool sitePath(const sys::UUID& siteId, char path[LOBBY_PATH_BYTES]) const {
    // The eight extra characters hold ".lobby" and its terminating zero, seven bytes in all.
    char name[sys::UUID_STRING_LENGTH + 8];
    sys::uuidToString(name, siteId, false);
    std::memcpy(name + sys::UUID_STRING_LENGTH, ".lobby", 7);
    return ioManager_->buildPath(io::FID_ApplicationData, name, path, LOBBY_PATH_BYTES);
  }

  // Takes everything from the record, so callers change it first.
  int rewrite(const LocalRecord* record) {
    return rewriteLobbyFileInfo(heap_, record->info, record->path, record->path);
  }

  // The heap, the io manager and the lobby manager are borrowed and must outlive this object.
  utils::IHeap* heap_;
  io::IOManager* ioManager_;
  LobbyManager* manager_;
  // Owned, with one record per site id. Holding pointers keeps a record's address fixed while the
  // list grows, which the pointers given out by the find methods rely on.
  utils::InlineVector<LocalRecord*, 16> records_;
};

LobbyBackendLocal* createLobbyBackendLocal(utils::IHeap* heap, io::IOManager* ioManager,
                                           LobbyManager* manager) {
  // The first heap allocates the object, the second is its constructor argument.
  return utils::heapNew<LobbyBackendLocalImpl>(heap, heap, ioManager, manager);
}

// Accepts null. The backend must come from createLobbyBackendLocal because of the unchecked cast,
// and the heap is fetched before the object that holds it is gone.
void destroyLobbyBackendLocal(LobbyBackendLocal* backend) {
  if (!backend) return;
  auto* impl = static_cast<LobbyBackendLocalImpl*>(backend);
  utils::IHeap* heap = impl->heap();
  utils::heapDelete(heap, impl);
}

}  // namespace lby
