/*
 * Stores, reads back and removes secrets through sys::Keychain in a fresh temporary folder, and
 * checks both the answers and the bytes of the file behind them. The fixture opens user.keychain
 * in a chosen folder, tracks what is open and destroys it before the folder goes. Tests that
 * tamper with stored data follow one path: store, change the file or its companion
 * user.keychain.key, open a new keychain on the result and look up. The raw helpers take a file
 * apart and rebuild it with entries in an order or form the keychain did not write.
 */
#include "foundation/platform/keychain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/platform/data_protection.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/spooky_hash.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation leaves no tail of a longer earlier file, and the stream is closed on return, so a
// keychain opened next sees all the bytes.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads little-endian, one byte at a time, so the offset needs no alignment: 01 02 00 00 gives
// 513. The top byte is made unsigned before the shift, because 0x80 or more shifted by 24 would
// reach the sign bit of an int. There is no bounds check; at + 3 must lie inside the vector.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void putU32(std::vector<uint8_t>& b, uint32_t value) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The entries of a keychain file as stored, to rearrange them.
struct RawEntry {
  uint32_t hash;
  std::string key;
  std::vector<uint8_t> value;
};

// Walks the entries after the 16-byte header, as many as the count at offset 8 says. With a first
// key of ab, the hash is at 16, the key length at 20, the key at 24, the value length at 26 and
// the value at 30. Lengths are taken as they stand, so the file must be whole, not a damaged one.
std::vector<RawEntry> rawEntries(const std::vector<uint8_t>& file) {
  std::vector<RawEntry> entries;
  size_t at = 16;
  for (uint32_t i = 0; i < u32At(file, 8); ++i) {
    RawEntry entry;
    entry.hash = u32At(file, at);
    const uint32_t keyLength = u32At(file, at + 4);
    entry.key.assign(file.begin() + at + 8, file.begin() + at + 8 + keyLength);
    at += 8 + keyLength;
    const uint32_t valueLength = u32At(file, at);
    entry.value.assign(file.begin() + at + 4, file.begin() + at + 4 + valueLength);
    at += 4 + valueLength;
    entries.push_back(entry);
  }
  return entries;
}

// The reverse of rawEntries. Hashes go out as given and sizes are not limited, which lets a test
// store a wrong hash or an oversize entry.
std::vector<uint8_t> keychainFile(const std::vector<RawEntry>& entries) {
  std::vector<uint8_t> file = {'v', 'r', 'k', 'c'};
  putU32(file, 1);
  putU32(file, static_cast<uint32_t>(entries.size()));
  putU32(file, 16);
  for (const RawEntry& entry : entries) {
    putU32(file, entry.hash);
    putU32(file, static_cast<uint32_t>(entry.key.size()));
    file.insert(file.end(), entry.key.begin(), entry.key.end());
    putU32(file, static_cast<uint32_t>(entry.value.size()));
    file.insert(file.end(), entry.value.begin(), entry.value.end());
  }
  return file;
}

// open_ holds the keychains still to be destroyed: openAt enters them and close takes them out, so
// TearDown destroys the remaining ones once, also after an assertion has ended a test early.
class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/keychain_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (sys::Keychain* k : open_) sys::destroyKeychain(k);
    fs::remove_all(dir_);
  }

  // A named subfolder is created on demand, and one that exists is simply returned, so tests can
  // use the call directly inside a path.
  fs::path dir(const char* sub = nullptr) {
    if (!sub) return dir_;
    fs::create_directories(dir_ / sub);
    return dir_ / sub;
  }
  sys::Keychain* openAt(const fs::path& folder) {
    sys::Keychain* k = sys::createKeychain(utils::defaultHeap(), (folder / "user.keychain").c_str());
    open_.push_back(k);
    return k;
  }
  void close(sys::Keychain* k) {
    sys::destroyKeychain(k);
    std::erase(open_, k);
  }
  // The description buffer starts with a text of its own, so a caller can tell an entry without a
  // description, which comes back empty, from a buffer nobody wrote to. A missing entry is
  // reported as a text that no test stores.
  static std::string value(sys::Keychain* k, const std::string& key, std::u16string* description = nullptr) {
    char out[256];
    char16_t text[128] = u"untouched";
    const sys::KeychainResult r = k->get(key.data(), static_cast<uint32_t>(key.size()), out, sizeof(out), text, 128);
    if (description) *description = text;
    return r.found ? std::string(out, r.valueSize) : "(not found)";
  }
  static bool put(sys::Keychain* k, const std::string& key, const std::string& v, const char16_t* d = nullptr) {
    return k->set(key.data(), static_cast<uint32_t>(key.size()), v.data(), static_cast<uint32_t>(v.size()), d);
  }

  fs::path dir_;
  std::vector<sys::Keychain*> open_;
};

