/*
 * Finds the command that the desktop would run for the URI scheme by reading key files, and
 * compares it with the path of the running program. The lookup goes from the mimeapps.list files
 * to a desktop entry name, from there to the first applications folder that holds it, and at last
 * to its Exec line. One small parser, findValue, serves both kinds of file. Each step reports
 * failure as false, which ends the chain in readRegisteredCommand.
 */
#include "app/uri_scheme_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace urischeme {

namespace {

constexpr std::string_view SCHEME_KEY = "x-scheme-handler/tavikvireska";

// Dropping the carriage return lets files with CRLF line ends parse like others.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value of key in group of a key file; false when the group has no such key.
bool findValue(std::string_view content, std::string_view group, std::string_view key, std::string* value) {
  bool inGroup = false;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    const std::string_view line = trim(content.substr(0, end));
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // The header must match in full: \"[Desktop Entry]\" has the 13 characters of the name plus
      // 2 brackets. Any other header, such as that of a desktop action, ends the group.
      inGroup = line.size() == group.size() + 2 && line.back() == ']' && line.substr(1, group.size()) == group;
      continue;
    }
    const size_t equals = line.find('=');
    // A localized key such as Exec[de] differs from Exec and is passed over. Only the first equals
    // sign splits the line, so the value may contain more of them.
    if (!inGroup || equals == std::string_view::npos || trim(line.substr(0, equals)) != key) continue;
    *value = std::string(trim(line.substr(equals + 1)));
    return true;
  }
  return false;
}

bool readSmallFile(const std::string& path, std::string* content) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // The extra byte tells a file of exactly the limit from a larger one: reading 65537 bytes means
  // the file is too big.
  content->assign(MAX_FILE_SIZE + 1, '\0');
  const size_t n = std::fread(content->data(), 1, content->size(), file);
  const bool ok = !std::ferror(file) && n <= MAX_FILE_SIZE;
  std::fclose(file);
  content->resize(n);
  return ok;
}

// An XDG variable's folders, or the fallback when it is unset or empty; relative entries are
// ignored as the XDG rules say.
std::vector<std::string> folders(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  const std::string list = value && *value ? value : fallback;
  std::vector<std::string> result;
  size_t start = 0;
  // The comparison includes the end, so a trailing colon yields one last empty entry, which is
  // dropped like the relative ones: \"/a::b:/c\" gives /a and /c.
  while (start <= list.size()) {
    const size_t colon = list.find(':', start);
    const std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!entry.empty() && entry.front() == '/') result.push_back(entry);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return result;
}

std::string home() {
  const char* value = std::getenv("HOME");
  return value ? value : "";
}

// A desktop entry name from a file: a plain file name, never a path.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

bool programPath(std::string* path) {
  char link[4096];
  const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
  // readlink neither terminates the text nor reports truncation, so a completely filled buffer
  // counts as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof link) return false;
  std::string text(link, static_cast<size_t>(length));
  // The kernel marks a file removed or replaced since the start; the path stays the program's.
  constexpr std::string_view DELETED = " (deleted)";
  struct stat info;
  // The suffix is cut only when no file of that full name exists, so a program whose real name
  // ends in \" (deleted)\" keeps it.
  if (text.size() > DELETED.size() && std::string_view(text).substr(text.size() - DELETED.size()) == DELETED &&
      ::stat(text.c_str(), &info) != 0) {
    text.resize(text.size() - DELETED.size());
  }
  *path = std::move(text);
  return true;
}

bool parseMimeAppsHandlers(std::string_view content, std::string* handlers) {
  return findValue(content, "Default Applications", SCHEME_KEY, handlers);
}

bool parseDesktopExec(std::string_view content, std::string* exec) {
  return findValue(content, "Desktop Entry", "Exec", exec);
}

bool commandMatches(std::string_view exec, std::string_view exePath) {
  constexpr std::string_view SUFFIX = "\" %u";
  // The length test comes first and keeps both substr offsets in range. For /opt/v the command
  // \"/opt/v\" %u has 1 + 6 + 4 = 11 characters; further arguments or missing quotes change the
  // length and fail.
  return !exec.empty() && exec.size() == 1 + exePath.size() + SUFFIX.size() &&
         exec.substr(1, exePath.size()) == exePath && exec.substr(1 + exePath.size()) == SUFFIX;
}

bool findHandlerEntry(std::string_view mimeType, std::string* entryPath) {
  const std::vector<std::string> configHome = folders("XDG_CONFIG_HOME", home() + "/.config");
  const std::vector<std::string> configDirs = folders("XDG_CONFIG_DIRS", "/etc/xdg");
  std::vector<std::string> applications;
  for (const std::string& folder : folders("XDG_DATA_HOME", home() + "/.local/share")) {
    applications.push_back(folder + "/applications");
  }
  for (const std::string& folder : folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
    applications.push_back(folder + "/applications");
  }
  // The order is the precedence: the user's configuration, the system's configuration, then the
  // applications folders, again with the user's first.
  std::vector<std::string> lists;
  for (const std::string& folder : configHome) lists.push_back(folder);
  for (const std::string& folder : configDirs) lists.push_back(folder);
  for (const std::string& folder : applications) lists.push_back(folder);

  // The first list that names the type decides.
  std::string handlers;
  bool named = false;
  std::string content;
  for (const std::string& folder : lists) {
    if (readSmallFile(folder + "/mimeapps.list", &content) &&
        findValue(content, "Default Applications", mimeType, &handlers)) {
      named = true;
      break;
    }
  }
  // Later lists are not consulted once one has named the type, even if none of its entries turns
  // out to be installed.
  if (!named) return false;
  // The first named entry that is installed is the handler.
  size_t start = 0;
  while (start < handlers.size()) {
    const size_t semicolon = handlers.find(';', start);
    const std::string name = std::string(
        trim(std::string_view(handlers).substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start)));
    start = semicolon == std::string::npos ? handlers.size() : semicolon + 1;
    // A name with a slash could lead out of the applications folders, so it is skipped and the
    // next one is tried.
    if (!isPlainName(name)) continue;
    for (const std::string& folder : applications) {
      const std::string path = folder + "/" + name;
      // Installed means readable and within the size limit. The user's folder is tried first, so
      // an entry there hides a system one of the same name.
      if (readSmallFile(path, &content)) {
        *entryPath = path;
        return true;
      }
    }
  }
  return false;
}

bool readRegisteredCommand(std::string* exec) {
  std::string entry;
  std::string content;
  // exec is written only when all three steps succeed.
  return findHandlerEntry(SCHEME_KEY, &entry) && readSmallFile(entry, &content) && parseDesktopExec(content, exec);
}

}  // namespace urischeme
