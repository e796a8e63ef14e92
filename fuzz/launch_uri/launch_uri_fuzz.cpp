// Parses outside text as a program URI, twice with repeats refused; the remembered URI must never
// hold the request's password.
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
  if ((first == lby::LUR_Connect || first == lby::LUR_NoConnect) && request.address.password[0] &&
      std::strstr(state.lastUri(), (std::string(":") + request.address.password + "@").c_str())) {
    __builtin_trap();
  }
  const int second = lby::parseLaunchUri(&state, text.c_str(), &request);
  if (first != lby::LUR_Invalid && second != lby::LUR_Invalid) __builtin_trap();
  return 0;
}
