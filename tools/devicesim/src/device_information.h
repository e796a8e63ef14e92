#pragma once

#include <cstdint>
#include <vector>

namespace xcmplus {
class XcmOutputStream;
}

namespace devicesim {

// Answers of the information requests a client sends after connecting (installation, lens,
// mapping) and the thumbnail read by MAC. False for a command it does not know.
bool answerDeviceInformation(uint32_t command, uint16_t line, bool recorder,
                             xcmplus::XcmOutputStream& out);

// A small grey JPEG picture, made once.
const std::vector<uint8_t>& thumbnailJpeg();

}  // namespace devicesim
