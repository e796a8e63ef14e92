/*
 * Loads and saves two small files in the application-data folder: the account list and the index
 * of which account reported which site. Both start with a four-byte mark and a little-endian
 * version, followed by tagged members; the account list also has its count in the header. Loading
 * reads the whole file into a default-heap buffer, checks the header and then walks the tags.
 * Saving builds the file in memory and hands it over for one atomic write.
 */
#include "lobby/lobby_accounts_files.h"

#include <cstdio>
#include <cstring>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/io/io_manager.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/utils/heap.h"
#include "lobby/lobby_member_reader.h"
#include "video/lobby/lobby_account.h"

namespace lby {

namespace {

constexpr uint32_t K_TYPE = io::fourCC("type");
constexpr uint32_t K_AID = io::fourCC("aid_");
constexpr uint32_t K_USER = io::fourCC("user");
constexpr uint32_t K_SURL = io::fourCC("surl");
constexpr uint32_t K_SIDX = io::fourCC("sidx");
constexpr uint32_t K_SITE = io::fourCC("site");
constexpr uint32_t K_SUID = io::fourCC("suid");
constexpr uint32_t K_AUID = io::fourCC("auid");
// Both files are small; anything larger is not one of them.
constexpr int64_t MAX_FILE_SIZE = 16 * 1024 * 1024;
// The smallest entry is an empty "site" object.
constexpr uint64_t MIN_INDEX_ENTRY_BYTES = io::TAG_HEADER_SIZE;

// Assembles the value byte by byte, so the result depends on neither the machine's byte order nor
// the alignment of in: 01 10 00 00 gives 0x1001.
uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void putU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The caller frees the result on the default heap. *size has meaning only when the result is not
// null; a failed length query would store -1 converted to unsigned.
uint8_t* readFolderFile(io::IOManager* ioManager, const char* name, uint64_t* size) {
  char path[io::MAX_PATH_CHARS + 1];
  if (!ioManager->buildPath(io::FID_ApplicationData, name, path, sizeof(path))) return nullptr;
  io::removeStaleTemporaries(path);
  FILE* file = io::openFile(path, "rb");
  if (!file) return nullptr;
  int64_t length = -1;
  if (io::seekFile(file, 0, SEEK_END) == 0) length = io::tellFile(file);
  io::seekFile(file, 0, SEEK_SET);
  uint8_t* data = nullptr;
  if (length >= 0 && length <= MAX_FILE_SIZE) {
    // An empty file still gets one byte, so it returns a buffer with size 0 and is turned down by
    // the header check, not taken for an unreadable file.
    data = static_cast<uint8_t*>(utils::defaultHeap()->allocate(length ? length : 1, 8));
    if (data && std::fread(data, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
      utils::defaultHeap()->deallocate(data);
      data = nullptr;
    }
  }
  std::fclose(file);
  *size = static_cast<uint64_t>(length);
  return data;
}

bool writeFolderFile(io::IOManager* ioManager, const char* name, const io::DynamicBufferRWStream& out) {
  char path[io::MAX_PATH_CHARS + 1];
  if (!ioManager->buildPath(io::FID_ApplicationData, name, path, sizeof(path))) return false;
  io::removeStaleTemporaries(path);
  // tell() is the write position, which here equals the number of bytes written.
  return io::writeFileAtomically(path, out.data(), out.tell());
}

}  // namespace

// Accounts are handed over as they are read, so add may already have received some when a damaged
// later one makes the result false.
bool loadLobbyAccounts(io::IOManager* ioManager, StoredAccountFn add, void* context) {
  uint64_t size = 0;
  uint8_t* data = readFolderFile(ioManager, LOBBY_ACCOUNTS_FILE, &size);
  if (!data) return false;
  // The size is tested first; the mark, version and count take 12 bytes.
  bool ok = size >= 12 && std::memcmp(data, "lbya", 4) == 0 &&
            getU32(data + 4) == LOBBY_ACCOUNTS_VERSION;
  if (ok) {
    const uint32_t count = getU32(data + 8);
    // Accounts repeat the same keys: each search goes forward only, so a member missing from one
    // account is never taken from another.
    LobbyMemberReader reader(data + 12, size - 12);
    // The count comes from the file, so the first failed read ends the loop however many accounts
    // it claims.
    for (uint32_t i = 0; i < count && ok; ++i) {
      StoredLobbyAccount account;
      std::memset(&account, 0, sizeof(account));
      ok = reader.readExact<4>(K_TYPE, &account.type) &&
           reader.readExact<16>(K_AID, account.accountId.bytes) &&
           reader.readText(K_USER, account.user, sizeof(account.user)) &&
           reader.readText(K_SURL, account.serverUrl, sizeof(account.serverUrl));
      if (ok) add(context, account);
    }
  }
  utils::defaultHeap()->deallocate(data);
  return ok;
}

bool saveLobbyAccounts(io::IOManager* ioManager, LobbyAccount* const* accounts, uint32_t count) {
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  uint8_t header[12];
  std::memcpy(header, "lbya", 4);
  putU32(header + 4, LOBBY_ACCOUNTS_VERSION);
  putU32(header + 8, count);
  if (out.write(header, sizeof(header)) != sizeof(header)) return false;
  io::TaggedArchiver ar(&out);
  for (uint32_t i = 0; i < count; ++i) {
    const LobbyAccount& account = *accounts[i];
    // A failed tag skips the rest of its account; the next account follows.
    (void)(ar.writeData(K_TYPE, &account.type, 4, io::ADT_Raw) &&
           ar.writeData(K_AID, account.accountId.bytes, 16, io::ADT_Raw) &&
           ar.writeString(K_USER, account.user) && ar.writeString(K_SURL, account.serverUrl));
  }
  return writeFolderFile(ioManager, LOBBY_ACCOUNTS_FILE, out);
}

// The old entries go first, so a missing file or a wrong header leaves the index empty. With a
// good header the result is true even if no entries are found.
bool loadLobbyAccountsIndex(LobbyAccountsIndex* index) {
  index->entries.clear();
  uint64_t size = 0;
  uint8_t* data = readFolderFile(index->ioManager, LOBBY_ACCOUNTS_INDEX_FILE, &size);
  if (!data) return false;
  bool ok = size >= 8 && std::memcmp(data, "lbyi", 4) == 0 &&
            getU32(data + 4) == LOBBY_ACCOUNTS_INDEX_VERSION;
  if (ok) {
    io::BufferRWStream stream(static_cast<const void*>(data + 8), size - 8);
    io::TaggedUnarchiver un(&stream);
    uint32_t count = 0;
    uint32_t length = 0;
    uint8_t type = 0;
    // The count reserves room only as far as the bytes can hold entries.
    if (un.findTag(K_SIDX, &length, &type, nullptr) && un.beginObject(K_SIDX, &count)) {
      // An object body as long as ten tag headers can hold at most ten entries, so a huge count in
      // a damaged file cannot force a huge reservation.
      const uint64_t possible = length / MIN_INDEX_ENTRY_BYTES;
      if (count > possible) count = static_cast<uint32_t>(possible);
      index->entries.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        if (!un.beginObject(K_SITE, nullptr)) continue;
        // The state is not part of the file and starts at 0, not confirmed.
        LobbyAccountsIndexEntry entry{};
        uint64_t n1 = 0;
        uint64_t n2 = 0;
        // Ids shorter than 16 bytes are refused, which drops the entry.
        if (un.readData(K_SUID, entry.siteId.bytes, 16, &n1) && n1 == 16 &&
            un.readData(K_AUID, entry.accountId.bytes, 16, &n2) && n2 == 16) {
          bool known = false;
          // Each site appears once; the first entry in the file wins.
          for (const LobbyAccountsIndexEntry& e : index->entries) known = known || e.siteId == entry.siteId;
          if (!known) index->entries.push_back(entry);
        }
        // Reached for refused entries too, to match the beginObject above.
        un.endObject();
      }
      un.endObject();
    }
  }
  utils::defaultHeap()->deallocate(data);
  return ok;
}

bool saveLobbyAccountsIndex(const LobbyAccountsIndex& index) {
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  uint8_t header[8];
  std::memcpy(header, "lbyi", 4);
  putU32(header + 4, LOBBY_ACCOUNTS_INDEX_VERSION);
  if (out.write(header, sizeof(header)) != sizeof(header)) return false;
  io::TaggedArchiver ar(&out);
  bool ok = ar.beginObject(K_SIDX, static_cast<uint32_t>(index.entries.size()));
  for (const LobbyAccountsIndexEntry& entry : index.entries) {
    // After one failure the remaining writes are skipped and the file on disk is not touched.
    ok = ok && ar.beginObject(K_SITE, 1) &&
         ar.writeData(K_SUID, entry.siteId.bytes, 16, io::ADT_Raw) &&
         ar.writeData(K_AUID, entry.accountId.bytes, 16, io::ADT_Raw) && ar.endObject();
  }
  ok = ok && ar.endObject();
  return ok && writeFolderFile(index.ioManager, LOBBY_ACCOUNTS_INDEX_FILE, out);
}

}  // namespace lby
