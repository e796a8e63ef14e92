/*
 * Writes site files from a lobby, changes or rebuilds them, and checks both the status of a read
 * and what it leaves in the lobby. A file is a 12-byte header, a readable "linf" record and,
 * unless the site is a remote one, an "lbby" payload with the encrypted groups and devices. A read
 * applies the record first and then opens the payload with the password, so many tests check the
 * two parts separately. Helpers assemble files by hand to vary one part at a time. Further tests
 * cover the zeroing of decrypted memory and the rewriting of a record on disk.
 */
#include "video/lobby/lobby_file.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/crypto.h"
#include "foundation/platform/envelope.h"
#include "foundation/platform/hmac_sha1.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_content_archive.h"
#include "video/lobby/lobby_settings.h"

namespace {

using lobbytest::readSiteFile;
using lobbytest::ScopedLobby;
using lobbytest::siteFileBytes;

class LobbyFile : public testing::Test {
 protected:
  // The default passphrase outlives the test that sets it, so it is put back here; otherwise later
  // tests that pass no password would work with another one.
  void TearDown() override { lby::resetDefaultLobbyPassphrase(); }
};

// A protection-1 file: the content encrypted with the passphrase directly, with its digest
// unless digest is null, of digestSize bytes (the digest's first bytes, then zeros).
std::string directFile(const lby::Lobby& lobby, const char* passphrase, const char* digestKey,
                       uint32_t digestSize = 20) {
  // The content is archived into memory first, because the encryption and the digest both need it
  // as one block.
  io::DynamicBufferRWStream content(nullptr, 0, 4096);
  io::TaggedArchiver contentAr(&content);
  EXPECT_TRUE(lobby.archive(&contentAr));
  const uint64_t plainSize = content.tell();
  // Room for the bytes that encryption adds to the plain text; the stored size is r.length, not
  // the size of this buffer.
  std::string sealed(plainSize + 32, '\0');
  const sys::CryptResult r = sys::encrypt(sys::CA_AES128, passphrase, std::strlen(passphrase), nullptr,
                                          0, content.data(), plainSize, sealed.data(), sealed.size());
  EXPECT_EQ(r.status, sys::CS_Success);
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  // The magic, then version 1 and protection 1 as 16-bit numbers, then the data offset 12 as a
  // 32-bit number, low byte first.
  const uint8_t header[12] = {'l', 'b', 'b', 'y', 1, 0, 1, 0, 12, 0, 0, 0};
  out.write(header, 12);
  io::TaggedArchiver ar(&out);
  ar.beginObject(io::fourCC("linf"), 1);
  lby::archiveLobbyContent(lobby.getInfo(), &ar);
  ar.endObject();
  ar.writeData(io::fourCC("lbby"), sealed.data(), r.length, io::ADT_Raw);
  if (digestKey) {
    sys::Digest digest;
    // The digest is taken over the plain content, so a reader can compare it only after
    // decrypting.
    sys::computeHmac(digestKey, std::strlen(digestKey), content.data(), plainSize, &digest);
    std::string stored(digestSize, '\0');
    // With digestSize 19 the last digest byte is lost; with 21 the whole digest is followed by one
    // zero byte.
    std::memcpy(stored.data(), digest.bytes, std::min<uint32_t>(digestSize, 20));
    ar.writeData(io::fourCC("lhms"), stored.data(), digestSize, io::ADT_Raw);
  }
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

TEST_F(LobbyFile, HeaderIsEnvelopeProtectionWithDataAt12) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 3);
  const std::string bytes = siteFileBytes(*lobby.lobby, nullptr);
  // The explicit length 12 is needed because the literal contains zero bytes, at which the string
  // would otherwise end.
  EXPECT_EQ(bytes.substr(0, 12), std::string("lbby\x01\x00\x02\x00\x0C\x00\x00\x00", 12));
  EXPECT_EQ(bytes.compare(12, 4, "linf"), 0);
  // The search starts at 12 because the magic at the start of the file is the same four letters as
  // the payload tag.
  EXPECT_NE(bytes.find("lbby", 12), std::string::npos);
  EXPECT_NE(bytes.find("hs16"), std::string::npos);
  // Device credentials never appear in clear.
  EXPECT_EQ(bytes.find("devpass-1"), std::string::npos);
  EXPECT_EQ(bytes.find("user1"), std::string::npos);
}

TEST_F(LobbyFile, ReadsBackWithThePasswordItWasWrittenWith) {
  struct Case {
    const char* written;
    const char* read;
    int status;
  };
  // Null and the empty text both stand for the default passphrase, and case matters in a password.
  // A file written with the default refuses a guessed password, just as one with a personal
  // password refuses null.
  const Case cases[] = {
      {nullptr, nullptr, lby::LS_Success},  {nullptr, "", lby::LS_Success},
      {"personal", "personal", lby::LS_Success}, {"personal", nullptr, lby::LS_WrongPassword},
      {"personal", "Personal", lby::LS_WrongPassword}, {nullptr, "guess", lby::LS_WrongPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written ? c.written : "(none)") + " / " + (c.read ? c.read : "(none)"));
    ScopedLobby lobby;
    lobbytest::fillLobby(lobby.lobby, 2, 4);
    const std::string bytes = siteFileBytes(*lobby.lobby, c.written);
    ScopedLobby read(true);
    // Kept to show that the read really replaced the id and did not just find an equal one.
    const sys::UUID before = read->getInfo().siteId;
    EXPECT_EQ(readSiteFile(bytes, read.lobby, c.read), c.status);
    // The record is the file's also when the password is wrong (listeners of event 3 show it).
    EXPECT_NE(read->getInfo().siteId, before);
    EXPECT_EQ(read->getInfo().siteId, lobby->getInfo().siteId);
    EXPECT_EQ(std::u16string(read->getInfo().label), u"Main gate");
    if (c.status == lby::LS_Success) {
      EXPECT_EQ(read->getDeviceCount(), 4);
      EXPECT_EQ(read->getGroupCount(), 2);
      EXPECT_STREQ(read->getDevice(3).password, "devpass-3");
    } else {
      EXPECT_EQ(read->getDeviceCount(), 0);
      EXPECT_EQ(read->getGroupCount(), 0);
    }
  }
}

