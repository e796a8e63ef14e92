#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// The device's web server as far as clients use it: GET of the snapshot path
// ("/snap.jpg?JpegCam=N") answers the current frame of the test pattern's live loop as a JPEG,
// only to a Digest answer of one of the device's accounts (401 with the challenge otherwise);
// anything else 404. Pure but for the clock; any thread.
//
// True when the request text (as received so far) holds its whole header block.
bool httpRequestComplete(const std::string& received);
// True for a request text that asks for the snapshot path.
bool isSnapshotRequest(const std::string& request);
// The response bytes for one request text; loopFrames is the live loop's length.
std::string answerHttpRequest(const std::string& request, const std::vector<UserAccount>& users,
                              uint32_t loopFrames);

}  // namespace devicesim
