#pragma once

#include <cstdint>
#include <vector>

namespace jpegtest {

struct JpegParams {
  uint32_t width = 16;
  uint32_t height = 16;
  bool gray = false;
  int hSampling = 2;  // of the luma component
  int vSampling = 2;
  int quality = 95;
  bool jfif = true;
  uint16_t densityX = 1;
  uint16_t densityY = 1;
  std::vector<uint8_t> app2;  // written as one APP2 segment when not empty
};

// The colour of the test pattern at (x, y): smooth, so that a decode stays close.
inline void patternRGB(uint32_t x, uint32_t y, uint8_t rgb[3]) {
  rgb[0] = static_cast<uint8_t>(x * 4);
  rgb[1] = static_cast<uint8_t>(y * 4);
  rgb[2] = 128;
}

// Encodes the pattern with libjpeg (pictures for the decoder and image-cache tests).
std::vector<uint8_t> makeJpeg(const JpegParams& params);

}  // namespace jpegtest
