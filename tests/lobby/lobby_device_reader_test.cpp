#include "lobby/lobby_device_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/archive_types.h"
#include "lobby/lobby_member_reader.h"
#include "video/lobby/lobby_entries.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putTag(Bytes* out, uint32_t key, uint8_t type, const void* payload, uint32_t length) {
  const auto* kb = reinterpret_cast<const uint8_t*>(&key);
  const auto* lb = reinterpret_cast<const uint8_t*>(&length);
  out->insert(out->end(), kb, kb + 4);
  out->insert(out->end(), lb, lb + 4);
  out->push_back(type);
  const auto* p = static_cast<const uint8_t*>(payload);
  out->insert(out->end(), p, p + length);
}

// The members of one device entry; the writer's form unless a case changes it.
struct Device {
  std::string host = "camera.example.test";
  std::u16string name = u"Entrance";
  uint32_t nameExtraBytes = 0;  // odd trailing bytes after the name's units
  std::string user = "operator";
  std::string password = "secret";
  uint8_t portType = io::ADT_Integer;
  uint32_t lineWidth = 2;
  uint8_t hostType = io::ADT_String;
  bool groupMissing = false;
  bool unknownTagBeforePorts = false;
  bool portsSwapped = false;
  uint32_t repeated = 0;  // the key of a member written twice in a row
  uint32_t seed = 1;
};

