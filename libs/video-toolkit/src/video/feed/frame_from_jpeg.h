#pragma once

#include <cstdint>

namespace gfx {
struct DecodedImageYUV;
}

namespace video {

class DecoderFrameTransfer;

// Hands a decoded 4:2:0 JPEG picture to the frame transfer as a frame shown at once: its pixel
// aspect from the JFIF densities (standard sizes override a density of 1), its time from the
// picture's metadata when it carries one, else the server time. False for a picture of another
// format.
bool frameFromJpeg(const gfx::DecodedImageYUV& image, uint64_t serverTime90k, DecoderFrameTransfer* transfer);

}  // namespace video
