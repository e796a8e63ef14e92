#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace devicesim {

// libjpeg-turbo compression into memory: the caller sets the parameters on info(), starts the
// compression and writes the rows, then takes the file from finish(). One thread; one picture.
class JpegMemoryWriter {
 public:
  JpegMemoryWriter();
  ~JpegMemoryWriter();
  JpegMemoryWriter(const JpegMemoryWriter&) = delete;
  JpegMemoryWriter& operator=(const JpegMemoryWriter&) = delete;

  jpeg_compress_struct& info() { return info_; }
  std::vector<uint8_t> finish();

 private:
  jpeg_compress_struct info_{};
  jpeg_error_mgr error_{};
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

}  // namespace devicesim
