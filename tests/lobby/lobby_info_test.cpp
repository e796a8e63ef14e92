/*
 * Checks how a site record is stored and read back, and the rules around it: label cutting,
 * persistence, location ranges, remote access URLs and device keys. The storage cases turn a
 * record into a byte string, either through its own writer or tag by tag through a callback, and
 * parse the bytes into another record. The tag by tag route lets a case leave out a tag or give it
 * a wrong size. A fully filled record serves several cases, which expect its exact numbers, so a
 * value changed there must be changed in them too. The cases share no changing state and need no
 * order.
 */
#include "video/lobby/lobby_info.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/net/net_address.h"
#include "video/lobby/lobby_content_archive.h"
#include "video/lobby/lobby_entries.h"

namespace {

using Writer = std::function<void(io::Archiver*)>;

// Runs the callback on an archiver over a growing memory stream and returns what was written. The
// string is built from pointer and length, because an archive holds zero bytes that would end a C
// string early.
std::string archiveOf(const Writer& write) {
  io::DynamicBufferRWStream out(nullptr, 0, 256);
  io::TaggedArchiver ar(&out);
  write(&ar);
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// The expectation is non-fatal, so a failed write is reported and the bytes written so far still
// reach the caller.
std::string recordBytes(const lby::LobbyInfo& info) {
  return archiveOf([&](io::Archiver* ar) { EXPECT_TRUE(lby::archiveLobbyContent(info, ar)); });
}

// Passes on the reader's result instead of asserting it, so that cases can expect a refusal as
// well as a success.
bool readRecord(const std::string& bytes, lby::LobbyInfo* info) {
  io::BufferRWStream in(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver un(&in);
  return lby::unarchiveLobbyContent(info, &un);
}

// Position of the tag key in an archive written without objects around it, or npos.
size_t tagOffset(const std::string& bytes, const char* key) { return bytes.find(key); }

// Gives stored fields values that differ from those of a new record, so a field lost on the way
// shows up as a default. The site id is newly created on each call, so two full records do not
// compare equal by id.
lby::LobbyInfo fullRecord() {
  lby::LobbyInfo info;
  sys::createUUID(&info.siteId);
  info.type = lby::LOBBY_TYPE_RECORDER;
  info.flags = lby::LOBBY_FLAG_INTERNET_ZONE;
  info.colorIndex = 7;
  info.setLabel(u"North yard \u00e9");
  info.thumbnailFormat = 3;
  // The zero byte in the middle matters: code that treated the image as text would keep 2 of the 6
  // bytes.
  const uint8_t thumb[] = {0xFF, 0xD8, 0x00, 0x01, 0xFF, 0xD9};
  EXPECT_TRUE(info.setThumbnail(thumb, sizeof(thumb)));
  info.longitude = 13.4;
  info.latitude = -52.5;
  info.revision = 9;
  info.deviceCount = 42;
  info.hasRemoteAccess = 1;
  lby::LobbyRemoteAccess& ra = info.remoteAccess;
  lby::copyText(ra.externalHost, sizeof(ra.externalHost), "site.example.test");
  // Four different ports, so that two fields swapped between writer and reader cannot go
  // unnoticed.
  ra.localHttpPort = 80;
  ra.externalHttpPort = 8080;
  ra.localHttpsPort = 443;
  ra.externalHttpsPort = 8443;
  ra.useHttps = 1;
  const uint8_t mac[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(ra.mac, mac, 6);
  const uint8_t ip[4] = {192, 168, 1, 20};
  std::memcpy(ra.localIpv4, ip, 4);
  // Only the first and last of the 16 bytes are set, so an address cut short would differ in the
  // comparison.
  ra.localIpv6[0] = 0xFE;
  ra.localIpv6[15] = 1;
  return info;
}

TEST(LobbyInfo, EveryArchivedFieldSurvivesARoundTripAndUnstoredOnesAreNotWritten) {
  lby::LobbyInfo info = fullRecord();
  // These four fields are not part of the stored record. They get non-default values here so that
  // finding the defaults after reading proves that they were left out, not merely that they were
  // empty to begin with.
  info.status = 1;
  std::memset(info.accountId.bytes, 0xAB, 16);
  lby::copyText(info.remoteAccess.user, sizeof(info.remoteAccess.user), "remote-user");
  lby::copyText(info.remoteAccess.password, sizeof(info.remoteAccess.password), "remote-secret");
  const std::string bytes = recordBytes(info);
  // Searches the raw archive instead of the record read back, as a reader that ignored the tag
  // would hide that the text was written.
  EXPECT_EQ(bytes.find("remote-secret"), std::string::npos);
  EXPECT_EQ(bytes.find("remote-user"), std::string::npos);

  lby::LobbyInfo read;
  ASSERT_TRUE(readRecord(bytes, &read));
  EXPECT_EQ(read.siteId, info.siteId);
  EXPECT_EQ(read.type, info.type);
  EXPECT_EQ(read.flags, info.flags);
  EXPECT_EQ(read.colorIndex, 7);
  EXPECT_EQ(std::u16string(read.label), u"North yard \u00e9");
  EXPECT_EQ(read.thumbnailFormat, 3u);
  ASSERT_EQ(read.thumbnailSize(), 6u);
  EXPECT_EQ(std::memcmp(read.thumbnail(), info.thumbnail(), 6), 0);
  // Exact comparison of doubles is intended: storing must keep every bit, so no tolerance is
  // allowed.
  EXPECT_EQ(read.longitude, 13.4);
  EXPECT_EQ(read.latitude, -52.5);
  EXPECT_EQ(read.revision, 9u);
  EXPECT_EQ(read.deviceCount, 42);
  EXPECT_EQ(read.hasRemoteAccess, 1);
  const lby::LobbyRemoteAccess& ra = read.remoteAccess;
  EXPECT_STREQ(ra.externalHost, "site.example.test");
  EXPECT_EQ(ra.localHttpPort, 80);
  EXPECT_EQ(ra.externalHttpPort, 8080);
  EXPECT_EQ(ra.localHttpsPort, 443);
  EXPECT_EQ(ra.externalHttpsPort, 8443);
  EXPECT_EQ(ra.useHttps, 1);
  EXPECT_EQ(std::memcmp(ra.mac, info.remoteAccess.mac, 6), 0);
  EXPECT_EQ(std::memcmp(ra.localIpv4, info.remoteAccess.localIpv4, 4), 0);
  EXPECT_EQ(std::memcmp(ra.localIpv6, info.remoteAccess.localIpv6, 16), 0);
  EXPECT_EQ(read.status, 0u);
  EXPECT_EQ(read.accountId, sys::UUID{});
  EXPECT_STREQ(ra.password, "");
}

TEST(LobbyInfo, NewRecordRoundTripsWithItsDefaultsAndNoRemoteAccess) {
  lby::LobbyInfo info;
  EXPECT_EQ(info.revision, 1u);
  EXPECT_EQ(info.colorIndex, -1);
  EXPECT_EQ(info.deviceCount, 0);
  // DBL_MAX stands for "no location set": it lies outside the valid range, so hasValidLocation is
  // false for a new record and stays false after the round trip.
  EXPECT_EQ(info.latitude, DBL_MAX);
  sys::createUUID(&info.siteId);
  const std::string bytes = recordBytes(info);
  // With hasRemoteAccess at 0 the whole object is left out, not written with empty fields.
  EXPECT_EQ(tagOffset(bytes, "rsac"), std::string::npos);
  lby::LobbyInfo read;
  ASSERT_TRUE(readRecord(bytes, &read));
  EXPECT_EQ(read.latitude, DBL_MAX);
  EXPECT_EQ(read.longitude, DBL_MAX);
  EXPECT_EQ(read.colorIndex, -1);
  EXPECT_EQ(read.revision, 1u);
  EXPECT_EQ(read.deviceCount, 0);
  EXPECT_EQ(read.hasRemoteAccess, 0);
  EXPECT_FALSE(read.hasValidLocation());
}

TEST(LobbyInfo, DeviceCountIsStoredScrambled) {
  lby::LobbyInfo info;
  info.deviceCount = 5;
  const std::string bytes = recordBytes(info);
  const size_t at = tagOffset(bytes, "devc");
  ASSERT_NE(at, std::string::npos);
  int32_t stored = 0;
  // The value starts 9 bytes after the start of the key: 4 for the key itself and 5 that stand
  // between it and the data. The copy goes through memcpy because that position need not be
  // aligned for an int32_t.
  std::memcpy(&stored, bytes.data() + at + 9, 4);
  EXPECT_NE(stored, 5);
  lby::LobbyInfo read;
  ASSERT_TRUE(readRecord(bytes, &read));
  // Reading undoes the scrambling, so callers see the plain count of 5.
  EXPECT_EQ(read.deviceCount, 5);
}

TEST(LobbyInfo, RemoteAccessIsWrittenBetweenDeviceCountAndLatitude) {
  const std::string bytes = recordBytes(fullRecord());
  const size_t devc = tagOffset(bytes, "devc");
  const size_t rsac = tagOffset(bytes, "rsac");
  const size_t slat = tagOffset(bytes, "slat");
  // Checked before the order, because npos is the largest size_t and "devc before rsac" would hold
  // even if rsac were absent.
  ASSERT_NE(rsac, std::string::npos);
  EXPECT_LT(devc, rsac);
  EXPECT_LT(rsac, slat);
}

// A record written tag by tag, leaving out or changing what a case names.
struct PartialCase {
  const char* name;
  std::function<void(io::Archiver*)> write;
  bool ok;
  // Null for cases that must fail, as there is no result to look at then.
  std::function<void(const lby::LobbyInfo&)> check;
};

void writeId(io::Archiver* ar) {
  // The remaining 13 bytes are zero; the reader takes 16 bytes, as the short id case below shows.
  const uint8_t id[16] = {1, 2, 3};
  ar->writeData(io::fourCC("uuid"), id, 16, io::ADT_Raw);
}

void writeLabel(io::Archiver* ar) { ar->writeWString(io::fourCC("labl"), u"x"); }

// The count is what the object claims to hold; the fields written are those of one entry whatever
// it says. Passing 2 therefore gives an object that the reader must refuse.
void writeRemoteAccess(io::Archiver* ar, uint32_t count, bool withShtp) {
  ar->beginObject(io::fourCC("rsac"), count);
  ar->writeString(io::fourCC("xurl"), "h");
  const uint8_t bytes[16] = {};
  ar->writeData(io::fourCC("mac_"), bytes, 6, io::ADT_Raw);
  ar->writeData(io::fourCC("lip4"), bytes, 4, io::ADT_Raw);
  ar->writeData(io::fourCC("lib6"), bytes, 16, io::ADT_Raw);
  for (uint32_t key : {io::fourCC("lhtp"), io::fourCC("lhts"), io::fourCC("xhtp"), io::fourCC("xhts")}) {
    const uint16_t port = 1;
    ar->writeData(key, &port, 2, io::ADT_Integer);
  }
  // The deciding tag: without it the record still reads, but hasRemoteAccess stays 0 although the
  // other fields are present.
  if (withShtp) {
    const uint8_t on = 1;
    ar->writeData(io::fourCC("shtp"), &on, 1, io::ADT_Byte);
  }
  ar->endObject();
}

TEST(LobbyInfo, MissingAndMalformedTagsReadAsTheirDefaultsOrFail) {
  const PartialCase cases[] = {
      {"id and label only", [](io::Archiver* ar) { writeId(ar); writeLabel(ar); }, true,
       [](const lby::LobbyInfo& r) {
         // Defaults for absent tags are not those of a new record: the count is -1 instead of 0,
         // the revision 0 instead of 1.
         EXPECT_EQ(r.deviceCount, -1);
         EXPECT_EQ(r.revision, 0u);
         EXPECT_EQ(r.type, 0u);
         EXPECT_EQ(r.flags, 0u);
         EXPECT_EQ(r.colorIndex, -1);
         // A missing latitude and longitude read as 0, which is a valid place, unlike the DBL_MAX
         // of a new record.
         EXPECT_TRUE(r.hasValidLocation());
         EXPECT_EQ(r.latitude, 0.0);
       }},
      {"no label", [](io::Archiver* ar) { writeId(ar); }, false, nullptr},
      {"no id", [](io::Archiver* ar) { writeLabel(ar); }, false, nullptr},
      {"remote access without shtp",
       [](io::Archiver* ar) { writeId(ar); writeLabel(ar); writeRemoteAccess(ar, 1, false); }, true,
       [](const lby::LobbyInfo& r) { EXPECT_EQ(r.hasRemoteAccess, 0); }},
      {"remote access complete",
       [](io::Archiver* ar) { writeId(ar); writeLabel(ar); writeRemoteAccess(ar, 1, true); }, true,
       [](const lby::LobbyInfo& r) { EXPECT_EQ(r.hasRemoteAccess, 1); }},
      {"remote access of two entries",
       [](io::Archiver* ar) { writeId(ar); writeLabel(ar); writeRemoteAccess(ar, 2, true); }, false,
       nullptr},
      {"short id",
       [](io::Archiver* ar) {
         // Half the length of an id; it must be refused, not padded.
         const uint8_t id[8] = {1};
         ar->writeData(io::fourCC("uuid"), id, 8, io::ADT_Raw);
         writeLabel(ar);
       },
       false, nullptr},
      {"revision of two bytes",
       [](io::Archiver* ar) {
         writeId(ar);
         writeLabel(ar);
         // The reader does not widen a 2-byte revision; the wrong size fails the whole record.
         const uint16_t rev = 3;
         ar->writeData(io::fourCC("rev_"), &rev, 2, io::ADT_Integer);
       },
       false, nullptr},
      {"thumbnail count beyond its bytes",
       [](io::Archiver* ar) {
         writeId(ar);
         writeLabel(ar);
         const uint8_t b[4] = {1, 2, 3, 4};
         // Claims 4000 elements but supplies 4 bytes. Trusting the count would read far past the
         // data.
         ar->writeArray(io::fourCC("thmb"), 4000, b, 4, io::ADT_Raw);
       },
       false, nullptr},
  };
  for (const PartialCase& c : cases) {
    SCOPED_TRACE(c.name);
    lby::LobbyInfo read;
    EXPECT_EQ(readRecord(archiveOf(c.write), &read), c.ok);
    // The check is tested first because calling an empty std::function throws.
    if (c.ok && c.check) c.check(read);
  }
}

TEST(LobbyInfo, LongLabelIsCutTo64Characters) {
  lby::LobbyInfo info;
  const std::u16string longLabel(100, u'L');
  const std::string bytes = archiveOf([&](io::Archiver* ar) {
    writeId(ar);
    ar->writeWString(io::fourCC("labl"), longLabel.c_str());
  });
  ASSERT_TRUE(readRecord(bytes, &info));
  // The cut happens on reading too, so a stored label of 100 units gives 64 and no failure.
  EXPECT_EQ(std::u16string(info.label), std::u16string(64, u'L'));
  info.setLabel(longLabel.c_str());
  EXPECT_EQ(std::u16string(info.label).size(), 64u);
}

// A label is cut at 64 units, never between the halves of a character outside the BMP.
TEST(LobbyInfo, ALabelIsNotCutInsideASurrogatePair) {
  const std::u16string clef = u"\U0001D11E";  // two units
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {std::u16string(63, u'a') + clef, std::u16string(63, u'a')},          // one past: pair dropped
      {std::u16string(62, u'a') + clef, std::u16string(62, u'a') + clef},  // the limit: kept
      {std::u16string(62, u'a') + clef + u"b", std::u16string(62, u'a') + clef},
      {std::u16string(63, u'a') + u"\xD834", std::u16string(63, u'a') + u"\xD834"},  // not cut
      {std::u16string(64, u'a') + clef, std::u16string(64, u'a')},
  };
  for (const Case& c : cases) {
    lby::LobbyInfo info;
    info.setLabel(c.text.c_str());
    EXPECT_EQ(std::u16string(info.label), c.expected) << c.text.size();
  }
  // Room for two units and the terminator. The size passed to copyText counts char16_t units, not
  // bytes, and includes the terminator.
  char16_t small[3];
  lby::copyText(small, 3, clef.c_str());
  EXPECT_EQ(std::u16string(small), clef);
  // Three units for two places: a plain cut would keep "a" and half the pair, so the pair goes and
  // one place stays unused.
  lby::copyText(small, 3, (u"a" + clef).c_str());
  EXPECT_EQ(std::u16string(small), u"a");
  lby::copyText(small, 3, (u"ab" + clef).c_str());
  EXPECT_EQ(std::u16string(small), u"ab");
  // One place besides the terminator cannot hold a pair, so the result is empty.
  lby::copyText(small, 2, clef.c_str());
  EXPECT_EQ(std::u16string(small), u"");
}

TEST(LobbyInfo, PersistenceAndLocationRules) {
  struct Case {
    uint32_t type;
    uint32_t flags;
    bool persistent;
  };
  // Type 0 counts as persistent; both cloud types do not, and the not-persistent flag overrides a
  // type that otherwise is. Another flag, such as the internet zone, has no influence.
  const Case persistence[] = {
      {lby::LOBBY_TYPE_DEVICES, 0, true},
      {lby::LOBBY_TYPE_MANAGEMENT, 0, true},
      {0, 0, true},
      {lby::LOBBY_TYPE_CLOUD_ACCOUNT, 0, false},
      {lby::LOBBY_TYPE_CLOUD, 0, false},
      {lby::LOBBY_TYPE_DEVICES, lby::LOBBY_FLAG_NOT_PERSISTENT, false},
      {lby::LOBBY_TYPE_DEVICES, lby::LOBBY_FLAG_INTERNET_ZONE, true},
  };
  for (const Case& c : persistence) {
    lby::LobbyInfo info;
    info.type = c.type;
    info.flags = c.flags;
    EXPECT_EQ(info.isPersistent(), c.persistent) << c.type << " " << c.flags;
  }
  struct Place {
    double latitude;
    double longitude;
    bool valid;
  };
  // The limits themselves are valid, as -90 and 180 show. NaN must be refused in either
  // coordinate, which a test written as "outside the range" would miss, since every ordered
  // comparison with NaN is false.
  const Place places[] = {{90.5, 0, false}, {-90, 180, true},      {0, 180.1, false},
                          {DBL_MAX, 0, false}, {NAN, 0, false},    {45, NAN, false}};
  for (const Place& p : places) {
    lby::LobbyInfo info;
    info.latitude = p.latitude;
    info.longitude = p.longitude;
    EXPECT_EQ(info.hasValidLocation(), p.valid) << p.latitude << " " << p.longitude;
  }
}

TEST(LobbyInfo, CopyDuplicatesTheThumbnailBytes) {
  lby::LobbyInfo a = fullRecord();
  lby::LobbyInfo b;
  b = a;
  ASSERT_EQ(b.thumbnailSize(), a.thumbnailSize());
  // Different addresses show that each record has its own buffer; a shared one would be changed or
  // released through the other.
  EXPECT_NE(b.thumbnail(), a.thumbnail());
  EXPECT_EQ(std::memcmp(b.thumbnail(), a.thumbnail(), a.thumbnailSize()), 0);
  lby::LobbyInfo c(a);
  // Clearing the source after the copy must leave the copy's 6 bytes alone.
  a.setThumbnail(nullptr, 0);
  EXPECT_EQ(c.thumbnailSize(), 6u);
}

TEST(LobbyRemoteAccess, UrlsTakeThePortOfTheScheme) {
  lby::LobbyRemoteAccess ra = fullRecord().remoteAccess;
  net::NetAddress address;
  ASSERT_TRUE(ra.getExternalUrl(&address));
  EXPECT_STREQ(address.hostname, "site.example.test");
  // With useHttps at 1 the external port is 8443 and the local one 443; the plain ports 8080 and
  // 80 are ignored until the flag is cleared.
  EXPECT_EQ(address.port, 8443);
  EXPECT_TRUE(address.isSecure());
  ASSERT_TRUE(ra.getLocalUrl(&address));
  EXPECT_STREQ(address.hostname, "192.168.1.20");
  EXPECT_EQ(address.port, 443);
  ra.useHttps = 0;
  ASSERT_TRUE(ra.getLocalUrl(&address));
  EXPECT_EQ(address.port, 80);
  EXPECT_FALSE(address.isSecure());
  // All ones and all zeros both mean that there is no usable IPv4 address, so no local URL is
  // made.
  std::memset(ra.localIpv4, 0xFF, 4);
  EXPECT_FALSE(ra.getLocalUrl(&address));
  std::memset(ra.localIpv4, 0, 4);
  EXPECT_FALSE(ra.getLocalUrl(&address));
  EXPECT_TRUE(ra.hasLocalAddress());  // the IPv6 address remains
}

TEST(DeviceKey, IsMacThenLittleEndianLineThenZeros) {
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(lby::DeviceKey(mac, 2).id.bytes, expected, 16), 0);
  const uint8_t withoutLine[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(lby::DeviceKey(mac).id.bytes, withoutLine, 16), 0);
}

}  // namespace
