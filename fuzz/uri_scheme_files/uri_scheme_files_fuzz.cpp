// Reads arbitrary bytes as a mimeapps.list and as a desktop entry: nothing may end the process,
// and a value found is a part of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/uri_scheme_registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::string value;
  if (urischeme::parseMimeAppsHandlers(content, &value) && content.find(value) == std::string_view::npos) std::abort();
  if (urischeme::parseDesktopExec(content, &value)) {
    if (content.find(value) == std::string_view::npos) std::abort();
    urischeme::commandMatches(value, "/usr/bin/vireska");
  }
  return 0;
}