TEST_F(LobbyFile, TheDefaultPassphraseIsASetting) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 1, 1);
  // Nine characters are refused and the sixteen below are accepted; a refused setting returns
  // false.
  EXPECT_FALSE(lby::setDefaultLobbyPassphrase("too short"));
  ASSERT_TRUE(lby::setDefaultLobbyPassphrase("0123456789abcdef"));
  const std::string bytes = siteFileBytes(*lobby.lobby, nullptr);
  lby::resetDefaultLobbyPassphrase();
  {
    // The built-in default is back, so a null password no longer means the passphrase the file was
    // written with.
    ScopedLobby read(false);
    EXPECT_EQ(readSiteFile(bytes, read.lobby, nullptr), lby::LS_WrongPassword);
  }
  // Another installation (or a restart) with the same setting opens it.
  ASSERT_TRUE(lby::setDefaultLobbyPassphrase("0123456789abcdef"));
  ScopedLobby read(false);
  EXPECT_EQ(readSiteFile(bytes, read.lobby, nullptr), lby::LS_Success);
  EXPECT_EQ(read->getDeviceCount(), 1);
}

TEST_F(LobbyFile, DamagedFilesReadAsStatus1WithNothingApplied) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 3);
  const std::string good = siteFileBytes(*lobby.lobby, nullptr);
  // Position of the payload tag. Its four letters are followed by a 4-byte length at +4 and a type
  // byte at +8, so the data starts at +9.
  const size_t lbby = good.find("lbby", 12);
  // The record's object, rewritten with an entry count.
  const auto recordCount = [&lobby](uint32_t count) {
    io::DynamicBufferRWStream out(nullptr, 0, 4096);
    const uint8_t header[12] = {'l', 'b', 'b', 'y', 1, 0, 2, 0, 12, 0, 0, 0};
    out.write(header, 12);
    io::TaggedArchiver ar(&out);
    ar.beginObject(io::fourCC("linf"), count);
    lby::archiveLobbyContent(lobby->getInfo(), &ar);
    ar.endObject();
    return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
  };
  // A file whose envelope opens but holds no content archive.
  const auto garbageContent = [&lobby](std::string) {
    io::DynamicBufferRWStream out(nullptr, 0, 4096);
    const uint8_t header[12] = {'l', 'b', 'b', 'y', 1, 0, 2, 0, 12, 0, 0, 0};
    out.write(header, 12);
    io::TaggedArchiver ar(&out);
    ar.beginObject(io::fourCC("linf"), 1);
    lby::archiveLobbyContent(lobby->getInfo(), &ar);
    ar.endObject();
    // Sealed correctly with the default passphrase, so the failure has to come from reading the
    // content and not from the envelope check.
    const std::string plain = "devs but not an archive";
    const char* passphrase = lby::defaultLobbyPassphrase();
    std::string sealed(sys::encryptedSize(sys::CA_AES128, plain.size()), '\0');
    const sys::CryptResult r = sys::encryptEnvelope(sys::CA_AES128, passphrase,
                                                    std::strlen(passphrase), plain.data(),
                                                    plain.size(), sealed.data(), sealed.size());
    EXPECT_EQ(r.status, sys::CS_Success);
    ar.writeData(io::fourCC("lbby"), sealed.data(), r.length, io::ADT_Raw);
    return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
  };
  struct Case {
    const char* name;
    std::function<std::string(std::string)> damage;
    bool recordRead;  // the damage lies behind the site record
  };
  // Each function gets a copy of the good file and returns the damaged one. Bytes 4 and 6 are the
  // low bytes of version and protection, and byte 8 starts the data offset, which may not point
  // into the header. Setting byte 10 to 0x70 makes the offset 0x70000C, far behind the end.
  const Case cases[] = {
      {"empty", [](std::string) { return std::string(); }, false},
      {"header only", [](std::string b) { return b.substr(0, 12); }, false},
      {"eleven bytes", [](std::string b) { return b.substr(0, 11); }, false},
      {"foreign magic", [](std::string b) { b[0] = 'x'; return b; }, false},
      {"version 2", [](std::string b) { b[4] = 2; return b; }, false},
      {"protection 0", [](std::string b) { b[6] = 0; return b; }, false},
      {"protection 3", [](std::string b) { b[6] = 3; return b; }, false},
      {"data offset inside the header", [](std::string b) { b[8] = 4; return b; }, false},
      {"data offset 8", [](std::string b) { b[8] = 8; return b; }, false},
      {"data offset 11", [](std::string b) { b[8] = 11; return b; }, false},
      // The offset field read as a tag whose length and type lead to the intact record.
      {"data offset 8 before a tag that skips to the record", [](std::string b) {
         // With offset 8 the offset field itself, 08 00 00 00, is taken as a tag. The five
         // inserted bytes give it length 0 and a type, so the next tag read is the intact record,
         // now at 17. Without a check of the offset this file would therefore yield a record.
         b[8] = 8;
         b.insert(12, std::string("\0\0\0\0\x01", 5));
         return b;
       }, false},
      {"data offset past the end", [](std::string b) { b[10] = 0x70; return b; }, false},
      {"record object with 2 entries", [&](std::string) { return recordCount(2); }, false},
      {"cut inside the envelope", [](std::string b) { return b.substr(0, b.size() - 20); }, true},
      {"envelope length past the end", [lbby](std::string b) { b[lbby + 7] = 0x7F; return b; },
       true},
      {"envelope length one past the end", [lbby](std::string b) {
         // size - lbby - 9 is the number of payload bytes really present, so this length claims
         // just one more than there is.
         const uint32_t length = static_cast<uint32_t>(b.size() - lbby - 9) + 1;
         std::memcpy(&b[lbby + 4], &length, 4);
         return b;
       }, true},
      {"no content tag", [lbby](std::string b) { b[lbby] = 'X'; return b; }, true},
      {"content that is not an archive", garbageContent, true},
      {"record object length past the end", [](std::string b) { b[12 + 7] = 0x7F; return b; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLobby read(true);
    const sys::UUID before = read->getInfo().siteId;
    const int32_t countBefore = read->getInfo().deviceCount;
    EXPECT_EQ(readSiteFile(c.damage(good), read.lobby, nullptr), lby::LS_Damaged);
    // Damage in front of or inside the record leaves the old id in place; damage behind it is
    // found after the record has been applied.
    EXPECT_EQ(read->getInfo().siteId, c.recordRead ? lobby->getInfo().siteId : before);
    // The record's device count stays the stored one; no device entry is applied.
    EXPECT_EQ(read->getInfo().deviceCount, c.recordRead ? 3 : countBefore);
    EXPECT_EQ(read->getDeviceCount(), 0);
    EXPECT_EQ(read->getGroupCount(), 0);
    if (!c.recordRead) {
      const std::string damaged = c.damage(good);
      // A heap block of exactly the file's size, so that a memory checker can report a read even
      // one byte past the end.
      auto exact = std::make_unique<uint8_t[]>(damaged.size());
      std::memcpy(exact.get(), damaged.data(), damaged.size());
      io::BufferRWStream in(static_cast<const void*>(exact.get()), damaged.size());
      lby::LobbyInfo info = read->getInfo();
      EXPECT_FALSE(lby::readLobbyFileInfo(&info, &in));
    }
  }
  // Offset 12 is where the data of a written file starts; a record object of one entry is read.
  ScopedLobby read(true);
  // This file ends after its record, so the status is still LS_Damaged, but the record is applied,
  // unlike the one with 2 entries.
  EXPECT_EQ(readSiteFile(recordCount(1), read.lobby, nullptr), lby::LS_Damaged);
  EXPECT_EQ(read->getInfo().siteId, lobby->getInfo().siteId);
}

// A stream over bytes that cannot map them, through which a file is read tag by tag.
class UnmappedStream final : public io::IReadStream {
 public:
  UnmappedStream(const void* bytes, uint64_t size) : in_(bytes, size) {}
  uint64_t read(void* destination, uint64_t size) override { return in_.read(destination, size); }
  bool seek(int64_t offset, int origin) override { return in_.seek(offset, origin); }
  // Null tells the reader that the bytes cannot be mapped, so it has to go on with read and seek.
  const void* map(uint64_t) override { return nullptr; }
  void unmap(const void*) override {}
  uint64_t tell() const override { return in_.tell(); }
  bool eof() const override { return in_.eof(); }

 private:
  io::BufferRWStream in_;
};

template <typename Entry>
bool sameBytes(const Entry& a, const Entry& b) {
  // Compares the whole memory of the entries, including the bytes behind the end of each text and
  // any padding. Two reads must therefore leave the same bytes there too, not just equal fields.
  return std::memcmp(&a, &b, sizeof(Entry)) == 0;
}

// Reads the file from its memory and through a stream that cannot map it, from a block of exactly
// its size, and expects the same status, record and entries.
void expectAsTagByTag(const std::string& file, const char* password) {
  const std::vector<uint8_t> block(file.begin(), file.end());
  // Both lobbies start out alike, so any difference found below comes from the way the file was
  // read.
  ScopedLobby inMemory(false);
  ScopedLobby tagByTag(false);
  io::BufferRWStream mappable(static_cast<const void*>(block.data()), block.size());
  UnmappedStream unmappable(block.data(), block.size());
  // A failed ASSERT leaves just this function; the calling loop goes on with its next file.
  ASSERT_EQ(lby::readLobbyFile(utils::defaultHeap(), inMemory.lobby, &mappable, password),
            lby::readLobbyFile(utils::defaultHeap(), tagByTag.lobby, &unmappable, password));
  const lby::LobbyInfo& a = inMemory->getInfo();
  const lby::LobbyInfo& b = tagByTag->getInfo();
  EXPECT_EQ(a.siteId, b.siteId);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(std::u16string(a.label), std::u16string(b.label));
  EXPECT_EQ(a.thumbnailFormat, b.thumbnailFormat);
  ASSERT_EQ(a.thumbnailSize(), b.thumbnailSize());
  if (a.thumbnailSize()) {
    EXPECT_EQ(std::memcmp(a.thumbnail(), b.thumbnail(), a.thumbnailSize()), 0);
  }
  EXPECT_EQ(a.revision, b.revision);
  EXPECT_EQ(a.deviceCount, b.deviceCount);
  // Compared as raw bytes because a changed file can hold a NaN, which is not equal to itself, and
  // because == would take 0 and -0 for the same.
  EXPECT_EQ(std::memcmp(&a.latitude, &b.latitude, 8), 0);
  EXPECT_EQ(std::memcmp(&a.longitude, &b.longitude, 8), 0);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.colorIndex, b.colorIndex);
  EXPECT_EQ(a.hasRemoteAccess, b.hasRemoteAccess);
  ASSERT_EQ(inMemory->getGroupCount(), tagByTag->getGroupCount());
  for (int i = 0; i < inMemory->getGroupCount(); ++i) {
    EXPECT_TRUE(sameBytes(inMemory->getGroup(i), tagByTag->getGroup(i))) << i;
  }
  ASSERT_EQ(inMemory->getDeviceCount(), tagByTag->getDeviceCount());
  for (int i = 0; i < inMemory->getDeviceCount(); ++i) {
    EXPECT_TRUE(sameBytes(inMemory->getDevice(i), tagByTag->getDevice(i))) << i;
  }
}

