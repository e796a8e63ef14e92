/*
 * Appends lines stamped in UTC to a log file, once both a directory and a filter are set. One
 * mutex covers the settings and the whole write, so lines from several threads do not mix.
 */
#include "logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace xcmplus {

namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
std::string logPath;        // guarded by logMutex()
int logLimit = -1;          // guarded by logMutex(); -1 writes nothing

}  // namespace

void setLogDirectory(const char* path) {
  std::lock_guard lock(logMutex());
  logPath = path && *path ? std::string(path) + "/xcmplus.log" : std::string();
}

void setLogFilter(const char* filter) {
  static const char* const names[] = {"error", "warning", "info", "debug"};
  std::lock_guard lock(logMutex());
  // A null or unknown filter leaves -1 and so turns logging off; "info" gives 2, which lets levels
  // 0 to 2 pass.
  logLimit = -1;
  for (int i = 0; i < 4 && filter; ++i) {
    if (std::strcmp(filter, names[i]) == 0) {
      logLimit = i;
    }
  }
}

void logLine(LogLevel level, const char* format, ...) {
  std::lock_guard lock(logMutex());
  if (static_cast<int>(level) > logLimit || logPath.empty()) {
    return;
  }
  // Opened anew for each line, so a changed path takes effect at once; if this fails, the line is
  // dropped.
  FILE* f = std::fopen(logPath.c_str(), "a");
  if (!f) {
    return;
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(f, "%s ", stamp);
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

}  // namespace xcmplus
