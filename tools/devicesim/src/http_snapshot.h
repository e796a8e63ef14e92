#pragma once

#include <string>

namespace devicesim {

// The device's web server as far as clients use it: GET of the snapshot path answers a JPEG
// picture, anything else 404. Pure; any thread.
//
// True when the request text (as received so far) holds its whole header block.
bool httpRequestComplete(const std::string& received);
// The response bytes for one request text.
std::string answerHttpRequest(const std::string& request);

}  // namespace devicesim
