/*
 * Builds the file base names of exports and checks that the resulting paths stay within the limit.
 * A name is put together from the sanitised camera name and the formatted times, then cut as a
 * whole, so a long camera name costs the end of the time text. The numbered variant shortens an
 * existing name to make room for its suffix. The cuts go through one helper that counts bytes but
 * keeps UTF-8 characters whole.
 */
#include "video/export/export_base_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/platform/fatal_assert.h"

namespace video {

namespace {

constexpr size_t MAX_BASE_NAME = 128;
constexpr time_t SECONDS_1970_TO_2000 = 946684800;

constexpr size_t TIME_TEXT_CAPACITY = sizeof "YYYY-MM-DDTHH-MM-SS";

// "YYYY-MM-DDTHH-MM-SS" of seconds since 2000-01-01 as UTC calendar fields. The fields of a u32
// of seconds stay within their widths; the bounds tell the compiler so too.
void formatTime(char (&out)[TIME_TEXT_CAPACITY], uint32_t seconds) {
  time_t t = static_cast<time_t>(seconds) + SECONDS_1970_TO_2000;
  std::tm f{};
  gmtime_r(&t, &f);
  auto field = [](int value, unsigned limit) { return static_cast<unsigned>(value) % limit; };
  std::snprintf(out, sizeof out, "%04u-%02u-%02uT%02u-%02u-%02u", field(f.tm_year + 1900, 10000),
                field(f.tm_mon + 1, 100), field(f.tm_mday, 100), field(f.tm_hour, 100), field(f.tm_min, 100),
                field(f.tm_sec, 100));
}

// The length of text's longest prefix of at most limit bytes that splits no UTF-8 sequence.
size_t cutLength(const char* text, size_t limit) {
  const size_t length = std::strlen(text);
  if (length <= limit) return length;
  // text[end] is the first byte dropped; while it is a continuation byte, the cut moves back. With
  // a limit of 128 and a two-byte character at offsets 127 and 128, the result is 127.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

void sanitizeFileName(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|;,", c) != nullptr || (p == text && (c == '.' || c == '#'))) {
      *p = '-';
    }
  }
}

void makeExportBaseName(char* out, size_t capacity, const char* cameraName, uint32_t start, uint32_t end,
                        bool live) {
  FATAL_ASSERT(capacity > MAX_BASE_NAME);
  char camera[MAX_BASE_NAME + 1];
  const size_t cameraLength = cutLength(cameraName, MAX_BASE_NAME);
  std::memcpy(camera, cameraName, cameraLength);
  camera[cameraLength] = '\0';
  sanitizeFileName(camera);

  char a[TIME_TEXT_CAPACITY];
  formatTime(a, start);
  // Two 19-character times, the underscore and the terminator take exactly these 40 bytes.
  char time[2 * TIME_TEXT_CAPACITY];
  if (live) {
    std::snprintf(time, sizeof(time), "live_%s", a);
  } else {
    char b[TIME_TEXT_CAPACITY];
    formatTime(b, end);
    std::snprintf(time, sizeof(time), "%s_%s", a, b);
  }
  char whole[MAX_BASE_NAME + 1 + sizeof(time)];
  std::snprintf(whole, sizeof(whole), "%s_%s", camera, time);
  whole[cutLength(whole, MAX_BASE_NAME)] = '\0';
  std::snprintf(out, capacity, "%s", whole);
}

void makeNumberedBaseName(char* out, size_t capacity, const char* baseName, uint32_t n, size_t maxLength) {
  FATAL_ASSERT(capacity > MAX_BASE_NAME);
  char suffix[16];
  const int suffixLength = std::snprintf(suffix, sizeof(suffix), "-%u", n);
  const size_t limit = std::min(maxLength, MAX_BASE_NAME);
  // With n = 12 and a limit of 128, 125 bytes are left for the name; the comparison keeps the
  // unsigned subtraction from wrapping.
  const size_t room = limit > static_cast<size_t>(suffixLength) ? limit - static_cast<size_t>(suffixLength) : 0;
  const size_t length = cutLength(baseName, room);
  std::snprintf(out, capacity, "%.*s%s", static_cast<int>(length), baseName, suffix);
}

bool exportFilesFit(const char* folder, size_t baseNameLength) {
  // With the shortest base name of 25 bytes the folder may take 214: 214 + 1 + 25 + 15 = 255.
  return std::strlen(folder) + 1 + baseNameLength + MAX_EXPORT_FILE_SUFFIX <= MAX_EXPORT_PATH;
}

}  // namespace video
