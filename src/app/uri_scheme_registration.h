#pragma once

#include <string>
#include <string_view>

// Reading the desktop's handler of the program's URI scheme: the entry that mimeapps.list names
// for "x-scheme-handler/tavikvireska" and its Exec line. Read only; nothing is started.
namespace urischeme {

// Files larger than this are not read.
constexpr size_t MAX_FILE_SIZE = 64 * 1024;

// The path this program was started from, also once the file there has been replaced (an update
// or a new build while it runs); false when the system does not tell.
bool programPath(std::string* path);
// The desktop entry names that the [Default Applications] group of a mimeapps.list gives the
// scheme, in their order (separated by ';'); false when the group has no such key.
bool parseMimeAppsHandlers(std::string_view content, std::string* handlers);
// The value of the first Exec key of the [Desktop Entry] group; false when there is none.
bool parseDesktopExec(std::string_view content, std::string* exec);
// The command starts exePath: from its second character on it is exePath, a quote, a blank and
// "%u", exactly (the first character, the opening quote, is not compared).
bool commandMatches(std::string_view exec, std::string_view exePath);
// The path of the installed desktop entry that the first mimeapps.list naming mimeType gives as
// its default, searched in the XDG order of the environment; false when there is none.
bool findHandlerEntry(std::string_view mimeType, std::string* entryPath);
// The Exec line of the scheme's handler, searched in the XDG order of the environment; false
// when any step finds nothing or cannot read.
bool readRegisteredCommand(std::string* exec);

}  // namespace urischeme