Bytes write(const Device& d) {
  Bytes out;
  const auto putTag = [&](Bytes* to, uint32_t key, uint8_t type, const void* payload, uint32_t length) {
    ::putTag(to, key, type, payload, length);
    if (key == d.repeated) ::putTag(to, key, type, payload, length);
  };
  uint8_t ip4[4];
  uint8_t ip6[16];
  uint8_t mac[6];
  for (uint32_t i = 0; i < 16; ++i) ip6[i] = static_cast<uint8_t>(d.seed * 7 + i);
  for (uint32_t i = 0; i < 4; ++i) ip4[i] = static_cast<uint8_t>(d.seed + i);
  for (uint32_t i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(d.seed * 3 + i);
  putTag(&out, io::fourCC("lip4"), io::ADT_Raw, ip4, 4);
  putTag(&out, io::fourCC("lip6"), io::ADT_Raw, ip6, 16);
  putTag(&out, io::fourCC("xurl"), d.hostType, d.host.data(), static_cast<uint32_t>(d.host.size()));
  if (d.unknownTagBeforePorts) putTag(&out, io::fourCC("zzzz"), io::ADT_Raw, "ab", 2);
  const uint16_t ports[6] = {static_cast<uint16_t>(80 + d.seed), 8080, 443, 8443, 2,
                             static_cast<uint16_t>(d.seed)};
  const uint32_t keys[6] = {io::fourCC("lhtp"), io::fourCC("xhtp"), io::fourCC("lhsp"),
                            io::fourCC("xhsp"), io::fourCC("line"), io::fourCC("strm")};
  for (int i = 0; i < 6; ++i) {
    const int at = d.portsSwapped && i < 2 ? 1 - i : i;
    const uint32_t wide = ports[at];
    putTag(&out, keys[at], d.portType, &wide, at == 4 ? d.lineWidth : 2);
  }
  const uint8_t https = static_cast<uint8_t>(d.seed & 1);
  putTag(&out, io::fourCC("shtp"), io::ADT_Byte, &https, 1);
  putTag(&out, io::fourCC("dmac"), io::ADT_Raw, mac, 6);
  Bytes name(d.name.size() * 2 + d.nameExtraBytes, 0x41);
  if (!d.name.empty()) std::memcpy(name.data(), d.name.data(), d.name.size() * 2);
  putTag(&out, io::fourCC("name"), io::ADT_WString, name.data(), static_cast<uint32_t>(name.size()));
  putTag(&out, io::fourCC("dusr"), io::ADT_String, d.user.data(), static_cast<uint32_t>(d.user.size()));
  putTag(&out, io::fourCC("dpwd"), io::ADT_String, d.password.data(), static_cast<uint32_t>(d.password.size()));
  const uint32_t group = 5 + d.seed;
  if (!d.groupMissing) putTag(&out, io::fourCC("dgid"), io::ADT_Integer, &group, 4);
  return out;
}

// How the entry that a read fills starts; storage that holds no entry yet is made with 16-byte
// stores or, where the processor has AVX2, with the 32-byte stores of the loader's AVX2 loop.
enum class Start { Fresh, Kept, Unmade, UnmadeWide };

__attribute__((target("avx2"))) bool readNewDeviceWide(lby::LobbyMemberReader* reader,
                                                       lby::LobbyDeviceEntry* d) {
  return lby::readNewDevice<32>(reader, d);
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

// The ways into storage that holds no entry yet that this processor runs.
std::vector<Start> unmadeStarts() {
  std::vector<Start> starts = {Start::Unmade};
  if (hasAvx2()) starts.push_back(Start::UnmadeWide);
  return starts;
}

bool readNew(Start start, lby::LobbyMemberReader* reader, lby::LobbyDeviceEntry* d) {
  return start == Start::UnmadeWide ? readNewDeviceWide(reader, d) : lby::readNewDevice(reader, d);
}

lby::LobbyDeviceEntry startingEntry(Start start) {
  lby::LobbyDeviceEntry entry;
  entry.init();
  // An entry kept from before the read keeps the fields that are not read; storage that holds no
  // entry yet holds anything.
  if (start != Start::Fresh) std::memset(&entry, start == Start::Kept ? 0xA5 : 0x5A, sizeof(entry));
  return entry;
}

// Reads every entry of the bytes both ways and expects the same outcome, entries and positions:
// readDevice into a fresh or a kept entry, readNewDevice into unmade storage against a fresh entry
// read member by member.
void expectSameAsMemberByMember(const Bytes& bytes, int entries) {
  std::vector<Start> starts = {Start::Fresh, Start::Kept};
  for (const Start start : unmadeStarts()) starts.push_back(start);
  for (const Start start : starts) {
    SCOPED_TRACE(start == Start::Fresh  ? "fresh entry"
                 : start == Start::Kept ? "kept entry"
                 : start == Start::Unmade ? "new entry"
                                          : "new entry, 32-byte stores");
    lby::LobbyMemberReader reference(bytes.data(), bytes.size());
    lby::LobbyMemberReader subject(bytes.data(), bytes.size());
    for (int i = 0; i < entries; ++i) {
      SCOPED_TRACE(i);
      lby::LobbyDeviceEntry expected = startingEntry(start == Start::Kept ? Start::Kept : Start::Fresh);
      lby::LobbyDeviceEntry actual = startingEntry(start);
      const bool expectedRead = lby::readDeviceMembers(&reference, &expected);
      const bool actualRead = start == Start::Fresh || start == Start::Kept
                                  ? lby::readDevice(&subject, &actual)
                                  : readNew(start, &subject, &actual);
      ASSERT_EQ(actualRead, expectedRead);
      EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0);
      uint64_t expectedRest = 0;
      uint64_t actualRest = 0;
      EXPECT_EQ(subject.rest(&actualRest), reference.rest(&expectedRest));
      EXPECT_EQ(actualRest, expectedRest);
      if (!expectedRead) break;
    }
  }
}

TEST(LobbyDeviceReader, EveryFormReadsAsMemberByMember) {
  struct Case {
    const char* name;
    Device device;
    bool read;
  };
  std::vector<Case> cases = {{"as written", {}, true}};
  auto add = [&](const char* name, bool read, auto change) {
    Case c{name, {}, read};
    change(&c.device);
    cases.push_back(c);
  };
  add("empty texts", true, [](Device* d) {
    d->host.clear();
    d->name.clear();
    d->user.clear();
    d->password.clear();
  });
  add("texts that just fit", true, [](Device* d) {
    d->host.assign(127, 'h');
    d->name.assign(64, u'n');
    d->user.assign(63, 'u');
    d->password.assign(43, 'p');
  });
  add("a host one byte too long", true, [](Device* d) { d->host.assign(128, 'h'); });
  add("a host cut inside a character", true, [](Device* d) { d->host = std::string(126, 'h') + "\xC3\xA9\xC3\xA9"; });
  add("a name one unit too long", true, [](Device* d) { d->name.assign(65, u'n'); });
  add("a name cut after a high surrogate", true, [](Device* d) {
    d->name = std::u16string(63, u'n') + u"\U0001F600\U0001F600";
  });
  add("a name with an odd byte", true, [](Device* d) { d->nameExtraBytes = 1; });
  add("a 64-unit name with an odd byte", true, [](Device* d) {
    d->name.assign(64, u'n');
    d->nameExtraBytes = 1;
  });
  add("a 64-unit name with three more bytes", true, [](Device* d) {
    d->name.assign(64, u'n');
    d->nameExtraBytes = 3;
  });
  add("a user one byte too long", true, [](Device* d) { d->user.assign(64, 'u'); });
  add("a password one byte too long", true, [](Device* d) { d->password.assign(44, 'p'); });
  add("ports stored as raw bytes", true, [](Device* d) { d->portType = io::ADT_Raw; });
  add("an unknown tag among the members", true, [](Device* d) { d->unknownTagBeforePorts = true; });
  add("a host of another text type", false, [](Device* d) { d->hostType = io::ADT_String8; });
  add("a line of four bytes", false, [](Device* d) { d->lineWidth = 4; });
  add("compressed ports", false, [](Device* d) { d->portType = io::ADT_Integer | io::ADT_Compressed; });
  add("no group", false, [](Device* d) { d->groupMissing = true; });
  add("two members swapped", false, [](Device* d) { d->portsSwapped = true; });
  // The member reader takes the first of a repeated member and skips the second while it looks
  // for the next member; a repeated last member is skipped by the next entry's first search.
  const struct {
    const char* name;
    uint32_t key;
  } repeats[] = {{"lip4 twice", io::fourCC("lip4")}, {"xurl twice", io::fourCC("xurl")},
                 {"lhtp twice", io::fourCC("lhtp")}, {"dmac twice", io::fourCC("dmac")},
                 {"name twice", io::fourCC("name")}, {"dpwd twice", io::fourCC("dpwd")},
                 {"dgid twice", io::fourCC("dgid")}};
  for (const auto& repeat : repeats) {
    add(repeat.name, true, [key = repeat.key](Device* d) { d->repeated = key; });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = write(c.device);
    lby::LobbyMemberReader reader(bytes.data(), bytes.size());
    lby::LobbyDeviceEntry entry = startingEntry(Start::Fresh);
    EXPECT_EQ(lby::readDeviceMembers(&reader, &entry), c.read);
    expectSameAsMemberByMember(bytes, 1);
    // Followed by another entry, from which a search for a missing member may take it.
    Device second;
    second.seed = 2;
    const Bytes next = write(second);
    bytes.insert(bytes.end(), next.begin(), next.end());
    expectSameAsMemberByMember(bytes, 2);
  }
}

TEST(LobbyDeviceReader, EveryTextLengthReadsAsMemberByMember) {
  // Each text from empty to one past its field, the others as written: the copies change their
  // moves at 4, 8 and 16 bytes and loop past 16.
  for (uint32_t length = 0; length <= 128; ++length) {
    SCOPED_TRACE(length);
    Device device;
    device.host.assign(length, 'h');
    if (length <= 65) device.name.assign(length, u'n');
    if (length <= 64) device.user.assign(length, 'u');
    if (length <= 44) device.password.assign(length, 'p');
    for (size_t i = 0; i < device.host.size(); ++i) device.host[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < device.name.size(); ++i) device.name[i] = static_cast<char16_t>(u'A' + i % 26);
    for (size_t i = 0; i < device.user.size(); ++i) device.user[i] = static_cast<char>('0' + i % 10);
    for (size_t i = 0; i < device.password.size(); ++i) device.password[i] = static_cast<char>('A' + i % 26);
    const Bytes bytes = write(device);
    expectSameAsMemberByMember(bytes, 1);
    // Both ways share the copy; the texts against what was written, cut to their fields.
    for (const Start start : unmadeStarts()) {
      lby::LobbyMemberReader reader(bytes.data(), bytes.size());
      lby::LobbyDeviceEntry entry = startingEntry(start);
      ASSERT_TRUE(readNew(start, &reader, &entry));
      EXPECT_EQ(entry.externalHost, device.host.substr(0, 127));
      EXPECT_EQ(std::u16string(entry.name), device.name.substr(0, 64));
      EXPECT_EQ(entry.user, device.user.substr(0, 63));
      EXPECT_EQ(entry.password, device.password.substr(0, 43));
    }
  }
}

TEST(LobbyDeviceReader, EveryCutAndEveryChangedByteReadsAsMemberByMember) {
  Device first;
  first.host = "h";
  const Bytes one = write(first);
  Device second;
  second.seed = 9;
  Bytes two = one;
  const Bytes next = write(second);
  two.insert(two.end(), next.begin(), next.end());
  for (size_t size = 0; size <= two.size(); ++size) {
    SCOPED_TRACE(size);
    // Over its own copy, so that a read past the cut is caught by the address checks.
    const Bytes cut(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(size));
    expectSameAsMemberByMember(cut, 2);
  }
  // Zero, all ones, the low bit flipped, one more and the high bit flipped, at every byte of the
  // first entry: keys, lengths, types and payloads.
  const auto changes = {+[](uint8_t) { return uint8_t{0}; }, +[](uint8_t) { return uint8_t{0xFF}; },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b + 1); },
                        +[](uint8_t b) { return static_cast<uint8_t>(b ^ 0x80); }};
  for (size_t at = 0; at < one.size(); ++at) {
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
