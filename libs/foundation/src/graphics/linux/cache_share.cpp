/*
 * Walks processor 0's cache directories in sysfs, divides the deepest usable cache's size by the
 * number of processors sharing it, and keeps the result for the life of the process.
 */
#include "graphics/linux/cache_share.h"

#include <cstdio>
#include <cstdlib>

namespace rhi::kernels {

namespace {

// The first line of a sysfs file; false when it cannot be read.
bool readLine(const char* path, char* line, int size) {
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  const bool read = std::fgets(line, size, file) != nullptr;
  std::fclose(file);
  return read;
}

// Processors in a list such as "0-7,16-23".
uint32_t countProcessors(const char* list) {
  uint32_t count = 0;
  // Stops at the first non-digit, such as the newline that fgets keeps; "0-7,16-23" gives 8 + 8 =
  // 16.
  for (const char* p = list; *p >= '0' && *p <= '9';) {
    char* end;
    const long first = std::strtol(p, &end, 10);
    long last = first;
    if (*end == '-') last = std::strtol(end + 1, &end, 10);
    if (last >= first) count += uint32_t(last - first + 1);
    p = *end == ',' ? end + 1 : end;
  }
  return count;
}

uint64_t readShare() {
  uint64_t share = 0;
  uint32_t deepest = 0;
  for (int index = 0; index < 16; ++index) {
    char path[96], line[256];
    // Each call overwrites line, so a field must be parsed before the next is read.
    const auto field = [&](const char* name) {
      std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/%s", index, name);
      return readLine(path, line, sizeof line);
    };
    if (!field("level")) break;
    const uint32_t level = uint32_t(std::strtoul(line, nullptr, 10));
    if (level <= deepest || !field("type") || line[0] == 'I') continue;  // instruction caches aside
    if (!field("size")) continue;
    char* unit;
    uint64_t bytes = std::strtoull(line, &unit, 10);
    // "32768K" becomes 32768 << 10 = 33554432 bytes; shared by 16, that gives 2097152.
    bytes <<= *unit == 'K' ? 10 : *unit == 'M' ? 20 : *unit == 'G' ? 30 : 0;
    if (!field("shared_cpu_list")) continue;
    const uint32_t sharing = countProcessors(line);
    if (bytes == 0 || sharing == 0) continue;
    // Set only once every field has proved usable, so a deeper level that fails leaves the
    // previous share standing.
    deepest = level;
    share = bytes / sharing;
  }
  return share;
}

}  // namespace

uint64_t lastLevelCacheShare() {
  static const uint64_t share = readShare();
  return share;
}

}  // namespace rhi::kernels
