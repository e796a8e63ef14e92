#pragma once

namespace devicesim {

// Three 8-bit planes of a 4:2:0 picture in BT.601 studio range.
struct PicturePlanes {
  unsigned char* data[3];
  int stride[3];
  int width;
  int height;
};

}  // namespace devicesim
