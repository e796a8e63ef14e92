/*
 * Checks that the one-call group readers give the same results as reading an entry member by
 * member. Entries are built as tagged byte strings, then run through two readers over the same
 * bytes, one acting as the reference for the other. After each entry the return value, the raw
 * bytes of the result and the count of bytes left must agree, on failed reads too. One test varies
 * the form of the members, the other truncates or alters the stored bytes.
 */
#include "lobby/lobby_group_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/archive_types.h"
#include "lobby/lobby_member_reader.h"
#include "video/lobby/lobby_entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends a 9-byte header (key, length, type) in host byte order, then the payload. A 4-byte id
// therefore takes 13 bytes.
void putTag(Bytes* out, uint32_t key, uint8_t type, const void* payload, uint32_t length) {
  const auto* kb = reinterpret_cast<const uint8_t*>(&key);
  const auto* lb = reinterpret_cast<const uint8_t*>(&length);
  out->insert(out->end(), kb, kb + 4);
  out->insert(out->end(), lb, lb + 4);
  out->push_back(type);
  const auto* p = static_cast<const uint8_t*>(payload);
  // An empty vector's data() may be null, so a zero length skips the pointer arithmetic.
  if (length) out->insert(out->end(), p, p + length);
}

// The members of one group entry; the writer's form unless a case changes it.
struct Group {
  std::u16string name = u"Building";
  uint32_t nameExtraBytes = 0;
  uint32_t id = 3;
  uint32_t parent = 1;
  uint32_t state = 7;
  uint8_t idType = io::ADT_Integer;
  uint32_t parentWidth = 4;
  bool parentMissing = false;
  bool stateMissing = false;
};

// Writes name, id, parent and state in that order. The default group takes 25 + 13 + 13 + 13 = 64
// bytes.
Bytes write(const Group& g) {
  Bytes out;
  // Bytes beyond the copied name keep the 0x41 fill, so nameExtraBytes = 1 turns the 16 bytes of
  // "Building" into 17.
  Bytes name(g.name.size() * 2 + g.nameExtraBytes, 0x41);
  if (!g.name.empty()) std::memcpy(name.data(), g.name.data(), g.name.size() * 2);
  putTag(&out, lby::grouptag::NAME, io::ADT_WString, name.data(), static_cast<uint32_t>(name.size()));
  putTag(&out, lby::grouptag::LGID, g.idType, &g.id, 4);
  // Widened so that a parentWidth of 8 still reads inside this variable.
  const uint64_t parent = g.parent;
  if (!g.parentMissing) putTag(&out, lby::grouptag::LPID, io::ADT_Integer, &parent, g.parentWidth);
  if (!g.stateMissing) putTag(&out, lby::grouptag::LGST, io::ADT_Integer, &g.state, 4);
  return out;
}

// Reads every entry of the bytes both ways and expects the same outcome, entries and positions:
// readGroup into a kept entry, readNewGroup into storage that holds no entry yet against a fresh
// entry (zero, no state) read member by member.
void expectSameAsMemberByMember(const Bytes& bytes, int entries) {
  for (const bool unmade : {false, true}) {
    SCOPED_TRACE(unmade ? "new entry" : "kept entry");
    lby::LobbyMemberReader reference(bytes.data(), bytes.size());
    lby::LobbyMemberReader subject(bytes.data(), bytes.size());
    for (int i = 0; i < entries; ++i) {
      SCOPED_TRACE(i);
      lby::LobbyGroupEntry expected;
      lby::LobbyGroupEntry actual;
      // Equal fills make a kept entry's unwritten bytes compare equal, while a byte that only one
      // reader writes shows up.
      std::memset(&expected, 0xA5, sizeof(expected));
      // The new entry starts from a different pattern than its reference, so any byte readNewGroup
      // leaves unset, padding included, fails the comparison.
      std::memset(&actual, unmade ? 0x5A : 0xA5, sizeof(actual));
      if (unmade) {
        std::memset(&expected, 0, sizeof(expected));
        expected.state = lby::LOBBY_GROUP_NO_STATE;
      }
      const bool expectedRead = lby::readGroupMembers(&reference, &expected);
      const bool actualRead =
          unmade ? lby::readNewGroup(&subject, &actual) : lby::readGroup(&subject, &actual);
      ASSERT_EQ(actualRead, expectedRead);
      EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0);
      uint64_t expectedRest = 0;
      uint64_t actualRest = 0;
      // Equal remainders mean both readers would start the following entry at the same place.
      EXPECT_EQ(subject.rest(&actualRest), reference.rest(&expectedRest));
      EXPECT_EQ(actualRest, expectedRest);
      // A failed read ends the sequence, but only after its partial result and position were
      // compared.
      if (!expectedRead) break;
    }
  }
}

