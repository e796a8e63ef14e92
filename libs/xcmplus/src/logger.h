#pragma once

namespace xcmplus {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

// Appends one line to the library's log when the level passes the filter. Any thread. Callers
// never pass credentials: URLs are logged in their safe form.
void logLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setLogDirectory(const char* path);
void setLogFilter(const char* filter);

}  // namespace xcmplus
