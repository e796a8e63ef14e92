/*
 * Checks the text rules for export file names: which characters are replaced, how the camera and
 * the UTC times are joined, and where a name that is too long is cut. A camera name runs through
 * baseName(), which calls the code with a buffer of the capacity used for a job, while the
 * sanitising and numbering tests call their functions directly. Lengths are counted in bytes, so
 * the long cases place multi-byte UTF-8 characters right at the limit.
 */
#include "video/export/export_base_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "video/export/export_job_info.h"

namespace {

// Times count seconds from 2000-01-01 UTC: 8830 days * 86400 + 37230 s (10:20:30) = 762949230.
constexpr uint32_t START = 762949230;  // 2024-03-05 10:20:30

std::string baseName(const std::string& camera, uint32_t start, uint32_t end, bool live) {
  char out[video::ExportJobInfo::BASE_NAME_CAPACITY];
  video::makeExportBaseName(out, sizeof(out), camera.c_str(), start, end, live);
  return out;
}

TEST(ExportBaseNameTest, SanitisesCharactersThatFileNamesCannotHold) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each replaced byte becomes one '-', so the length stays the same. A dot or '#' is replaced
  // only as the first character: ".." gives "-." and "in.side-ok#1" stays. Bytes of UTF-8
  // characters are kept. The literal is split after \x7f because the 'd' and 'e' of "del" would
  // otherwise be read as further hex digits.
  const Case cases[] = {
      {"a\\b/c:d*e?f\"g<h>i|j;k,l", "a-b-c-d-e-f-g-h-i-j-k-l"},
      {"tab\there\nnew\x7f" "del\x01", "tab-here-new-del-"},
      {".hidden", "-hidden"},
      {"..", "-."},
      // A playlist line that begins with '#' is a comment: the file would not be listed.
      {"#2 Gate", "-2 Gate"},
      {"in.side-ok#1", "in.side-ok#1"},
      {"Kamera \xc3\xa9t\xc3\xa9", "Kamera \xc3\xa9t\xc3\xa9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, so the literal is copied to a writable buffer
    // first.
    char text[64];
    std::snprintf(text, sizeof(text), "%s", c.in);
    video::sanitizeFileName(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

TEST(ExportBaseNameTest, RecordedAndLiveNamesCarryTheirUtcCalendarFields) {
  EXPECT_EQ(baseName("Cam:1/Entrance\n", START, START + 10, false),
            "Cam-1-Entrance-_2024-03-05T10-20-30_2024-03-05T10-20-40");
  EXPECT_EQ(baseName("Door", START, START + 86400 + 3600, false), "Door_2024-03-05T10-20-30_2024-03-06T11-20-30");
  // A live export has no known end, so its name shows "live" and the start; the end passed here
  // leaves no trace.
  EXPECT_EQ(baseName("Door", START, 0xFFFFFFFF, true), "Door_live_2024-03-05T10-20-30");
  EXPECT_EQ(baseName("Door", 0, 0, false), "Door_2000-01-01T00-00-00_2000-01-01T00-00-00");
}

TEST(ExportBaseNameTest, LongNamesAreCutAt128BytesOnACharacterBoundary) {
  const std::string plain(200, 'a');
  EXPECT_EQ(baseName(plain, START, START + 10, false), std::string(128, 'a'));

  // 127 bytes and a two-byte character: the camera part loses the character, the time text is cut.
  const std::string accented = std::string(127, 'a') + "\xc3\xa9";
  // The name has 129 bytes, and a cut at 128 would split the last character. It is dropped whole,
  // which leaves 127 bytes and room for just the '_'.
  EXPECT_EQ(baseName(accented, START, START + 10, false), std::string(127, 'a') + "_");

  const std::string nearlyFull = std::string(100, 'b') + "\xe2\x82\xac";  // 103 bytes
  const std::string name = baseName(nearlyFull, START, START + 10, false);
  // 103 bytes and '_' make 104, so 24 bytes of the time text still fit.
  EXPECT_EQ(name.size(), 128u);
  EXPECT_EQ(name.substr(0, 104), nearlyFull + "_");
}

}  // namespace

namespace {

TEST(ExportBaseNameTest, NumberedNamesStayWithinTheirLengthOnACharacterBoundary) {
  struct Case {
    std::string base;
    uint32_t n;
    size_t maxLength;
    std::string out;
  };
  const std::string e = "\xc3\xa9";  // two bytes
  // The number must survive, so the base gives way. The 128-byte limit holds even when maxLength
  // is 200: "-12" takes 3 bytes and leaves 125 for the base. With 125 letters and a two-byte
  // character before "-2", 126 bytes are free, the character would be split, and the result has
  // only 127 bytes. A smaller maxLength wins: 6 - 2 leaves "Door".
  const Case cases[] = {
      {"Door_2024", 2, 200, "Door_2024-2"},
      {std::string(126, 'a') + "bc", 2, 200, std::string(126, 'a') + "-2"},
      {std::string(125, 'a') + e + "b", 12, 200, std::string(125, 'a') + "-12"},
      {std::string(124, 'a') + e + "bc", 2, 200, std::string(124, 'a') + e + "-2"},
      {std::string(125, 'a') + e + "bc", 2, 200, std::string(125, 'a') + "-2"},
      {"Door_2024", 3, 6, "Door-3"},
  };
  for (const Case& c : cases) {
    char out[video::ExportJobInfo::BASE_NAME_CAPACITY];
    video::makeNumberedBaseName(out, sizeof out, c.base.c_str(), c.n, c.maxLength);
    EXPECT_EQ(out, c.out) << c.base;
  }
}

}  // namespace