TEST(LobbyGroupReader, EveryFormReadsAsMemberByMember) {
  struct Case {
    const char* name;
    Group group;
    // The result expected from readGroupMembers for this entry alone.
    bool read;
  };
  std::vector<Case> cases = {{"as written", {}, true}};
  auto add = [&](const char* name, bool read, auto change) {
    Case c{name, {}, read};
    change(&c.group);
    cases.push_back(c);
  };
  add("an empty name", true, [](Group* g) { g->name.clear(); });
  add("a stored state of 0", true, [](Group* g) { g->state = 0; });
  add("a name that just fits", true, [](Group* g) { g->name.assign(64, u'n'); });
  // 65 units are 130 bytes; the read is still expected to succeed, as it is for the 131-byte name
  // below.
  add("a name one unit too long", true, [](Group* g) { g->name.assign(65, u'n'); });
  add("a name with an odd byte", true, [](Group* g) { g->nameExtraBytes = 1; });
  add("a 64-unit name with three more bytes", true, [](Group* g) {
    g->name.assign(64, u'n');
    g->nameExtraBytes = 3;
  });
  add("an id stored as raw bytes", true, [](Group* g) { g->idType = io::ADT_Raw; });
  add("no parent", true, [](Group* g) { g->parentMissing = true; });
  add("no state", true, [](Group* g) { g->stateMissing = true; });
  add("a parent of eight bytes", true, [](Group* g) { g->parentWidth = 8; });
  add("a compressed id", false, [](Group* g) { g->idType = io::ADT_Integer | io::ADT_Compressed; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = write(c.group);
    lby::LobbyMemberReader reader(bytes.data(), bytes.size());
    lby::LobbyGroupEntry entry{};
    EXPECT_EQ(lby::readGroupMembers(&reader, &entry), c.read);
    expectSameAsMemberByMember(bytes, 1);
    // A plain entry behind the varied one shows whether that form leaves both readers at the same
    // position.
    Group second;
    second.id = 4;
    second.state = 9;
    const Bytes next = write(second);
    bytes.insert(bytes.end(), next.begin(), next.end());
    expectSameAsMemberByMember(bytes, 2);
  }
}

TEST(LobbyGroupReader, EveryCutAndEveryChangedByteReadsAsMemberByMember) {
  Bytes two = write({});
  Group second;
  second.name = u"Hall";
  second.id = 4;
  const Bytes next = write(second);
  const size_t first = two.size();
  two.insert(two.end(), next.begin(), next.end());
  for (size_t size = 0; size <= two.size(); ++size) {
    SCOPED_TRACE(size);
    // Size 0 gives an empty input and the last size the whole 120 bytes, so cuts fall inside
    // headers, inside payloads and between members.
    const Bytes cut(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(size));
    expectSameAsMemberByMember(cut, 2);
  }
  // The unary plus turns each lambda into a function pointer, giving the list a single element
  // type. A byte of 0x03 becomes 0x00, 0xFF, 0x02, 0x04 and 0x83 in turn.
  const auto changes = {+[](uint8_t) { return uint8_t{0}; }, +[](uint8_t) { return uint8_t{0xFF}; },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b + 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 0x80); }};
  // Only the first entry's bytes change; the second stays intact, so a damaged length or key also
  // tests where the next read begins.
  for (size_t at = 0; at < first; ++at) {
    int n = 0;
    for (auto change : changes) {
      Bytes changed = two;
      changed[at] = change(changed[at]);
      SCOPED_TRACE(testing::Message() << "byte " << at << ", change " << n++);
      expectSameAsMemberByMember(changed, 2);
    }
  }
}

}  // namespace