TEST_F(KeychainTest, StoreFindRemoveSurviveReopening) {
  sys::Keychain* k = openAt(dir());
  EXPECT_EQ(value(k, "site-a"), "(not found)");
  ASSERT_TRUE(put(k, "site-a", "first", u"alice"));
  ASSERT_TRUE(put(k, "site-b", "second"));
  ASSERT_TRUE(put(k, "site-a", "replaced", u"bob"));
  close(k);

  // The new keychain must get these answers from the file, not from what the first one held in
  // memory.
  k = openAt(dir());
  std::u16string description;
  EXPECT_EQ(value(k, "site-a", &description), "replaced");
  EXPECT_EQ(description, u"bob");
  EXPECT_EQ(value(k, "site-b", &description), "second");
  EXPECT_EQ(description, u"");
  EXPECT_TRUE(k->remove("site-b", 6));
  EXPECT_FALSE(k->remove("site-b", 6));
  close(k);

  // The same path in UTF-16 has to lead to the same file. The key file beside it must give access
  // to its owner alone.
  const std::u16string widePath = (dir() / "user.keychain").u16string();
  k = sys::createKeychain(utils::defaultHeap(), widePath.c_str());
  open_.push_back(k);
  EXPECT_EQ(value(k, "site-a"), "replaced");
  EXPECT_EQ(value(k, "site-b"), "(not found)");
  EXPECT_EQ(fs::status(dir() / "user.keychain.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(KeychainTest, FileLayoutIsByteExact) {
  sys::Keychain* k = openAt(dir());
  // A 15-byte key shows that nothing is padded: the key takes bytes 24 to 38 and the value length
  // follows at 39.
  const std::string key = "account-0123456";
  ASSERT_TRUE(put(k, key, "one", u"x"));
  ASSERT_TRUE(put(k, key, "two!", u"yz"));  // same key: still one entry
  ASSERT_TRUE(put(k, "k2", ""));
  const std::vector<uint8_t> file = readBytes(dir() / "user.keychain");
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(std::memcmp(file.data(), "vrkc", 4), 0);
  EXPECT_EQ(u32At(file, 4), 1u);
  EXPECT_EQ(u32At(file, 8), 2u);
  EXPECT_EQ(u32At(file, 12), 16u);
  size_t at = 16;
  // These are the sizes of the final values: two! is 4 bytes with a description of 2 units, k2 has
  // neither. The replaced entry keeps its place ahead of k2.
  for (const auto& [entryKey, valueSize, units] :
       {std::tuple<std::string, size_t, size_t>{key, 4, 2}, {"k2", 0, 0}}) {
    EXPECT_EQ(u32At(file, at), utils::spookyHash32(entryKey.data(), entryKey.size(), 0));
    EXPECT_EQ(u32At(file, at + 4), entryKey.size());
    EXPECT_EQ(std::string(file.begin() + at + 8, file.begin() + at + 8 + entryKey.size()), entryKey);
    at += 8 + entryKey.size();
    const uint32_t blob = u32At(file, at);
    EXPECT_EQ(blob, sys::DataProtection::sealedSize(valueSize, units));
    at += 4 + blob;
  }
  EXPECT_EQ(at, file.size());
  // Nothing of the value or the description is readable in the file.
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text.find("two!"), std::string::npos);
}

TEST_F(KeychainTest, LimitsReadBackWholeAndOversizeIsRefused) {
  sys::Keychain* k = openAt(dir());
  const std::string longestKey(sys::MAX_KEY_LENGTH, 'k');
  std::string longestValue(sys::MAX_VALUE_LENGTH, '\0');
  // Puts each byte value in once, zero included, so only the reported size can say where the value
  // ends.
  for (size_t i = 0; i < longestValue.size(); ++i) longestValue[i] = static_cast<char>(i);
  // The longest description that still seals into 512 bytes with the longest value.
  const size_t units = (sys::MAX_ENCRYTPED_DATA_SIZE - sys::DataProtection::OVERHEAD - sys::MAX_VALUE_LENGTH) / 2;
  // A UTF-16 unit takes two bytes of the sealed data, so one more goes from 512 to 514. units is
  // at most (512 - 256) / 2 = 128, which leaves room for the terminator in the 200 units below.
  const std::u16string longestDescription(units, u'ß');
  ASSERT_TRUE(put(k, longestKey, longestValue, longestDescription.c_str()));
  close(k);
  k = openAt(dir());
  char out[256];
  char16_t description[200];
  const sys::KeychainResult r = k->get(longestKey.data(), 64, out, sizeof(out), description, 200);
  EXPECT_EQ(r.found, 1u);
  ASSERT_EQ(r.valueSize, 256u);
  EXPECT_EQ(std::string(out, 256), longestValue);
  EXPECT_EQ(std::u16string(description), longestDescription);

  // The refused stores must not change one byte. The key of 65 characters extends the stored one
  // of 64, so cutting it to the limit would replace that entry here, and find it in the last
  // check.
  const std::vector<uint8_t> before = readBytes(dir() / "user.keychain");
  const std::u16string tooLong(units + 1, u'x');
  EXPECT_FALSE(put(k, "other", longestValue, tooLong.c_str()));     // seals into 514 bytes
  EXPECT_FALSE(put(k, std::string(65, 'k'), "v"));                    // key over 64 bytes
  EXPECT_FALSE(put(k, "other", std::string(257, 'v')));               // value over 256 bytes
  EXPECT_EQ(readBytes(dir() / "user.keychain"), before);
  EXPECT_EQ(value(k, "other"), "(not found)");
  EXPECT_EQ(k->get(std::string(65, 'k').data(), 65, out, sizeof(out), nullptr, 0).found, 0u);
}

// Found with a size of 0 tells the caller that the entry exists but its 12 bytes did not fit in 8.
// The description would fit here, yet it is withheld along with the value.
TEST_F(KeychainTest, SmallDestinationsCopyNothing) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "key", "twelve bytes", u"user"));
  char out[8];
  std::memset(out, 'z', sizeof(out));
  char16_t description[8] = u"keep";
  sys::KeychainResult r = k->get("key", 3, out, sizeof(out), description, 8);
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.valueSize, 0u);
  EXPECT_EQ(std::string(out, 8), "zzzzzzzz");
  EXPECT_EQ(std::u16string(description), u"keep");
  // The value fits but the description does not: only the value is copied.
  char big[16];
  // The description user needs four units and a terminator, one more than this holds.
  char16_t tiny[4] = u"abc";
  r = k->get("key", 3, big, sizeof(big), tiny, 4);
  EXPECT_EQ(r.valueSize, 12u);
  EXPECT_EQ(std::u16string(tiny), u"abc");
}

