/*
 * Lets libjpeg allocate and grow the output buffer, which the destructor therefore frees itself;
 * finish() must complete the compression before buffer_ and size_ are valid to copy.
 */
#include "jpeg_memory_writer.h"

#include <cstdlib>

namespace devicesim {

JpegMemoryWriter::JpegMemoryWriter() {
  info_.err = jpeg_std_error(&error_);
  jpeg_create_compress(&info_);
  jpeg_mem_dest(&info_, &buffer_, &size_);
}

JpegMemoryWriter::~JpegMemoryWriter() {
  jpeg_destroy_compress(&info_);
  std::free(buffer_);
}

std::vector<uint8_t> JpegMemoryWriter::finish() {
  jpeg_finish_compress(&info_);
  return std::vector<uint8_t>(buffer_, buffer_ + size_);
}

}  // namespace devicesim
