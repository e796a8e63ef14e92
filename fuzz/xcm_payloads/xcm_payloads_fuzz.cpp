// The device payload readers over arbitrary bytes: capability lists, lens bit records, camera
// position replies, grouped configuration replies and UTF-16 strings.
#include <cstddef>
#include <cstdint>

#include "video/device_details.h"
#include "xcmplus/exception.h"
#include "xcmplus/vcd_bit_reader.h"
#include "xcmplus/xcm_config_reader.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcmutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t* body = data + 1;
  size_t length = size - 1;
  video::DeviceDetails details;
  video::LensRecord lens;
  video::PositionRecord position;
  switch (data[0] % 5) {
    case 0: {
      xcmplus::XcmInputStream in(body, length);
      xcmutils::parseCapabilityList(in, details, data[0] >> 3);
      break;
    }
    case 1: {
      VcdBitReader reader(body, length);
      xcmutils::parseLensRecord(reader, lens);
      break;
    }
    case 2:
      xcmutils::parseCameraPositionRecord(body, length, lens, position);
      break;
    case 3: {
      xcmplus::XcmInputStream in(body, length);
      XcmConfigReader reader;
      if (reader.open(in)) {
        while (reader.nextGroup()) {
          uint16_t tag, entryLength;
          while (const uint8_t* entry = reader.nextEntry(tag, entryLength)) {
            if (entryLength && entry[entryLength - 1] == 0xff) {
              details.value25 = tag;
            }
          }
        }
      }
      break;
    }
    default: {
      xcmplus::XcmInputStream in(body, length);
      char16_t text[65];
      // A text cut off by the end of the reply throws, as every short read does; the library's
      // callback boundary catches it.
      try {
        xcmutils::readString(in, text, 65);
      } catch (const xcmplus::Exception&) {
      }
      char version[16] = {};
      for (size_t i = 0; i < 15 && i < length; ++i) {
        version[i] = static_cast<char>(body[i] ? body[i] : '0');
      }
      uint32_t packed;
      uint8_t code;
      xcmutils::parseVersionString(version, packed);
      xcmutils::parseHexByte(version, code);
      break;
    }
  }
  return 0;
}