TEST_F(KeychainTest, CopiedToAnotherUserOrMovedToAnotherKeyDoesNotOpen) {
  sys::Keychain* mine = openAt(dir("mine"));
  ASSERT_TRUE(put(mine, "alpha", "secret-a"));
  ASSERT_TRUE(put(mine, "bravo", "secret-b"));
  sys::Keychain* theirs = openAt(dir("theirs"));
  ASSERT_TRUE(put(theirs, "own", "x"));  // makes the other user's key
  close(theirs);
  fs::copy_file(dir("mine") / "user.keychain", dir("theirs") / "user.keychain",
                fs::copy_options::overwrite_existing);
  theirs = openAt(dir("theirs"));
  EXPECT_EQ(value(theirs, "alpha"), "(not found)");
  EXPECT_EQ(value(theirs, "bravo"), "(not found)");

  // Swapping the two blobs between the entries: neither opens under the other key.
  std::vector<uint8_t> file = readBytes(dir("mine") / "user.keychain");
  // Each entry here has 4 bytes of hash, 4 of key length and a 5-byte key, so the value length is
  // 13 bytes in and the blob 17: the first blob starts at 33. Equal blob lengths, checked below,
  // let the swap leave the length fields valid.
  const size_t first = 16, blobLength = u32At(file, first + 13);
  const size_t firstBlob = first + 17, secondBlob = firstBlob + blobLength + 17;
  ASSERT_EQ(u32At(file, secondBlob - 4), blobLength);
  std::swap_ranges(file.begin() + firstBlob, file.begin() + firstBlob + blobLength, file.begin() + secondBlob);
  writeBytes(dir("moved") / "user.keychain", file);
  // With the matching key file alongside, the only thing wrong is which entry holds which blob.
  fs::copy_file(dir("mine") / "user.keychain.key", dir("moved") / "user.keychain.key");
  sys::Keychain* moved = openAt(dir("moved"));
  EXPECT_EQ(value(moved, "alpha"), "(not found)");
  EXPECT_EQ(value(moved, "bravo"), "(not found)");
  EXPECT_EQ(value(mine, "alpha"), "secret-a");
}

