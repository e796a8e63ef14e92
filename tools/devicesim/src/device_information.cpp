/*
 * Answers information commands with fixed values, written straight to the caller's stream; an
 * unknown command writes nothing. Only the line and the recorder flag vary some of the replies.
 * The thumbnail is a small gradient compressed with libjpeg on first use and then shared by later
 * requests.
 */
#include "device_information.h"

#include <mutex>

#include "jpeg_memory_writer.h"
#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

namespace {

constexpr uint32_t CMD_THUMBNAIL = 0x099e0c30;

std::vector<uint8_t> encodeThumbnail() {
  constexpr int WIDTH = 32, HEIGHT = 24;
  JpegMemoryWriter writer;
  jpeg_compress_struct& cinfo = writer.info();
  cinfo.image_width = WIDTH;
  cinfo.image_height = HEIGHT;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // libjpeg derives its defaults from in_color_space, so that is set before this call; the quality
  // comes after it, or the defaults would replace it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  unsigned char row[WIDTH];
  // jpeg_write_scanlines advances next_scanline, which ends the loop after 24 rows.
  while (cinfo.next_scanline < HEIGHT) {
    for (int x = 0; x < WIDTH; ++x) {
      row[x] = static_cast<unsigned char>((x * 8 + cinfo.next_scanline * 4) & 0xff);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return writer.finish();
}

// Signed 16.16 fixed point, cut toward zero: 2.5 becomes 163840.
int32_t fixed16(double value) { return static_cast<int32_t>(value * 65536.0); }

}  // namespace

const std::vector<uint8_t>& thumbnailJpeg() {
  // A local static is initialised once even when several threads arrive together, so the returned
  // reference stays valid and unchanged.
  static const std::vector<uint8_t> bytes = encodeThumbnail();
  return bytes;
}

bool answerDeviceInformation(uint32_t command, uint16_t line, bool recorder,
                             xcmplus::XcmOutputStream& s) {
  switch (command) {
    case 0x0b4b0c30:
      s.writeU8(static_cast<uint8_t>(line)).writeU8(1).writeU16(1).writeU16(2);
      return true;
    case 0x0be60c30: {
      // Lens description; the last field is half the horizontal view angle.
      const char* text = recorder ? "0;0" : "2.8;45;";
      // Counts the two u16 words, the text and its terminator: 4 + 7 + 1 = 12 for the camera text,
      // 8 for the recorder's.
      uint16_t length = static_cast<uint16_t>(4 + std::char_traits<char>::length(text) + 1);
      s.writeU16(length).writeU16(1).writeString(text);
      return true;
    }
    case 0x0bf40c30:
      s.writeU16(0).writeU16(4).writeU16(line ? line : 1).writeU16(line ? line : 1);
      return true;
    case 0x0be00c30:
      s.writeU8(0).writeU8(1).writeU8(2).writeU8(0);
      return true;
    case 0x0be20c30:
      s.writeU8(1).writeU8(0).writeU8(0).writeU8(0);
      return true;
    case 0x0bdf0c30:
      s.writeU16(16).writeU16(1);
      s.writeS32(fixed16(1.5)).writeS32(fixed16(2.5)).writeS32(fixed16(3.0));
      return true;
    case 0x0be50c30:
      s.writeU16(8).writeU16(1).writeU32(0x40000000);   // a quarter turn
      return true;
    case 0x0be10c30:
      s.writeU16(8).writeU16(1).writeS32(fixed16(3.5));
      return true;
    case CMD_THUMBNAIL: {
      const std::vector<uint8_t>& jpeg = thumbnailJpeg();
      // The JPEG's size stands in the middle of a 12-byte header, ahead of the picture itself.
      s.writeU32(0).writeU32(static_cast<uint32_t>(jpeg.size())).writeU32(0);
      s.writeBytes(jpeg.data(), jpeg.size());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace devicesim
