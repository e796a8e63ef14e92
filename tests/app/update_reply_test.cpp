/*
 * Checks how a reply of the update store is turned into an offer: the checksum, the addresses and
 * the JSON around them. Replies are built as text, parsed into nodes and handed to the readers,
 * which must refuse whatever is incomplete or points to another host. An accepted address is
 * reduced to a path below the store's host. Output objects are used again between calls, so that
 * values left from an earlier reply would show.
 */
#include "update/update_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/linear_heap.h"

namespace {

const std::string HOST = "127.0.0.1:8443";
// Byte n comes from digits 2n and 2n + 1. The second half repeats the first in upper case, so byte
// 10 and byte 26 are both 0xaa, written in different cases.
const std::string DIGITS = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// Keeps the text and the heap together with the root, because the parser works on the writable
// buffer and takes its memory from the heap. The closing zero is added for the parser but left out
// of the length.
struct Parsed {
  explicit Parsed(const std::string& json) : text(json.begin(), json.end()), heap(utils::defaultHeap(), 4096, 4096) {
    text.push_back('\0');
    char* position = nullptr;
    const char* message = nullptr;
    int line = 0;
    root = json::parse(text.data(), &position, &message, &line, &heap, text.size() - 1);
  }
  std::vector<char> text;
  utils::LinearHeap heap;
  const json::Node* root = nullptr;
};

// The second entry has only a version, so a reader that went past the first would meet an
// incomplete release. The arguments go in unescaped and must hold no quotes or backslashes.
std::string release(const std::string& url, const std::string& checksum, const std::string& notes) {
  return "{\"versions\": [{\"version\": \"2.3.0.1\", \"releasenote\": \"" + notes + "\", \"url\": \"" + url +
         "\", \"checksum\": \"" + checksum + "\"}, {\"version\": \"9\"}]}";
}

TEST(UpdateReply, ChecksumIsExactlyOneSha256InEitherCase) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {DIGITS, true},
      {DIGITS.substr(0, 63), false},
      {DIGITS + "0", false},
      {DIGITS.substr(0, 40), false},  // a SHA-1
      {DIGITS.substr(0, 62) + "g0", false},
      {DIGITS.substr(0, 62) + " 0", false},
      {"", false},
  };
  // The samples with "g" and with a space are 64 characters long, so it is the character that
  // refuses them and not the length.
  for (const Case& c : cases) {
    uint8_t digest[32] = {};
    EXPECT_EQ(app::parseChecksum(c.text.c_str(), digest), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(digest[0], 0x00);
      EXPECT_EQ(digest[5], 0x55);
      EXPECT_EQ(digest[26], 0xaa);  // upper-case digits read as their lower-case values
      EXPECT_EQ(digest[31], 0xff);
    }
  }
}

TEST(UpdateReply, OnlyAddressesOnTheStoresHostGiveAPath) {
  struct Case {
    const char* url;
    const char* path;  // null: refused
  } cases[] = {
      {"https://127.0.0.1:8443/files/latest.deb", "files/latest.deb"},
      {"https://127.0.0.1:8443/a%2e%2e/b", "a%2e%2e/b"},  // nothing is decoded
      {"http://127.0.0.1:8443/files/latest.deb", nullptr},
      {"https://127.0.0.1:84430/files/latest.deb", nullptr},
      {"https://127.0.0.1:8443.evil.invalid/files", nullptr},
      {"https://evil.invalid/files/latest.deb", nullptr},
      {"https://127.0.0.1:8443/../etc/passwd", nullptr},
      {"https://127.0.0.1:8443/files/..", nullptr},
      {"https://127.0.0.1:8443/", nullptr},
      {"https://127.0.0.1:8443", nullptr},
      {"files/latest.deb", nullptr},
  };
  for (const Case& c : cases) {
    std::string path;
    // Comparing the start of the address is not enough: port 84430 and a host that continues after
    // 8443 both begin like the store's. The host must end at a slash, and a path must follow it.
    const bool accepted = app::storePathOf(c.url, HOST, &path);
    EXPECT_EQ(accepted, c.path != nullptr) << c.url;
    if (c.path) {
      EXPECT_EQ(path, c.path) << c.url;
    }
  }
  EXPECT_EQ(app::storeHostOf("https://127.0.0.1:8443/store/"), HOST);
  EXPECT_EQ(app::storeHostOf("http://127.0.0.1:8443/"), "");
}

TEST(UpdateReply, TheFirstReleaseIsReadWhenWhole) {
  const std::string url = "https://" + HOST + "/files/vireska.deb";
  const std::string notes = "https://" + HOST + "/notes/2.3.0.1.json";
  Parsed good(release(url, DIGITS, notes));
  app::UpdateOffer offer;
  ASSERT_TRUE(app::parseQueryReply(good.root, HOST, &offer));
  EXPECT_EQ(offer.version, u"2.3.0.1");
  EXPECT_EQ(offer.downloadPath, "files/vireska.deb");
  EXPECT_EQ(offer.releaseNotesPath, "notes/2.3.0.1.json");

  // A foreign notes address leaves the release without notes; a foreign package refuses it.
  Parsed foreignNotes(release(url, DIGITS, "https://evil.invalid/notes.json"));
  // The offer still holds the notes path of the good reply, so the empty path below also shows
  // that it was cleared.
  ASSERT_TRUE(app::parseQueryReply(foreignNotes.root, HOST, &offer));
  EXPECT_EQ(offer.releaseNotesPath, "");

  // Notes on a foreign host are tolerated, but a release with no notes field at all is refused, as
  // is a version given as a number.
  const std::string refused[] = {
      "{\"versions\": []}",
      "{\"versions\": {}}",
      "[]",
      "\"text\"",
      release("https://evil.invalid/files/vireska.deb", DIGITS, notes),
      release(url, DIGITS.substr(0, 40), notes),
      "{\"versions\": [{\"version\": \"2\", \"url\": \"" + url + "\", \"checksum\": \"" + DIGITS + "\"}]}",
      "{\"versions\": [{\"version\": 2, \"releasenote\": \"" + notes + "\", \"url\": \"" + url +
          "\", \"checksum\": \"" + DIGITS + "\"}]}",
  };
  for (const std::string& json : refused) {
    Parsed parsed(json);
    EXPECT_FALSE(app::parseQueryReply(parsed.root, HOST, &offer)) << json;
  }
  EXPECT_FALSE(app::parseQueryReply(nullptr, HOST, &offer));
}

TEST(UpdateReply, ReleaseNotesKeepStringHighlightsAndCutTheDescription) {
  Parsed notes("{\"description\": \"Caf\\u00e9\", \"highlights\": [\"One\", 2, \"Three\"]}");
  app::ReleaseNotes read;
  read.highlights = {u"stale"};
  ASSERT_TRUE(app::parseReleaseNotes(notes.root, &read));
  EXPECT_EQ(read.description, u"Caf\u00e9");
  EXPECT_EQ(read.highlights, (std::vector<std::u16string>{u"One", u"Three"}));

  Parsed longText("{\"description\": \"" + std::string(5000, 'a') + "\"}");
  ASSERT_TRUE(app::parseReleaseNotes(longText.root, &read));
  EXPECT_EQ(read.description.size(), app::MAX_RELEASE_DESCRIPTION);
  // This text has no highlights, so the two read before must be gone.
  EXPECT_TRUE(read.highlights.empty());

  Parsed array("[1]");
  EXPECT_FALSE(app::parseReleaseNotes(array.root, &read));
}

}  // namespace