TEST_F(KeychainTest, DamagedFilesAreRefusedWithoutACrash) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "one", "1"));
  ASSERT_TRUE(put(k, "two", "22"));
  ASSERT_TRUE(put(k, "three", "333"));
  close(k);
  const std::vector<uint8_t> good = readBytes(dir() / "user.keychain");
  const fs::path file = dir() / "user.keychain";

  // Cut in the middle of the third entry: the first two stay.
  const size_t third = good.size() - (4 + 4 + 5 + 4 + sys::DataProtection::sealedSize(3, 0));
  // Ten bytes cover the hash, the key length and two of the five characters of the key.
  writeBytes(file, std::vector<uint8_t>(good.begin(), good.begin() + third + 10));
  k = openAt(dir());
  EXPECT_EQ(value(k, "two"), "22");
  EXPECT_EQ(value(k, "three"), "(not found)");
  close(k);

  // A flipped byte in a sealed value: that entry does not open, the others do.
  std::vector<uint8_t> flipped = good;
  // The blob of the first entry starts at 16 + 4 + 4 + 3 + 4 = 31, so this flips a bit at file
  // offset 51.
  flipped[16 + 4 + 4 + 3 + 4 + 20] ^= 0x01;
  writeBytes(file, flipped);
  k = openAt(dir());
  EXPECT_EQ(value(k, "one"), "(not found)");
  EXPECT_EQ(value(k, "two"), "22");
  close(k);

  // Lengths over the limits end the loading; a count larger than the file is harmless.
  std::vector<uint8_t> huge = good;
  huge[16 + 4] = 65;
  writeBytes(file, huge);
  k = openAt(dir());
  EXPECT_EQ(value(k, "one"), "(not found)");
  close(k);
  std::vector<uint8_t> counted = good;
  // Makes the count 65535 for three entries, so loading has to stop at the end of the file and not
  // at the count.
  counted[8] = 0xff;
  counted[9] = 0xff;
  writeBytes(file, counted);
  k = openAt(dir());
  EXPECT_EQ(value(k, "three"), "333");
  close(k);

  // Version 2 loads as empty and the next store rewrites the file as version 1 with one entry.
  std::vector<uint8_t> version2 = good;
  version2[4] = 2;
  writeBytes(file, version2);
  k = openAt(dir());
  EXPECT_EQ(value(k, "one"), "(not found)");
  ASSERT_TRUE(put(k, "new", "v"));
  // Read while the keychain is still open: a successful store has already written the file.
  const std::vector<uint8_t> rewritten = readBytes(file);
  EXPECT_EQ(u32At(rewritten, 4), 1u);
  EXPECT_EQ(u32At(rewritten, 8), 1u);
}

