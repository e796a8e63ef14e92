// Parses outside text as a program URI, twice with repeats refused. The remembered URI must never
// keep a password: its user information holds no ":".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "video/lobby/launch_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lby::LaunchUriState state(0);
  lby::LaunchRequest request;
  const int first = lby::parseLaunchUri(&state, text.c_str(), &request);
  if (first < lby::LUR_Connect || first > lby::LUR_Invalid) __builtin_trap();
  const std::string remembered = state.lastUri();
  const size_t scheme = remembered.find("://");
  if (scheme != std::string::npos) {
    const std::string rest = remembered.substr(scheme + 3);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) {
      __builtin_trap();
    }
  }
  const int second = lby::parseLaunchUri(&state, text.c_str(), &request);
  if (first != lby::LUR_Invalid && second != lby::LUR_Invalid) __builtin_trap();
  return 0;
}