TEST_F(LobbyFile, AFileReadFromItsMemoryReadsAsTagByTag) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 3);
  // Gives the record a field of variable length, so that cuts and changes also fall inside one.
  const uint8_t thumbnail[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(lobby->getInfo().setThumbnail(thumbnail, sizeof(thumbnail)));
  const std::string file = siteFileBytes(*lobby.lobby, "pw");
  // With the right password the read goes on into the content; with the wrong one both ways have
  // to stop at the same point and agree on the status.
  for (const char* password : {"pw", "wrong"}) {
    SCOPED_TRACE(password);
    expectAsTagByTag(file, password);
    // Every cut, and every byte changed: header, tags, lengths, types, the record and the envelope.
    for (size_t size = 0; size < file.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "cut at " << size);
      expectAsTagByTag(file.substr(0, size), password);
    }
    for (size_t at = 0; at < file.size(); ++at) {
      // No mask is 0, so each changed file differs from the original. 0x01 and 0x03 turn small
      // counts, types and versions into near neighbours, 0x80 in the top byte of a length makes it
      // huge, and 0xFF flips the whole byte. For a file of n bytes this loop and the cuts make 5n
      // comparisons per password, so the site has to stay small.
      for (const uint8_t flip : {0x01, 0x03, 0x80, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " ^ " << int{flip});
        std::string changed = file;
        changed[at] = static_cast<char>(changed[at] ^ flip);
        expectAsTagByTag(changed, password);
      }
    }
  }
}