TEST_F(KeychainTest, KeysWithTheSameHashStayApart) {
  // Find two 8-byte keys whose 32-bit hashes collide.
  std::unordered_map<uint32_t, uint64_t> seen;
  uint64_t a = 0, b = 0;
  // Keys are the raw bytes of a counter, hashed with seed 0 as the stored hashes are. Among 32-bit
  // hashes a repeat is to be expected after roughly 80,000 keys; emplace leaves the earlier key in
  // the map, to be paired with the new one.
  for (uint64_t i = 0;; ++i) {
    const uint32_t h = utils::spookyHash32(&i, sizeof(i), 0);
    auto [it, inserted] = seen.emplace(h, i);
    if (!inserted) {
      a = it->second;
      b = i;
      break;
    }
  }
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(k->set(&a, 8, "first", 5, nullptr));
  ASSERT_TRUE(k->set(&b, 8, "second", 6, nullptr));
  char out[16];
  sys::KeychainResult r = k->get(&a, 8, out, sizeof(out), nullptr, 0);
  EXPECT_EQ(std::string(out, r.valueSize), "first");
  r = k->get(&b, 8, out, sizeof(out), nullptr, 0);
  EXPECT_EQ(std::string(out, r.valueSize), "second");
  // Removal must compare the key too; by hash alone it could take out the other entry.
  EXPECT_TRUE(k->remove(&a, 8));
  r = k->get(&b, 8, out, sizeof(out), nullptr, 0);
  EXPECT_EQ(std::string(out, r.valueSize), "second");
}

TEST_F(KeychainTest, AKeyFileOthersCanReadIsRefused) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "key", "value"));
  close(k);
  // One extra permission bit on the key file is enough: the lookup finds nothing and the store
  // fails. With the bit gone and the keychain reopened the first value is back, so the refused
  // store left no trace.
  fs::permissions(dir() / "user.keychain.key", fs::perms::group_read, fs::perm_options::add);
  k = openAt(dir());
  EXPECT_EQ(value(k, "key"), "(not found)");
  EXPECT_FALSE(put(k, "key", "other"));
  fs::permissions(dir() / "user.keychain.key", fs::perms::group_read, fs::perm_options::remove);
  close(k);
  k = openAt(dir());
  EXPECT_EQ(value(k, "key"), "value");
}

TEST_F(KeychainTest, AFailedSaveReportsFailureAndKeepsTheOldState) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "kept", "old"));
  // A folder in the file's place: the new file cannot be renamed over it.
  fs::remove(dir() / "user.keychain");
  fs::create_directory(dir() / "user.keychain");
  // The file is gone, so the lookups below can only be answered from memory. A store or removal
  // whose save fails therefore must not leave its change there.
  EXPECT_FALSE(put(k, "kept", "new"));
  EXPECT_FALSE(put(k, "added", "value"));
  EXPECT_FALSE(k->remove("kept", 4));
  EXPECT_EQ(value(k, "kept"), "old");
  EXPECT_EQ(value(k, "added"), "(not found)");
}

}  // namespace

namespace {

TEST_F(KeychainTest, StoredHashesAndKeysMustBothMatch) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "ab", "short"));
  ASSERT_TRUE(put(k, "abc", "long"));
  ASSERT_TRUE(put(k, "one", "1"));
  close(k);
  const fs::path file = dir() / "user.keychain";
  std::vector<RawEntry> entries = rawEntries(readBytes(file));
  ASSERT_EQ(entries.size(), 3u);
  // "abc" first and under the hash of "ab"; "one" under a hash that is not its own.
  const uint32_t hashAb = utils::spookyHash32("ab", 2, 0);
  ASSERT_EQ(entries[0].hash, hashAb);
  entries[1].hash = hashAb;
  std::swap(entries[0], entries[1]);
  entries[2].hash ^= 1;
  writeBytes(file, keychainFile(entries));
  k = openAt(dir());
  // The lookup for ab meets abc first under the same hash. Comparing just the two bytes asked for
  // would match it, so the lengths must agree as well. abc and one sit under hashes that are not
  // theirs, so their own lookups miss them.
  EXPECT_EQ(value(k, "ab"), "short");
  EXPECT_EQ(value(k, "abc"), "(not found)");
  EXPECT_EQ(value(k, "one"), "(not found)");
  EXPECT_EQ(value(k, "a"), "(not found)");

  std::vector<std::string> keys;
  // The callback is a plain function pointer, so the vector travels through the context. Keys come
  // in file order, including those that lookups cannot reach.
  k->visitKeys(
      [](void* context, const void* key, uint32_t length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(
            static_cast<const char*>(key), length);
      },
      &keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"abc", "ab", "one"}));
}

