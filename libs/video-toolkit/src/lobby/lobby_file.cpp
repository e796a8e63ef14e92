#include "video/lobby/lobby_file.h"

#include <cstring>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/envelope.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/hmac_sha1.h"
#include "foundation/utils/heap.h"
#include "lobby/lobby_record_reader.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_content_archive.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_settings.h"

namespace lby {

namespace {

constexpr uint32_t K_LINF = io::fourCC("linf");
constexpr uint32_t K_LBBY = io::fourCC("lbby");
constexpr uint32_t K_LHMS = io::fourCC("lhms");
constexpr uint64_t CONTENT_INITIAL_SIZE = 1024 * 1024;
constexpr uint64_t CONTENT_GRANULARITY = 128 * 1024;
// About thirty devices.
constexpr uint32_t LOCAL_CONTENT_BYTES = 8 * 1024;

uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

struct Header {
  uint16_t protection;
  uint32_t dataOffset;
};

// Checks magic, version and protection; false for anything refused.
bool parseHeader(const uint8_t bytes[LOBBY_FILE_HEADER_SIZE], Header* header) {
  const uint16_t version = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  header->protection = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  header->dataOffset = getU32(bytes + 8);
  return std::memcmp(bytes, "lbby", 4) == 0 && version <= LOBBY_FILE_VERSION &&
         (header->protection == LOBBY_PROTECTION_DIRECT ||
          header->protection == LOBBY_PROTECTION_ENVELOPE) &&
         header->dataOffset >= LOBBY_FILE_HEADER_SIZE;
}

// Reads and checks the header and leaves the stream at the tagged data.
bool readHeader(io::IReadStream* stream, Header* header) {
  const uint64_t start = stream->tell();
  uint8_t bytes[LOBBY_FILE_HEADER_SIZE];
  return stream->read(bytes, sizeof(bytes)) == sizeof(bytes) && parseHeader(bytes, header) &&
         stream->seek(static_cast<int64_t>(start + header->dataOffset), io::SO_Start);
}

// Reads the site record into info; false for a damaged record, with info as it was.
bool readInfoObject(io::TaggedUnarchiver* un, LobbyInfo* info) {
  uint32_t count = 0;
  if (!un->beginObject(K_LINF, &count)) return false;
  uint64_t size = 0;
  const uint8_t* members = un->objectMembers(&size);
  bool ok = count <= 1;
  // The record as the writer lays it out is read in place; any other form member by member into
  // a copy, since a damaged member may come after others were read.
  if (ok && !(members && readWrittenLobbyContent(members, size, info))) {
    LobbyInfo read = *info;
    ok = unarchiveLobbyContent(&read, un);
    if (ok) *info = read;
  }
  un->endObject();
  return ok;
}

bool writeInfoObject(io::Archiver* ar, const LobbyInfo& info) {
  return ar->beginObject(K_LINF, 1) && archiveLobbyContent(info, ar) && ar->endObject();
}

// A damaged content leaves no entries; the record keeps the stored device count.
void clearForDamagedContent(Lobby* lobby) {
  const int32_t deviceCount = lobby->getInfo().deviceCount;
  lobby->clear();
  lobby->getInfo().deviceCount = deviceCount;
}

// Checks the plain content of an envelope against the HMAC the envelope holds, hashing the bytes
// in whole blocks as the lobby reads them: the hash keeps the core busy while the stores of the
// entries wait for memory, instead of running before the reading.
class EnvelopeContentCheck final : public IContentCheck {
 public:
  EnvelopeContentCheck(const char* passphrase, const uint8_t* content, uint64_t size,
                       const sys::Digest& stored)
      : hmac_(passphrase, std::strlen(passphrase)),
        content_(content),
        size_(size),
        stored_(stored) {}

  void reached(uint64_t offset) override {
    FATAL_ASSERT(offset <= size_);
    const uint64_t end = offset & ~uint64_t{63};
    if (end <= hashed_) return;
    hmac_.input(content_ + hashed_, end - hashed_);
    hashed_ = end;
  }

  bool passed() override {
    hmac_.input(content_ + hashed_, size_ - hashed_);
    hashed_ = size_;
    sys::Digest computed;
    hmac_.result(&computed);
    return sys::digestEquals(stored_, computed);
  }

