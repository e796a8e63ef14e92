/*
 * Checks that readWrittenLobbyContent, which takes a record in one step, agrees with
 * unarchiveLobbyContent, which reads it tag by tag. Records come from archiving a LobbyInfo; some
 * are then split into tags, altered and joined again, or cut and changed at byte level. Both
 * readers start from identical records full of marker values, and the results are compared as
 * field bytes. When the one step declines, its target must still be untouched before the tag
 * reader is run on it, because that is the path a caller falls back to.
 */
#include "lobby/lobby_record_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/lobby/lobby_content_archive.h"
#include "video/lobby/lobby_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The copy ends at the stream's write position, so spare room in its buffer does not become part
// of the record.
Bytes recordOf(const lby::LobbyInfo& info) {
  io::DynamicBufferRWStream out(nullptr, 0, 256);
  io::TaggedArchiver ar(&out);
  EXPECT_TRUE(lby::archiveLobbyContent(info, &ar));
  return Bytes(out.data(), out.data() + out.tell());
}

// A record with every field away from its default, so that a field left alone shows.
lby::LobbyInfo startingRecord() {
  lby::LobbyInfo info;
  info.revision = 77;
  info.type = 0x64636261;
  info.flags = 5;
  info.colorIndex = 3;
  info.status = 4;
  info.setLabel(u"old");
  const uint8_t picture[3] = {1, 2, 3};
  info.setThumbnail(picture, 3);
  info.thumbnailFormat = 8;
  info.latitude = 1;
  info.longitude = 2;
  info.hasRemoteAccess = 1;
  lby::copyText(info.remoteAccess.externalHost, sizeof(info.remoteAccess.externalHost), "kept");
  info.deviceCount = 9;
  return info;
}

// Joins the raw bytes of the fields, so two records match as strings when those bytes match,
// including whatever follows the terminator in the label and the remote access texts. Going field
// by field keeps padding out of the comparison, and the thumbnail enters by content instead of by
// address.
std::string describe(const lby::LobbyInfo& info) {
  std::string out;
  auto add = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  add(&info.revision, 4);
  add(info.siteId.bytes, 16);
  add(info.accountId.bytes, 16);
  add(&info.type, 4);
  add(&info.flags, 4);
  add(&info.colorIndex, 4);
  add(&info.status, 4);
  add(info.label, sizeof(info.label));
  add(&info.thumbnailFormat, 4);
  add(&info.longitude, 8);
  add(&info.latitude, 8);
  add(&info.remoteAccess, sizeof(info.remoteAccess));
  add(&info.hasPassword, 1);
  add(&info.hasRemoteAccess, 1);
  add(&info.deviceCount, 4);
  // The size is written as text between bars, so the starting record's picture adds "|3|" and then
  // its three bytes. An empty picture adds "|0|" and no bytes.
  out += "|" + std::to_string(info.thumbnailSize()) + "|";
  if (info.thumbnailSize()) add(info.thumbnail(), info.thumbnailSize());
  return out;
}

