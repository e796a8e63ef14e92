#include "video/export/export_base_name.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/platform/fatal_assert.h"

namespace video {

namespace {

constexpr size_t MAX_BASE_NAME = 128;
constexpr time_t SECONDS_1970_TO_2000 = 946684800;

std::tm calendar(uint32_t seconds) {
  time_t t = static_cast<time_t>(seconds) + SECONDS_1970_TO_2000;
  std::tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

// The length of text's longest prefix of at most limit bytes that splits no UTF-8 sequence.
size_t cutLength(const char* text, size_t limit) {
  const size_t length = std::strlen(text);
  if (length <= limit) return length;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

void sanitizeFileName(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|;,", c) != nullptr || (p == text && c == '.')) {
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

  const std::tm a = calendar(start);
  char time[64];
  if (live) {
    std::snprintf(time, sizeof(time), "live_%04d-%02d-%02dT%02d-%02d-%02d", a.tm_year + 1900, a.tm_mon + 1,
                  a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec);
  } else {
    const std::tm b = calendar(end);
    std::snprintf(time, sizeof(time), "%04d-%02d-%02dT%02d-%02d-%02d_%04d-%02d-%02dT%02d-%02d-%02d",
                  a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec, b.tm_year + 1900,
                  b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec);
  }
  char whole[MAX_BASE_NAME + 1 + 1 + sizeof(time)];
  std::snprintf(whole, sizeof(whole), "%s_%s", camera, time);
  whole[cutLength(whole, MAX_BASE_NAME)] = '\0';
  std::snprintf(out, capacity, "%s", whole);
}

bool exportFilesFit(const char* folder, size_t baseNameLength) {
  return std::strlen(folder) + 1 + baseNameLength + MAX_EXPORT_FILE_SUFFIX <= MAX_EXPORT_PATH;
}

}  // namespace video