// The content of a site of count devices of every field in 3 groups, as the writer lays it out,
// with the "dgid" of the device at damagedAt (if any) renamed.
std::string manyDevicesContent(int count, int damagedAt = -1) {
  io::DynamicBufferRWStream out(nullptr, 0, 1 << 16);
  io::TaggedArchiver ar(&out);
  ar.beginObject(io::fourCC("grps"), 3);
  for (uint32_t g = 1; g <= 3; ++g) {
    // Group 1 gets parent 0, which is the id of none of the three groups; groups 2 and 3 get
    // parent 1.
    const uint32_t parent = g > 1 ? 1 : 0;
    ar.writeWString(io::fourCC("name"), u"Floor");
    ar.writeData(io::fourCC("lgid"), &g, 4, io::ADT_Integer);
    ar.writeData(io::fourCC("lpid"), &parent, 4, io::ADT_Integer);
    ar.writeData(io::fourCC("lgst"), &g, 4, io::ADT_Integer);
  }
  ar.endObject();
  // The count is written ahead of the entries, so it has to match the number of turns the loop
  // below makes.
  ar.beginObject(io::fourCC("devs"), static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    lby::LobbyDeviceEntry d;
    d.init();
    lobbytest::fillDevice(&d, i);
    ar.writeData(io::fourCC("lip4"), d.localIpv4, 4, io::ADT_Raw);
    ar.writeData(io::fourCC("lip6"), d.localIpv6, 16, io::ADT_Raw);
    ar.writeString(io::fourCC("xurl"), d.externalHost);
    const uint16_t ports[6] = {d.localHttpPort, d.externalHttpPort, d.localHttpsPort,
                               d.externalHttpsPort, d.line, d.stream};
    // ports and portKeys are paired by index, so a change in the order of one needs the same
    // change in the other.
    const uint32_t portKeys[6] = {io::fourCC("lhtp"), io::fourCC("xhtp"), io::fourCC("lhsp"),
                                  io::fourCC("xhsp"), io::fourCC("line"), io::fourCC("strm")};
    for (int p = 0; p < 6; ++p) ar.writeData(portKeys[p], &ports[p], 2, io::ADT_Integer);
    ar.writeData(io::fourCC("shtp"), &d.useHttps, 1, io::ADT_Byte);
    ar.writeData(io::fourCC("dmac"), d.mac, 6, io::ADT_Raw);
    ar.writeWString(io::fourCC("name"), d.name);
    ar.writeString(io::fourCC("dusr"), d.user);
    ar.writeString(io::fourCC("dpwd"), d.password);
    // Just the tag name changes, so the lengths and the bytes behind it stay as they were, and a
    // reader looking for "dgid" in this device does not find it. The default damagedAt of -1
    // matches no index, so nothing is renamed.
    ar.writeData(io::fourCC(i == damagedAt ? "dgiX" : "dgid"), &d.groupId, 4, io::ADT_Integer);
  }
  ar.endObject();
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// A site file with the record of lobby and the plain content sealed with the passphrase.
std::string fileWithContent(const lby::Lobby& lobby, const std::string& plain,
                            const char* passphrase) {
  io::DynamicBufferRWStream out(nullptr, 0, 1 << 16);
  // Byte 6 is 2 here, the envelope protection, where directFile writes 1.
  const uint8_t header[12] = {'l', 'b', 'b', 'y', 1, 0, 2, 0, 12, 0, 0, 0};
  out.write(header, 12);
  io::TaggedArchiver ar(&out);
  ar.beginObject(io::fourCC("linf"), 1);
  // lobby supplies just the record. The groups and devices come from plain, so the caller has to
  // set the device count in the record to match them.
  lby::archiveLobbyContent(lobby.getInfo(), &ar);
  ar.endObject();
  // encryptedSize gives the room for the envelope; what goes into the file is the r.length bytes
  // written.
  std::string sealed(sys::encryptedSize(sys::CA_AES128, plain.size()), '\0');
  const sys::CryptResult r =
      sys::encryptEnvelope(sys::CA_AES128, passphrase, std::strlen(passphrase), plain.data(),
                           plain.size(), sealed.data(), sealed.size());
  EXPECT_EQ(r.status, sys::CS_Success);
  ar.writeData(io::fourCC("lbby"), sealed.data(), r.length, io::ADT_Raw);
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// What a read of the file gives by the format's steps: the envelope opened and checked as a whole,
// then its content read through an unarchiver into a lobby that starts as the one read does.
int readByTheSteps(const std::string& file, const char* passphrase, lby::Lobby* lobby) {
  // The file has to hold a payload tag with a length that stays inside it. The cases of the test
  // below keep to this: they change bytes of the payload data or the content before it is sealed.
  const size_t lbby = file.find("lbby", 12);
  uint32_t length = 0;
  std::memcpy(&length, file.data() + lbby + 4, 4);
  std::vector<uint8_t> plain(length);
  const sys::CryptResult r =
      sys::decryptEnvelope(sys::CA_AES128, passphrase, std::strlen(passphrase),
                           file.data() + lbby + 9, length, plain.data(), plain.size());
  // The lobby has not been touched at this point, so a failed check leaves its entries as they
  // were.
  if (r.status != sys::CS_Success) return lby::LS_WrongPassword;
  io::BufferRWStream in(static_cast<const void*>(plain.data()), r.length);
  io::TaggedUnarchiver un(&in);
  if (lobby->unarchive(&un)) return lby::LS_Success;
  // Reading can stop half way with some entries already added; clear() removes them, so that a
  // damaged content leaves no entries.
  lobby->clear();
  return lby::LS_Damaged;
}

int devicesAddedUntilFull(lby::Lobby* lobby) {
  // Counts the devices that still fit before addDevice() refuses. The bound of 100000 ends the
  // loop should it go on accepting them.
  int added = 0;
  while (lobby->addDevice() && added < 100000) ++added;
  return added;
}

// A large site (more entries than a lobby holds inside itself) whose envelope or content is
// changed reads as the format's steps read it, into an empty lobby and one holding entries: a
// wrong passphrase or a changed envelope gives 2 with the lobby's entries and storage as they were,
// a damaged content that passes the check gives 1 without entries.
TEST_F(LobbyFile, ALargeSiteReadsAsByTheFormatsSteps) {
  ScopedLobby source;
  lobbytest::fillLobby(source.lobby, 0, 0);
  // The source lobby holds no devices, so the count that the record should carry is set by hand.
  source->getInfo().deviceCount = 300;
  const char* passphrase = lby::defaultLobbyPassphrase();
  const std::string good = fileWithContent(*source.lobby, manyDevicesContent(300), passphrase);
  const size_t envelope = good.find("lbby", 12) + 9;
  const auto changed = [&good](size_t at) {
    // Works on a copy and flips a single bit, so the size of the file and its tags stay the same.
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x20);
    return b;
  };
  struct Case {
    const char* name;
    std::string file;
    const char* password;
    int status;
  };
  // A changed byte in the envelope gives the same status as a wrong password, wherever it lies:
  // the check cannot tell the two apart. In the last case the envelope is intact and the device at
  // index 200 lacks its group, so 200 devices have been read by the time the damage is met.
  const Case cases[] = {
      {"as written", good, nullptr, lby::LS_Success},
      {"wrong password", good, "guess", lby::LS_WrongPassword},
      {"salt changed", changed(envelope + 4), nullptr, lby::LS_WrongPassword},
      {"HMAC changed", changed(envelope + 20), nullptr, lby::LS_WrongPassword},
      {"first block changed", changed(envelope + 40), nullptr, lby::LS_WrongPassword},
      {"a middle block changed", changed(envelope + (good.size() - envelope) / 2), nullptr,
       lby::LS_WrongPassword},
      {"the padding changed", changed(good.size() - 1), nullptr, lby::LS_WrongPassword},
      {"a device without its group, sealed as it is",
       fileWithContent(*source.lobby, manyDevicesContent(300, 200), passphrase), nullptr,
       lby::LS_Damaged},
  };
  for (const Case& c : cases) {
    // The second run starts with 2 groups and 3 devices, because a failed check must keep existing
    // entries and a successful or damaged read must not mix them with those of the file.
    for (const bool filled : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (filled ? ", over entries" : ", empty"));
      ScopedLobby read(false);
      ScopedLobby expected(false);
      if (filled) {
        lobbytest::fillLobby(read.lobby, 2, 3);
        lobbytest::fillLobby(expected.lobby, 2, 3);
      }
      // The steps need the default passphrase spelled out, while readSiteFile below gets the null
      // password and has to find the default itself.
      const char* readWith = c.password ? c.password : passphrase;
      ASSERT_EQ(readByTheSteps(c.file, readWith, expected.lobby), c.status);
      EXPECT_EQ(readSiteFile(c.file, read.lobby, c.password), c.status);
      EXPECT_EQ(read->getInfo().siteId, source->getInfo().siteId);
      // The record is applied whatever happens to the content, so its stored count is expected in
      // each case, even where no device was read.
      EXPECT_EQ(read->getInfo().deviceCount, 300);
      ASSERT_EQ(read->getGroupCount(), expected->getGroupCount());
      for (int i = 0; i < expected->getGroupCount(); ++i) {
        EXPECT_TRUE(sameBytes(read->getGroup(i), expected->getGroup(i))) << i;
      }
      ASSERT_EQ(read->getDeviceCount(), expected->getDeviceCount());
      for (int i = 0; i < expected->getDeviceCount(); ++i) {
        EXPECT_TRUE(sameBytes(read->getDevice(i), expected->getDevice(i))) << i;
      }
      if (c.status == lby::LS_WrongPassword) {
        // An empty lobby takes 128 more devices and one holding 3 takes 125. A higher number would
        // show that the read had enlarged the storage for the 300 devices and left it so after the
        // failed check.
        EXPECT_EQ(devicesAddedUntilFull(read.lobby), 128 - (filled ? 3 : 0));
      }
    }
  }
}