// The record read member by member, and read as the site file reads it: in one step when it
// has the written form, else member by member. Both must agree on the outcome and every field.
// Returns whether the one step took it.
bool expectSameAsMemberByMember(const Bytes& bytes) {
  lby::LobbyInfo expected = startingRecord();
  io::BufferRWStream in(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver un(&in);
  // A false result is a valid outcome here. The fields set before the failure stay in expected and
  // are compared as well.
  const bool expectedRead = lby::unarchiveLobbyContent(&expected, &un);

  // Built the same way as expected, so a difference after the reads can come from the readers
  // alone.
  lby::LobbyInfo actual = startingRecord();
  const bool written = lby::readWrittenLobbyContent(bytes.data(), bytes.size(), &actual);
  bool actualRead = written;
  if (!written) {
    // The fallback reads into this same object, so a one step that declined after storing some
    // members would leave them behind wherever the content has no tag to overwrite them.
    EXPECT_EQ(describe(actual), describe(startingRecord()));
    // The fallback needs a stream of its own, starting at the first byte.
    io::BufferRWStream again(static_cast<const void*>(bytes.data()), bytes.size());
    io::TaggedUnarchiver fallback(&again);
    actualRead = lby::unarchiveLobbyContent(&actual, &fallback);
  }
  EXPECT_EQ(actualRead, expectedRead);
  EXPECT_EQ(describe(actual), describe(expected));
  return written;
}

TEST(LobbyRecordReader, WrittenRecordsReadInOneStepAsMemberByMember) {
  // oneStep states whether the record must be taken in one step; change edits a default LobbyInfo
  // before it is archived.
  struct Case {
    const char* name;
    bool oneStep;
    void (*change)(lby::LobbyInfo*);
  };
  const Case cases[] = {
      {"a new record", true, [](lby::LobbyInfo*) {}},
      {"every field set", true,
       [](lby::LobbyInfo* info) {
         for (int i = 0; i < 16; ++i) info->siteId.bytes[i] = static_cast<uint8_t>(i + 1);
         info->type = lby::LOBBY_TYPE_RECORDER;
         // The character outside the 16-bit range takes two UTF-16 units, so this label carries a
         // surrogate pair through the one step.
         info->setLabel(u"Warehouse \U0001F600 north");
         const uint8_t picture[5] = {9, 8, 7, 6, 5};
         info->setThumbnail(picture, 5);
         info->thumbnailFormat = 2;
         info->revision = 12;
         info->deviceCount = 40;
         info->latitude = -33.5;
         info->longitude = 151.25;
         info->flags = 2;
         info->colorIndex = 6;
       }},
      {"a label of 64 characters", true, [](lby::LobbyInfo* info) {
         // 64 units must still be taken in one step; the next test goes on to 65.
         info->setLabel(u"0123456789012345678901234567890123456789012345678901234567890123");
       }},
      {"remote access", false, [](lby::LobbyInfo* info) {
         // The archiver can write this record, yet the one step is expected to decline it, which
         // sends it through the fallback.
         info->hasRemoteAccess = 1;
         lby::copyText(info->remoteAccess.externalHost, sizeof(info->remoteAccess.externalHost),
                       "site.example.test");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::LobbyInfo info;
    c.change(&info);
    EXPECT_EQ(expectSameAsMemberByMember(recordOf(info)), c.oneStep);
  }
}

// One entry of the tagged format. In the bytes it is a 4-byte key, a 4-byte payload length, a type
// byte and then the payload.
struct Tag {
  std::string key;
  uint8_t type;
  Bytes payload;
};

// Walks from header to header: the length is at offset 4, the type at 8 and the payload at 9. A
// tag with a 4-byte payload takes 13 bytes, so the next one starts 13 further on. It expects an
// intact record as recordOf makes it, because the length is used as it stands.
std::vector<Tag> tagsOf(const Bytes& bytes) {
  std::vector<Tag> tags;
  for (size_t at = 0; at + 9 <= bytes.size();) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    const auto* payload = bytes.data() + at + 9;
    tags.push_back({std::string(reinterpret_cast<const char*>(bytes.data() + at), 4), bytes[at + 8],
                    Bytes(payload, payload + length)});
    at += 9 + length;
  }
  return tags;
}

// The inverse of tagsOf. The length is taken from the payload's present size, so a case that grows
// or shrinks a payload still gets a matching header and tests the member itself, not broken
// framing.
Bytes bytesOf(const std::vector<Tag>& tags) {
  Bytes out;
  for (const Tag& t : tags) {
    const auto length = static_cast<uint32_t>(t.payload.size());
    out.insert(out.end(), t.key.begin(), t.key.end());
    const auto* l = reinterpret_cast<const uint8_t*>(&length);
    out.insert(out.end(), l, l + 4);
    out.push_back(t.type);
    out.insert(out.end(), t.payload.begin(), t.payload.end());
  }
  return out;
}

// Gives the first tag with this key. A missing key is reported as a failure and the first tag
// stands in, since a reference must be returned; the list must therefore not be empty.
Tag& tagNamed(std::vector<Tag>& tags, const char* key) {
  for (Tag& t : tags) {
    if (t.key == key) return t;
  }
  ADD_FAILURE() << key;
  return tags[0];
}

TEST(LobbyRecordReader, OtherFormsReadMemberByMember) {
  // There is no oneStep here: the cases ask that both ways agree, whichever way the record is
  // read.
  struct Case {
    const char* name;
    void (*change)(std::vector<Tag>*);
  };
  const Case cases[] = {
      {"a label with an odd byte", [](std::vector<Tag>* t) { tagNamed(*t, "labl").payload.push_back(0x41); }},
      {"a label of 64 units and an odd byte", [](std::vector<Tag>* t) {
         // 129 bytes are 64 two-byte units and half of another.
         tagNamed(*t, "labl").payload.assign(129, 0x41);
       }},
      {"a label ending in a high surrogate and an odd byte", [](std::vector<Tag>* t) {
         Bytes& label = tagNamed(*t, "labl").payload;
         // 3D D8 is the unit 0xD83D in little-endian order, a high surrogate, and 41 is half a
         // unit where the low surrogate would be.
         for (uint8_t b : {0x3D, 0xD8, 0x41}) label.push_back(b);
       }},
      {"64 units ending in a high surrogate and an odd byte", [](std::vector<Tag>* t) {
         Bytes& label = tagNamed(*t, "labl").payload;
         // 126 bytes are 63 units, so the surrogate appended next is the 64th.
         label.assign(126, 0x41);
         for (uint8_t b : {0x3D, 0xD8, 0x41}) label.push_back(b);
       }},
      {"a label of 65 units", [](std::vector<Tag>* t) { tagNamed(*t, "labl").payload.assign(130, 0x41); }},
      {"a label cut after a high surrogate", [](std::vector<Tag>* t) {
         Bytes& label = tagNamed(*t, "labl").payload;
         // After 63 units comes the pair D83D DE00: its high half is unit 64 and its low half unit
         // 65, so a limit of 64 units falls inside the pair.
         label.assign(126, 0x41);
         for (uint8_t b : {0x3D, 0xD8, 0x00, 0xDE}) label.push_back(b);
       }},
      {"a label of another type", [](std::vector<Tag>* t) { tagNamed(*t, "labl").type = io::ADT_String; }},
      {"a thumbnail whose count disagrees", [](std::vector<Tag>* t) { tagNamed(*t, "thmb").payload[0] = 1; }},
      {"a thumbnail without a count", [](std::vector<Tag>* t) {
         Tag& thumbnail = tagNamed(*t, "thmb");
         thumbnail.type = io::ADT_Raw;
         // Drops the four count bytes at the front, leaving the bare picture bytes under a raw
         // type.
         thumbnail.payload.erase(thumbnail.payload.begin(), thumbnail.payload.begin() + 4);
       }},
      {"an id of 15 bytes", [](std::vector<Tag>* t) { tagNamed(*t, "uuid").payload.pop_back(); }},
      {"a revision stored raw", [](std::vector<Tag>* t) { tagNamed(*t, "rev_").type = io::ADT_Raw; }},
      {"no device count", [](std::vector<Tag>* t) { t->erase(t->begin() + 6); }},
      {"an unknown tag at the end", [](std::vector<Tag>* t) { t->push_back({"zzzz", io::ADT_Raw, {1}}); }},
      {"a second flags tag", [](std::vector<Tag>* t) {
         t->push_back({"flag", io::ADT_Integer, {9, 0, 0, 0}});
       }},
      {"members in another order", [](std::vector<Tag>* t) { std::swap((*t)[5], (*t)[6]); }},
  };
  lby::LobbyInfo info;
  info.setLabel(u"Site");
  const uint8_t picture[2] = {4, 5};
  info.setThumbnail(picture, 2);
  const Bytes bytes = recordOf(info);
  // Some cases address tags by index, erasing number 6 or swapping 5 and 6, so the layout is
  // pinned down before they run.
  ASSERT_EQ(tagsOf(bytes).size(), 11u);
  ASSERT_EQ(tagsOf(bytes)[6].key, "devc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tag> tags = tagsOf(bytes);
    c.change(&tags);
    expectSameAsMemberByMember(bytesOf(tags));
  }
}

TEST(LobbyRecordReader, EveryCutAndEveryChangedByteReadsAsMemberByMember) {
  lby::LobbyInfo info;
  info.setLabel(u"Site");
  const uint8_t picture[2] = {4, 5};
  info.setThumbnail(picture, 2);
  const Bytes bytes = recordOf(info);
  // Runs from the empty record up to and including the whole one.
  for (size_t size = 0; size <= bytes.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    expectSameAsMemberByMember(cut);
  }
  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type. A byte 0x05 becomes 0x00, 0xFF, 0x04, 0x06 and 0x85 in turn; adding 1 to 0xFF
  // wraps to 0.
  const auto changes = {+[](uint8_t) { return uint8_t{0}; }, +[](uint8_t) { return uint8_t{0xFF}; },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b + 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 0x80); }};
  for (size_t at = 0; at < bytes.size(); ++at) {
    int n = 0;
    for (auto change : changes) {
      // Starts from the intact record each time, so one byte differs at most.
      Bytes changed = bytes;
      changed[at] = change(changed[at]);
      SCOPED_TRACE(testing::Message() << "byte " << at << ", change " << n++);
      expectSameAsMemberByMember(changed);
    }
  }
}

}  // namespace