TEST_F(KeychainTest, EntryLimitsInTheFile) {
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "first", "1"));
  ASSERT_TRUE(put(k, "second", "2"));
  ASSERT_TRUE(put(k, "third", "3"));
  close(k);
  const fs::path file = dir() / "user.keychain";
  const std::vector<RawEntry> good = rawEntries(readBytes(file));
  ASSERT_EQ(good.size(), 3u);
  // The second entry stretched to each limit and one past it: at the limit loading goes on to the
  // third entry, past it loading stops there.
  struct {
    // A length of 0 leaves that part of the second entry unchanged, so each row tries a single
    // limit.
    const char* label;
    size_t keyLength;
    size_t valueLength;
    bool thirdFound;
  } cases[] = {
      {"key at the limit", sys::MAX_KEY_LENGTH, 0, true},
      {"key one past", sys::MAX_KEY_LENGTH + 1, 0, false},
      {"value at the limit", 0, sys::MAX_ENCRYTPED_DATA_SIZE, true},
      {"value one past", 0, sys::MAX_ENCRYTPED_DATA_SIZE + 1, false},
  };
  for (const auto& c : cases) {
    std::vector<RawEntry> entries = good;
    if (c.keyLength) entries[1].key.assign(c.keyLength, 'k');
    if (c.valueLength) entries[1].value.resize(c.valueLength, 0);
    entries[1].hash = utils::spookyHash32(entries[1].key.data(), entries[1].key.size(), 0);
    writeBytes(file, keychainFile(entries));
    k = openAt(dir());
    EXPECT_EQ(value(k, "first"), "1") << c.label;
    EXPECT_EQ(value(k, "third"), c.thirdFound ? "3" : "(not found)") << c.label;
    close(k);
  }
  // Every cut of the file keeps the entries before the cut and reads nothing past it.
  const std::vector<uint8_t> bytes = keychainFile(good);
  // Adds up the header, the hash and key length, the five characters of the key, the blob length
  // and the blob. The cut stays below the full size, so the third entry always lacks at least its
  // last byte.
  const size_t firstEnd = 16 + 8 + 5 + 4 + good[0].value.size();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    writeBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    k = openAt(dir());
    EXPECT_EQ(value(k, "first"), cut >= firstEnd ? "1" : "(not found)") << cut;
    EXPECT_EQ(value(k, "third"), "(not found)") << cut;
    close(k);
  }
}

// A child saves without pause and is killed at a different moment each round; the file then
// holds a whole earlier or later state, and no temporary of the killed save is left once the
// keychain has been opened again.
TEST_F(KeychainTest, AKillWhileSavingLeavesOldOrNewContentAndNoTemporary) {
  const fs::path path = dir() / "user.keychain";
  sys::Keychain* k = openAt(dir());
  ASSERT_TRUE(put(k, "stable", "kept"));
  close(k);
  for (int round = 0; round < 24; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves the loop below and ends by the signal alone, so it runs no fixture
      // cleanup on the folder it shares with the parent.
      sys::Keychain* writer = sys::createKeychain(utils::defaultHeap(), path.c_str());
      for (uint32_t i = 0;; ++i) {
        const std::string v = "value-" + std::to_string(i);
        writer->set("counter", 7, v.data(), static_cast<uint32_t>(v.size()), nullptr);
        // Removing on every third step makes a missing counter as valid a state as a stored value.
        if (i % 3 == 0) writer->remove("counter", 7);
      }
    }
    ::usleep(static_cast<useconds_t>(2000 + 700 * round));
    ::kill(child, SIGKILL);
    // The delays grow from 2.0 to 18.1 milliseconds over the 24 rounds. Waiting for the child to
    // end ensures that it no longer writes when the folder is opened again.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    k = openAt(dir());
    EXPECT_EQ(value(k, "stable"), "kept") << round;
    const std::string counter = value(k, "counter");
    EXPECT_TRUE(counter == "(not found)" || counter.rfind("value-", 0) == 0) << counter;
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort before comparing.
    for (const auto& entry : fs::directory_iterator(dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"user.keychain", "user.keychain.key"})) << round;
    close(k);
  }
}

}  // namespace