TEST_F(LobbyFile, ARemoteSiteKeepsOnlyItsRecord) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 1, 2);
  lobby->getInfo().hasRemoteAccess = 1;
  lby::copyText(lobby->getInfo().remoteAccess.externalHost, 128, "remote.example.test");
  const std::string bytes = siteFileBytes(*lobby.lobby, nullptr);
  // Setting hasRemoteAccess makes the writer leave the payload out, although the lobby holds a
  // group and two devices.
  EXPECT_EQ(bytes.find("lbby", 12), std::string::npos);
  ScopedLobby read(false);
  // A full read finds no payload behind the record and reports damage; readLobbyFileInfo below
  // reads the record alone and succeeds.
  EXPECT_EQ(readSiteFile(bytes, read.lobby, nullptr), lby::LS_Damaged);
  lby::LobbyInfo info;
  io::BufferRWStream in(static_cast<const void*>(bytes.data()), bytes.size());
  ASSERT_TRUE(lby::readLobbyFileInfo(&info, &in));
  EXPECT_EQ(info.siteId, lobby->getInfo().siteId);
  EXPECT_EQ(info.hasRemoteAccess, 1);
  EXPECT_EQ(info.hasPassword, 1);
  EXPECT_STREQ(info.remoteAccess.externalHost, "remote.example.test");
}

