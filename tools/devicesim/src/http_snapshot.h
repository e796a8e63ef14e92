#pragma once

#include <cstdint>
#include <string>

namespace devicesim {

// The device's web server as far as clients use it: GET of the snapshot path answers the live
// picture as a colour JPEG, anything else 404. Pure; any thread.
//
// True when the request text (as received so far) holds its whole header block.
bool httpRequestComplete(const std::string& received);
// The response bytes for one request text at that moment (milliseconds of the wall clock): the
// test pattern of the moment at the height the query's "JpegSize" asks for ("x" and a height, or
// "S", "M", "L"; 180 without one), at most maxHeight.
std::string answerHttpRequest(const std::string& request, uint64_t nowMs, uint32_t maxHeight);

}  // namespace devicesim