 private:
  sys::HmacSha1 hmac_;
  const uint8_t* content_;
  uint64_t size_;
  sys::Digest stored_;
  uint64_t hashed_ = 0;
};

// Opens the envelope (size bytes at source) into data, which may be the same buffer, and reads
// the content into the lobby while its HMAC is checked. 0, 1 or 2.
int readEnvelopeContent(Lobby* lobby, const char* passphrase, const uint8_t* source, uint8_t* data,
                        uint32_t size) {
  sys::Digest stored;
  const sys::CryptResult result = sys::decryptEnvelopeUnchecked(
      sys::CA_AES128, passphrase, std::strlen(passphrase), source, size, data, size, &stored);
  if (result.status != sys::CS_Success) return LS_WrongPassword;
  EnvelopeContentCheck check(passphrase, data, result.length, stored);
  const int read = lobby->unarchiveCheckedContent(data, result.length, &check);
  if (read == CR_CheckFailed) return LS_WrongPassword;
  if (read == CR_Damaged) {
    clearForDamagedContent(lobby);
    return LS_Damaged;
  }
  return LS_Success;
}

// Decrypts a content encrypted with the passphrase directly (size bytes at source) into data,
// which may be the same buffer, checks it against the file's digest and reads it into the lobby.
// 0, 1 or 2.
int readDirectContent(io::Unarchiver* un, Lobby* lobby, const char* passphrase,
                      const uint8_t* source, uint8_t* data, uint32_t size) {
  const uint64_t keyLength = std::strlen(passphrase);
  // Direct encryption carries no check of its own: without its digest a wrong passphrase could not
  // be told from damage, and damaged bytes would be taken as content.
  sys::Digest stored;
  uint32_t digestSize = 0;
  uint8_t digestType = 0;
  if (!un->findTag(K_LHMS, &digestSize, &digestType, nullptr)) return LS_Damaged;
  // A digest of another size cannot match the computed one.
  if (digestSize != sys::SHA1_DIGEST_SIZE || (digestType & io::ADT_Compressed)) {
    return LS_WrongPassword;
  }
  if (!un->readRaw(stored.bytes, sizeof(stored.bytes), 0)) return LS_Damaged;
  const sys::CryptResult result =
      sys::decrypt(sys::CA_AES128, passphrase, keyLength, nullptr, 0, source, size, data, size);
  if (result.status != sys::CS_Success) return LS_WrongPassword;
  sys::Digest computed;
  sys::computeHmac(passphrase, keyLength, data, result.length, &computed);
  if (!sys::digestEquals(stored, computed)) return LS_WrongPassword;
  if (!lobby->unarchiveContent(data, result.length)) {
    clearForDamagedContent(lobby);
    return LS_Damaged;
  }
  return LS_Success;
}

}  // namespace

const char* lobbyPassphrase(const char* password) {
  return password && password[0] ? password : defaultLobbyPassphrase();
}

namespace {

// Decrypts the sealed content (length bytes of the "lbby" tag of the type, at mapped or, when null,
// read through un) and reads it into the lobby, which is cleared but for its device count when the
// content is damaged; un may be null for envelope protection with the content mapped.
int readSealedContent(utils::IHeap* heap, Lobby* lobby, io::TaggedUnarchiver* un,
                      uint16_t protection, const void* mapped, uint32_t length, uint8_t type,
                      const char* password) {
  // The content of a small site is decrypted on the stack: a heap block costs more than reading its
  // few devices. The tag's length was checked against the archive, so a heap block is never larger
  // than the file.
  alignas(16) uint8_t local[LOCAL_CONTENT_BYTES];
  uint8_t* data = nullptr;
  if (!(type & io::ADT_Compressed)) {
    data = length <= sizeof(local) ? local : static_cast<uint8_t*>(heap->allocate(length, 8));
  }
  if (!data) return LS_Damaged;
  int status = LS_Success;
  if (!mapped && !un->readRaw(data, length, 0)) status = LS_Damaged;
  if (status == LS_Success) {
    const uint8_t* source = mapped ? static_cast<const uint8_t*>(mapped) : data;
    const char* passphrase = lobbyPassphrase(password);
    status = protection == LOBBY_PROTECTION_ENVELOPE
                 ? readEnvelopeContent(lobby, passphrase, source, data, length)
                 : readDirectContent(un, lobby, passphrase, source, data, length);
  }
  // The plain content holds device passwords. The barrier keeps the wipe of the stack's copy, which
  // is not read again.
  std::memset(data, 0, length);
  asm volatile("" : : "r"(data) : "memory");
  if (data != local) heap->deallocate(data);
  return status;
}

// The payload of the tag at *at when it has the key and exactly the type, within size; *at moved
// past it. Null otherwise.
const uint8_t* takeTag(const uint8_t* tags, uint64_t size, uint64_t* at, uint32_t key, uint8_t type,
                       uint32_t* length) {
  if (size - *at < io::TAG_HEADER_SIZE) return nullptr;
  const uint8_t* tag = tags + *at;
  *length = getU32(tag + 4);
  if (getU32(tag) != key || tag[8] != type || *length > size - *at - io::TAG_HEADER_SIZE) {
    return nullptr;
  }
  *at += io::TAG_HEADER_SIZE + *length;
  return tag + io::TAG_HEADER_SIZE;
}

constexpr int NOT_WRITTEN = -1;

// Reads a file with envelope protection as the writer lays it out (the site record without a count
// and in its written form, then the sealed content, raw) from the stream's memory, with the same
// result as tag by tag. NOT_WRITTEN for any other form or a stream that cannot map its memory, with
// the lobby and the stream's position as they were.
int readWrittenFile(utils::IHeap* heap, Lobby* lobby, io::IReadStream* stream,
                    const char* password) {
  const uint64_t start = stream->tell();
  if (!stream->seek(0, io::SO_End)) return NOT_WRITTEN;
  const uint64_t size = stream->tell() - start;
  stream->seek(static_cast<int64_t>(start), io::SO_Start);
  const auto* tags = static_cast<const uint8_t*>(stream->map(size));
  if (!tags) return NOT_WRITTEN;
  uint64_t at = 0;
  uint32_t recordLength = 0;
  uint32_t sealedLength = 0;
  const uint8_t* record = takeTag(tags, size, &at, K_LINF, io::ADT_Object, &recordLength);
  const uint8_t* sealed =
      record ? takeTag(tags, size, &at, K_LBBY, io::ADT_Raw, &sealedLength) : nullptr;
  if (!sealed || !readWrittenLobbyContent(record, recordLength, &lobby->getInfo())) {
    stream->unmap(tags);
    return NOT_WRITTEN;
  }
  stream->seek(static_cast<int64_t>(start + at), io::SO_Start);
  const int status = readSealedContent(heap, lobby, nullptr, LOBBY_PROTECTION_ENVELOPE, sealed,
                                       sealedLength, io::ADT_Raw, password);
  stream->unmap(tags);
  return status;
}

}  // namespace

int readLobbyFile(utils::IHeap* heap, Lobby* lobby, io::IReadStream* stream, const char* password) {
  Header header;
  if (!readHeader(stream, &header)) return LS_Damaged;
  if (header.protection == LOBBY_PROTECTION_ENVELOPE) {
    const int status = readWrittenFile(heap, lobby, stream, password);
    if (status != NOT_WRITTEN) return status;
  }
  io::TaggedUnarchiver un(stream);
  // Listeners of a failed load (wrong password, damaged content) see the site's own record.
  if (!readInfoObject(&un, &lobby->getInfo())) return LS_Damaged;

  // The payload is decrypted straight out of the stream's memory when the stream can map it.
  uint32_t length = 0;
  uint8_t type = 0;
  const void* mapped = un.mapData(K_LBBY, &length, &type, nullptr);
  if (!mapped && !un.findTag(K_LBBY, &length, &type, nullptr)) return LS_Damaged;
  const int status =
      readSealedContent(heap, lobby, &un, header.protection, mapped, length, type, password);
  if (mapped) un.unmapData(mapped);
  return status;
}

bool writeLobbyFile(utils::IHeap* heap, const Lobby& lobby, io::IReadWriteStream* stream,
                    const char* password) {
  const uint8_t header[LOBBY_FILE_HEADER_SIZE] = {'l', 'b', 'b', 'y', LOBBY_FILE_VERSION, 0,
                                                  LOBBY_PROTECTION_ENVELOPE, 0, LOBBY_FILE_HEADER_SIZE,
                                                  0, 0, 0};
  if (stream->write(header, sizeof(header)) != sizeof(header)) return false;
  io::TaggedArchiver ar(stream);
  const LobbyInfo& info = lobby.getInfo();
  if (!writeInfoObject(&ar, info)) return false;
  if (info.hasRemoteAccess) return true;

  io::DynamicBufferRWStream content(heap, CONTENT_INITIAL_SIZE, CONTENT_GRANULARITY);
  io::TaggedArchiver contentAr(&content);
  if (!lobby.archive(&contentAr)) return false;
  const uint64_t plainSize = content.tell();
  const uint64_t capacity = sys::encryptedSize(sys::CA_AES128, plainSize);
  auto* sealed = static_cast<uint8_t*>(heap->allocate(capacity, 8));
  if (!sealed) return false;
  const char* passphrase = lobbyPassphrase(password);
  const sys::CryptResult cryptResult =
      sys::encryptEnvelope(sys::CA_AES128, passphrase, std::strlen(passphrase), content.data(),
                           plainSize, sealed, capacity);
  FATAL_ASSERT_MSG(cryptResult.status == sys::CS_Success, "site content not sealed");
  const bool written = ar.writeData(K_LBBY, sealed, cryptResult.length, io::ADT_Raw);
  heap->deallocate(sealed);
  // The plain content holds device passwords.
  std::memset(const_cast<uint8_t*>(content.data()), 0, plainSize);
  return written;
}

bool readLobbyFileInfo(LobbyInfo* info, io::IReadStream* stream) {
  Header header;
  if (!readHeader(stream, &header)) return false;
  io::TaggedUnarchiver un(stream);
  if (!readInfoObject(&un, info)) return false;
  info->hasPassword = 1;
  return true;
}

int rewriteLobbyFileInfo(utils::IHeap* heap, const LobbyInfo& info, const char* sourcePath,
                         const char* destinationPath) {
  FILE* file = io::openFile(sourcePath, "rb");
  if (!file) return LS_Damaged;
  int64_t size = -1;
  if (io::seekFile(file, 0, SEEK_END) == 0) size = io::tellFile(file);
  io::seekFile(file, 0, SEEK_SET);
  uint8_t* source = nullptr;
  if (size >= static_cast<int64_t>(LOBBY_FILE_HEADER_SIZE) && size <= UINT32_MAX) {
    source = static_cast<uint8_t*>(heap->allocate(static_cast<uint64_t>(size), 8));
  }
  const bool read = source && std::fread(source, 1, static_cast<size_t>(size), file) ==
                                  static_cast<size_t>(size);
  std::fclose(file);
  if (!read) {
    if (source) heap->deallocate(source);
    return LS_Damaged;
  }

  int status = LS_Damaged;
  Header header;
  if (parseHeader(source, &header) && header.dataOffset <= static_cast<uint64_t>(size)) {
    io::DynamicBufferRWStream out(heap, 0, 4096);
    // The tags follow the header directly in the new file, wherever the old one had them.
    uint8_t newHeader[LOBBY_FILE_HEADER_SIZE];
    std::memcpy(newHeader, source, 8);
    const uint8_t offset[4] = {LOBBY_FILE_HEADER_SIZE, 0, 0, 0};
    std::memcpy(newHeader + 8, offset, 4);
    bool ok = out.write(newHeader, sizeof(newHeader)) == sizeof(newHeader);
    bool replaced = false;
    uint64_t position = header.dataOffset;
    const uint64_t end = static_cast<uint64_t>(size);
    while (ok && end - position >= io::TAG_HEADER_SIZE) {
      const uint32_t key = getU32(source + position);
      const uint32_t length = getU32(source + position + 4);
      if (length > end - position - io::TAG_HEADER_SIZE) {
        ok = false;
        break;
      }
      const uint64_t tagSize = io::TAG_HEADER_SIZE + static_cast<uint64_t>(length);
      if (key == K_LINF) {
        io::TaggedArchiver ar(&out);
        ok = writeInfoObject(&ar, info);
        replaced = true;
      } else {
        ok = out.write(source + position, tagSize) == tagSize;
      }
      position += tagSize;
    }
    if (ok && replaced &&
        io::writeFileAtomically(destinationPath, out.data(), out.tell())) {
      status = LS_Success;
    }
  }
  heap->deallocate(source);
  return status;
}

}  // namespace lby