TEST_F(LobbyFile, DirectProtectionNeedsAMatchingDigest) {
  ScopedLobby lobby(true, "legacy-pass");
  lobbytest::fillLobby(lobby.lobby, 1, 2);
  struct Case {
    const char* name;
    const char* encryptKey;
    const char* digestKey;
    const char* readPassword;
    int status;
    // Cases that do not give a size use the full 20 bytes of an HMAC-SHA1 digest.
    uint32_t digestSize = 20;
  };
  // A missing digest is damage, while one that does not match counts as a wrong password. The
  // 19-byte and 21-byte digests start with the right bytes, so comparing only the common part
  // would accept them; the size has to match too.
  const Case cases[] = {
      {"matching digest", "legacy-pass", "legacy-pass", "legacy-pass", lby::LS_Success},
      {"matching digest, default passphrase", lby::defaultLobbyPassphrase(),
       lby::defaultLobbyPassphrase(), nullptr, lby::LS_Success},
      {"digest of another key", "legacy-pass", "other", "legacy-pass", lby::LS_WrongPassword},
      {"wrong password", "legacy-pass", "legacy-pass", "nope", lby::LS_WrongPassword},
      {"no digest", "legacy-pass", nullptr, "legacy-pass", lby::LS_Damaged},
      {"19-byte digest", "legacy-pass", "legacy-pass", "legacy-pass", lby::LS_WrongPassword, 19},
      {"21-byte digest", "legacy-pass", "legacy-pass", "legacy-pass", lby::LS_WrongPassword, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = directFile(*lobby.lobby, c.encryptKey, c.digestKey, c.digestSize);
    ScopedLobby read(false);
    EXPECT_EQ(readSiteFile(bytes, read.lobby, c.readPassword), c.status);
    EXPECT_EQ(read->getDeviceCount(), c.status == lby::LS_Success ? 2 : 0);
  }
}

// Remembers each block's size and checks, when it is freed, whether it was all zero.
class ZeroCheckingHeap final : public utils::IHeap {
 public:
  // The size is kept per block because deallocate gets nothing but the pointer.
  void* allocate(uint64_t size, uint64_t alignment) override {
    void* block = utils::defaultHeap()->allocate(size, alignment);
    if (block) sizes_[block] = size;
    smallestAllocated_ = std::min(smallestAllocated_, size);
    return block;
  }
  // The bytes are examined before the block goes back to the default heap, since they may not be
  // read afterwards.
  void deallocate(void* block) override {
    if (!block) return;
    const auto* bytes = static_cast<const uint8_t*>(block);
    const uint64_t size = sizes_[block];
    largestFreed_ = std::max(largestFreed_, size);
    for (uint64_t i = 0; i < size; ++i) {
      // One non-zero byte is enough, and a block counts once however many it has.
      if (bytes[i]) {
        ++nonZeroFreed_;
        break;
      }
    }
    sizes_.erase(block);
    utils::defaultHeap()->deallocate(block);
  }
  int nonZeroFreed_ = 0;
  // Shows whether the large block came through this heap at all; without that, a count of 0 in
  // nonZeroFreed_ would prove nothing.
  uint64_t largestFreed_ = 0;
  // Keeps this starting value as long as nothing has been allocated.
  uint64_t smallestAllocated_ = UINT64_MAX;

 private:
  std::map<void*, uint64_t> sizes_;
};

TEST_F(LobbyFile, TheDecryptedContentIsZeroedBeforeItIsFreed) {
  // Content too large for the stack (small sites: the next test).
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 60);
  const std::string bytes = siteFileBytes(*lobby.lobby, "pw");
  // The wrong password takes the failing path, on which the buffers have to be zeroed before they
  // are freed just as on success.
  for (const char* password : {"pw", "wrong"}) {
    SCOPED_TRACE(password);
    // A new heap for each password, so that the numbers of one read do not hide those of the
    // other.
    ZeroCheckingHeap heap;
    ScopedLobby read(false);
    io::BufferRWStream in(static_cast<const void*>(bytes.data()), bytes.size());
    lby::readLobbyFile(&heap, read.lobby, &in, password);
    EXPECT_GT(heap.largestFreed_, 1000u);  // the content buffer went through this heap
    EXPECT_EQ(heap.nonZeroFreed_, 0);
  }
}

// True when the bytes hold the text. Over stack memory that ASan may still mark as a thread's.
__attribute__((no_sanitize("address"))) bool holds(const uint8_t* bytes, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  // Written as at + n <= size so that the inner loop stays inside the bytes, and so that a text
  // longer than them ends the search at once without an unsigned wrap.
  for (size_t at = 0; at + n <= size; ++at) {
    size_t i = 0;
    while (i < n && bytes[at + i] == static_cast<uint8_t>(text[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

TEST_F(LobbyFile, TheDecryptedContentOfASmallSiteIsZeroedOnTheStack) {
  // The devices' passwords are "devpass-N". The load runs on a thread whose stack is this test's
  // memory, searched for them afterwards; the lobby read holds them on the heap.
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 4);
  const std::string bytes = siteFileBytes(*lobby.lobby, "pw");
  std::vector<uint8_t> stack(4u << 20);
  // pthread_attr_setstack may refuse a stack that is not page-aligned or not a whole number of
  // pages. The start is therefore rounded up and the size down to a multiple of 4096, which costs
  // less than two pages of the 4 MB.
  auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(stack.data()) + 4095) &
                                          ~uintptr_t{4095});
  const size_t stackSize = static_cast<size_t>(stack.data() + stack.size() - base) & ~size_t{4095};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, base, stackSize), 0);
  // Carries the input to the thread and the status back; run captures nothing, so that it converts
  // to the plain function pointer pthread_create takes.
  struct Load {
    const std::string* bytes;
    int status;
  } load{&bytes, -1};
  const auto run = [](void* argument) -> void* {
    auto* job = static_cast<Load*>(argument);
    ScopedLobby read(false);
    io::BufferRWStream in(static_cast<const void*>(job->bytes->data()), job->bytes->size());
    job->status = lby::readLobbyFile(utils::defaultHeap(), read.lobby, &in, "pw");
    // Shows that the devices, and with them the passwords searched for later, were really decoded
    // on this thread.
    EXPECT_EQ(read.lobby->getDeviceCount(), 4);
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &load), 0);
  // The search has to wait for the join, since the thread uses this memory as its stack until it
  // ends.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  // A load that failed early might never have decrypted anything, and the search below would then
  // pass without meaning.
  EXPECT_EQ(load.status, lby::LS_Success);
  // The common start of the passwords is searched for, so a remnant of any one of the four is
  // found.
  EXPECT_FALSE(holds(base, stackSize, "devpass-"));
}

class LobbyFileOnDisk : public LobbyFile {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array. Each test
    // gets a new directory of its own.
    char pattern[] = "/tmp/lobby_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    // The overload with an error code does not throw, so a failed clean-up cannot keep the next
    // line from running.
    lobbytest::fs::remove_all(dir_, error);
    // This override hides the one of the base class, so the reset of the default passphrase has to
    // be called here.
    LobbyFile::TearDown();
  }
  lobbytest::fs::path dir_;
};

TEST_F(LobbyFileOnDisk, RewritingTheRecordCopiesTheContentByteForByte) {
  ScopedLobby lobby(true, "pw");
  lobbytest::fillLobby(lobby.lobby, 2, 3);
  const std::string original = siteFileBytes(*lobby.lobby, "pw");
  const std::string path = (dir_ / "site.lobby").string();
  lobbytest::writeFile(path, original);
  lby::LobbyInfo info = lobby->getInfo();
  info.latitude = 48.1;
  info.longitude = 11.5;
  // Source and destination are the same file, so the content must be read before the file is
  // replaced. No password is passed: the payload can only be carried over as it is.
  ASSERT_EQ(lby::rewriteLobbyFileInfo(utils::defaultHeap(), info, path.c_str(), path.c_str()),
            lby::LS_Success);
  const std::string rewritten = lobbytest::readFile(path);
  const size_t oldAt = original.find("lbby", 12);
  const size_t newAt = rewritten.find("lbby", 12);
  ASSERT_NE(newAt, std::string::npos);
  // Compared from the payload tag to the end, each from its own position, so the test does not
  // depend on the record keeping its length.
  EXPECT_EQ(original.substr(oldAt), rewritten.substr(newAt));
  ScopedLobby read(false);
  ASSERT_EQ(readSiteFile(rewritten, read.lobby, "pw"), lby::LS_Success);
  EXPECT_EQ(read->getInfo().latitude, 48.1);
  EXPECT_EQ(read->getDeviceCount(), 3);
}

TEST_F(LobbyFileOnDisk, RewritingRefusesDamageAndLeavesTheDestination) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 1, 1);
  const std::string good = siteFileBytes(*lobby.lobby, nullptr);
  const size_t lbby = good.find("lbby", 12);
  struct Case {
    const char* name;
    std::string source;
  };
  std::string pastEnd = good;
  // Sets the top byte of the payload length, which then claims about 2 GB.
  pastEnd[lbby + 7] = 0x7F;
  std::string noRecord = good;
  // Byte 12 is the first letter of the "linf" tag, so the record is no longer found under its
  // name.
  noRecord[12] = 'X';
  std::string badHeader = good;
  badHeader[4] = 2;
  std::string offsetPastEnd = good;
  // One past the end and, below, exactly at the end: the second is a position inside the allowed
  // range of a seek, but no byte of a record is left there.
  const uint32_t pastEndOffset = static_cast<uint32_t>(good.size()) + 1;
  std::memcpy(&offsetPastEnd[8], &pastEndOffset, 4);
  std::string offsetAtEnd = good;
  const uint32_t endOffset = static_cast<uint32_t>(good.size());
  std::memcpy(&offsetAtEnd[8], &endOffset, 4);
  std::string lengthOnePast = good;
  const uint32_t onePast = static_cast<uint32_t>(good.size() - lbby - 9) + 1;
  std::memcpy(&lengthOnePast[lbby + 4], &onePast, 4);
  const Case cases[] = {{"payload past the end", pastEnd},
                        {"payload one byte past the end", lengthOnePast},
                        {"no record", noRecord},
                        {"refused header", badHeader},
                        {"five bytes", good.substr(0, 5)},
                        {"eleven bytes", good.substr(0, 11)},
                        {"header only", good.substr(0, 12)},
                        {"data offset past the end", offsetPastEnd},
                        {"data offset at the end", offsetAtEnd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = (dir_ / "source.lobby").string();
    const std::string destination = (dir_ / "destination.lobby").string();
    lobbytest::writeFile(source, c.source);
    // The destination exists beforehand with a known text, so that a rewrite which emptied or
    // replaced it before finding the damage would show.
    lobbytest::writeFile(destination, "untouched");
    ZeroCheckingHeap heap;
    EXPECT_EQ(lby::rewriteLobbyFileInfo(&heap, lobby->getInfo(), source.c_str(), destination.c_str()),
              lby::LS_Damaged);
    EXPECT_EQ(lobbytest::readFile(destination), "untouched");
    // A file shorter than the header is refused before it is read: no block to read it into.
    if (c.source.size() < lby::LOBBY_FILE_HEADER_SIZE) {
      // UINT64_MAX is the starting value of the field, so this means that the heap was never asked
      // for a block.
      EXPECT_EQ(heap.smallestAllocated_, UINT64_MAX);
    }
  }
  // A source that does not exist gives the same status as a damaged one.
  EXPECT_EQ(lby::rewriteLobbyFileInfo(utils::defaultHeap(), lobby->getInfo(),
                                      (dir_ / "missing").c_str(), (dir_ / "x").c_str()),
            lby::LS_Damaged);
}

}  // namespace
