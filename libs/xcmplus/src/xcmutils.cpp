/*
 * Turns binary and text replies about video devices into DeviceDetails, LensRecord and
 * PositionRecord fields, and writes one configuration query. A product code table and a tagged
 * capability list both fill the device details; the firmware step derives further flags from the
 * device type already stored there, so it has to run after the type is set. The camera position
 * parser walks a tagged list of its own and hands lens entries to the lens parser. No state is
 * kept between calls. The parsers report broken input with a false result, while readString
 * throws.
 */
#include "xcmplus/xcmutils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video/device_details.h"
#include "xcmplus/exception.h"
#include "xcmplus/vcd_bit_reader.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace xcmutils {

namespace {

constexpr double TWO_PI = 6.283185307179586476925286766559;
constexpr double PI = 3.1415926535897932384626433832795;
constexpr double TWO_POW_32 = 4294967296.0;
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_24 = 16777216.0;

// Packed this way, versions compare as plain integers by major, then minor, then build, as long as
// minor stays below 256 and build below 65536. 5.60.19 becomes 0x053C0013.
constexpr uint32_t version(uint32_t major, uint32_t minor, uint32_t build) {
  return major << 24 | minor << 16 | build;
}

[[noreturn]] void fatal(const char* condition) {
  std::fprintf(stderr, "xcmutils.cpp: fatal assertion '%s'\n", condition);
  std::abort();
}

// The table fills rows by position, so the member order matters: flag3 stands before flag2, and
// countA after bits.
struct ProductRow {
  uint8_t type, lines, countB, countC;
  bool bits;
  uint16_t countA;
  bool flag3, flag2;
};

// An unknown code leaves row untouched. Codes 53 to 64 share one row and are caught as a range in
// the default branch.
bool productRow(uint8_t code, ProductRow& row) {
  switch (code) {
    case 21:
      row = {2, 4, 1, 1, true, 0, false, false};
      return true;
    case 26: case 31: case 32: case 33: case 35: case 36: case 42: case 43: case 44: case 45:
    case 47: case 48: case 50: case 66: case 67: case 70: case 71: case 72: case 75:
      row = {1, 1, 1, 1, true, 0, false, false};
      return true;
    case 30: case 37: case 40:
      row = {2, 1, 1, 1, true, 0, false, false};
      return true;
    case 38:
      row = {2, 2, 1, 1, true, 0, false, false};
      return true;
    case 39:
      row = {2, 4, 1, 1, true, 2, true, false};
      return true;
    case 41: case 46: case 65: case 69: case 74: case 76:
      row = {1, 1, 1, 1, true, 0, false, true};
      return true;
    case 79: case 80:
      row = {1, 1, 1, 1, true, 0, true, false};
      return true;
    default:
      if (code >= 53 && code <= 64) {
        row = {1, 1, 1, 1, true, 0, false, false};
        return true;
      }
      return false;
  }
}

// The 32-bit range spans one full turn: 0x40000000 gives a quarter turn, about 1.5708.
float angle32(uint32_t v) { return static_cast<float>(v * TWO_PI / TWO_POW_32); }

}  // namespace

// The result is 1 when the code has a description. Code 252 sets the device type and still gives
// 0, so 0 does not mean that d is unchanged.
int getProductCapabilities(uint8_t code, video::DeviceDetails& d) {
  if (code < 21 || code > 252) {
    return 0;
  }
  if (code == 252) {
    d.deviceType = 4;
    return 0;
  }
  if (code == 78) {
    d.deviceType = 3;
    d.countA = 2;
    d.flag3 = 1;
    return 1;
  }
  ProductRow row;
  if (!productRow(code, row)) {
    return 0;
  }
  d.deviceType = row.type;
  d.videoLineCount = row.lines;
  d.countB = row.countB;
  d.countC = row.countC;
  if (row.bits) {
    d.bits9[0] = 1;
    d.bits9[1] = 1;
  }
  // Zero counts and false flags are not written, so d keeps what it held before the call.
  if (row.countA) {
    d.countA = row.countA;
  }
  if (row.flag3) {
    d.flag3 = 1;
  }
  if (row.flag2) {
    d.flag2 = 1;
  }
  return 1;
}

// An empty payload or one above four bytes gives 0, the same as a payload of zeros. The bytes 01
// 02 give 258.
uint32_t readBigEndian(const uint8_t* bytes, size_t length) {
  if (length < 1 || length > 4) {
    return 0;
  }
  uint32_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    v = v << 8 | bytes[i];
  }
  return v;
}

// Reads a count, then that many entries of tag, length and payload. When a broken entry ends the
// walk with false, the fields set by earlier entries stay changed.
bool parseCapabilityList(xcmplus::XcmInputStream& in, video::DeviceDetails& d, uint32_t line) {
  if (in.unread() < 5) {
    return false;
  }
  try {
    uint32_t count = in.readU32();
    for (uint32_t i = 0; i < count; ++i) {
      if (in.unread() < 4) {
        return false;
      }
      uint16_t tag = in.readU16();
      uint16_t length = in.readU16();
      if (length > in.unread()) {
        return false;
      }
      // The payload is noted and skipped before its tag is looked at, so the stream stands at the
      // next entry even for unknown tags or unexpected lengths.
      const uint8_t* b = in.current();
      in.skip(length);
      uint32_t value = readBigEndian(b, length);
      bool firstByte = length >= 1 && b[0] != 0;
      switch (tag) {
        case 1: {
          static const uint32_t map[5] = {0, 2, 1, 3, 4};
          // The codes 1 and 2 change places on the way in, and anything above 4 becomes 0.
          d.deviceType = value <= 4 ? map[value] : 0;
          break;
        }
        case 2:
          // Any nonzero value sets flag2, even one such as 3 that leaves mode2 at 0.
          d.mode2 = value == 1 ? 3 : value == 2 ? 2 : 0;
          d.flag2 = value != 0;
          break;
        case 3: d.flag3 = firstByte; break;
        case 4: d.flag4 = firstByte; break;
        case 5: d.videoLineCount = static_cast<uint16_t>(value); break;
        case 6: d.countA = static_cast<uint16_t>(value); break;
        case 7: d.countB = static_cast<uint16_t>(value); break;
        case 8: d.countC = static_cast<uint16_t>(value); break;
        case 9:
          for (int bit = 0; bit < 4; ++bit) {
            // A value of 5 sets entries 0 and 2 and clears 1 and 3.
            d.bits9[bit] = (value >> bit) & 1;
          }
          break;
        case 10: d.flag10 = firstByte; break;
        // Just bit 0 is replaced; the other bits of flag12 survive.
        case 12: d.flag12 = static_cast<uint8_t>((d.flag12 & ~1u) | (value != 0 ? 1 : 0)); break;
        case 14: d.mode14 = firstByte ? 1 : 2; break;
        case 20: d.value20 = value; break;
        case 25: d.value25 = static_cast<uint16_t>(value); break;
        case 26:
          d.lineFlag = 0;
          // The payload is a row of eight-byte records, and a shorter rest is ignored. One
          // matching record for this line is enough to set the flag.
          for (size_t at = 0; at + 8 <= length; at += 8) {
            if (b[at] == line && b[at + 2] == 1 && b[at + 4] == 3) {
              d.lineFlag = 1;
            }
          }
          break;
        case 27:
          if (length >= 8) {
            d.maxWidth = static_cast<uint16_t>(b[2] << 8 | b[3]);
            d.maxHeight = static_cast<uint16_t>(b[6] << 8 | b[7]);
          }
          break;
        case 28: d.value28 = static_cast<uint16_t>(value); break;
        case 36: d.flag36 = value != 0; break;
        default: break;
      }
    }
    return true;
  } catch (const xcmplus::Exception&) {
    return false;
  }
}

// Reads d.deviceType, so the type must be filled in before this runs. Version v must be packed as
// version() does it.
bool applyFirmwareCapabilities(uint8_t code, uint32_t v, video::DeviceDetails& d) {
  uint32_t t = d.deviceType;
  // Two version windows count, with a gap between them: 5.65.0 qualifies, 5.80.0 does not, 5.93.26
  // does again. Codes 38 and 39 are shut out of both windows, but the type 4 rule applies whatever
  // the code.
  bool bit2 = (((v >= version(5, 60, 19) && v < version(5, 70, 40)) || v >= version(5, 93, 26)) &&
               code != 38 && code != 39) ||
              (t == 4 && v >= version(3, 10, 0));
  // Both derived bits are cleared first, so a repeated call with an older version takes them back;
  // the remaining bits are kept.
  d.firmwareFeatures &= ~6u;
  if (bit2) {
    d.firmwareFeatures |= 2;
    if (v >= version(5, 80, 73) || (t == 4 && v >= version(3, 11, 0))) {
      d.firmwareFeatures |= 4;
    }
  }
  d.firmwareFlagA = (t >= 1 && t <= 3) || (t == 4 && v >= version(3, 1, 0));
  // The two flags differ for types outside 1 to 4: such a type gets flag A false and flag B true.
  d.firmwareFlagB = !(t == 4 && v < version(3, 1, 0));
  return true;
}

// Expects eight leading digits with the build first, then major and minor; later characters are
// ignored. "26000593" gives 5.93.26, and "26010593" gives build 126. On failure out is untouched.
bool parseVersionString(const char* text, uint32_t& out) {
  if (!text || std::strlen(text) < 8) {
    return false;
  }
  uint32_t digit[8];
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    digit[i] = static_cast<uint32_t>(text[i] - '0');
  }
  uint32_t build = 10 * digit[0] + digit[1] + 100 * digit[3];
  uint32_t major = 10 * digit[4] + digit[5];
  uint32_t minor = 10 * digit[6] + digit[7];
  out = major << 24 | minor << 16 | build;
  return true;
}

// Decodes the fifth and sixth characters in either letter case, so "00002a" gives 42. The first
// four are not checked.
bool parseHexByte(const char* text, uint8_t& out) {
  if (!text || std::strlen(text) < 6) {
    return false;
  }
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int hi = hex(text[4]);
  int lo = hex(text[5]);
  if (hi < 0 || lo < 0) {
    return false;
  }
  out = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

// Without known limits the choice rests on fixed sizes: 1280x720 gives 1025, 1920x1200 gives 1024.
uint32_t selectResolutionCode(uint16_t width, uint16_t height, const video::DeviceDetails& d) {
  if (d.maxWidth == 0 && d.maxHeight == 0) {
    if (width > 1920) {
      return 1792;
    }
    return height < 1089 ? 1025 : 1024;
  }
  // The base is the maximum width with its low byte cleared, and 1 is added when the picture fits.
  // With a 1920x1080 limit, 1280x720 gives 1793 and a width of 2560 gives 1792.
  uint32_t code = d.maxWidth & ~0xffu;
  if (width > d.maxWidth || height > d.maxHeight) {
    return code;
  }
  return code + 1;
}

// The result counts the 16-bit units consumed, terminator included, not the units stored. "abc"
// with a capacity of 3 stores "ab" and gives 4.
uint32_t readString(xcmplus::XcmInputStream& in, char16_t* string, uint32_t capacity) {
  if (!(string && capacity > 1)) {
    fatal("string && max > 1");
  }
  uint32_t read = 0;
  uint32_t kept = 0;
  for (;;) {
    if (in.unread() < 2) {
      // The reply ends inside the text: it is broken, and the callback boundary drops it.
      string[kept] = 0;
      throw xcmplus::Exception("string cut off by the end of the reply");
    }
    char16_t c = static_cast<char16_t>(in.readU16());
    ++read;
    if (c == 0) {
      break;
    }
    // One place is held back for the terminator. Units that do not fit are still read, so the
    // stream ends up behind the whole text.
    if (kept < capacity - 1) {
      string[kept++] = c;
    }
  }
  string[kept] = 0;
  return read;
}

// Writes into lens as it goes, so a false result can leave it half filled;
// parseCameraPositionRecord therefore passes a copy.
bool parseLensRecord(VcdBitReader& r, video::LensRecord& lens) {
  lens.projection = 1;
  lens.curvePointCount = 0;
  uint8_t version;
  bool hasCurve, hasCentre, hasProjection;
  if (!r.readU8(version) || !r.readBool(hasCurve) || !r.readBool(hasCentre) ||
      !r.readBool(hasProjection)) {
    return false;
  }
  r.alignToByte();
  if (hasCurve) {
    uint16_t n, scale;
    if (!r.readU16BE(n) || !r.readU16BE(scale)) {
      return false;
    }
    uint32_t stored = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t a, b;
      if (!r.readU16BE(a) || !r.readU16BE(b)) {
        return false;
      }
      // Scale is a common factor for all points: a = 32768 with scale 512 gives 1.0. For curveB,
      // 16384 gives 0.5.
      float curveA = static_cast<float>(double(a) * scale / TWO_POW_24);
      float curveB = static_cast<float>(b / 32768.0);
      // A curve that does not begin at zero gets an origin point in front, which leaves room for
      // 31 points from the reply.
      if (i == 0 && curveA != 0.0f && stored < 32) {
        lens.curveA[stored] = 0;
        lens.curveB[stored] = 0;
        ++stored;
      }
      // Points beyond what the record holds are read and dropped.
      if (stored < 32) {
        lens.curveA[stored] = curveA;
        lens.curveB[stored] = curveB;
        ++stored;
      }
    }
    lens.curvePointCount = stored;
  }
  if (hasCentre) {
    uint8_t count;
    if (!r.readU8(count)) {
      return false;
    }
    // Values after the second are read and dropped, because the projection byte follows them.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v;
      if (!r.readU32BE(v)) {
        return false;
      }
      if (i == 0) {
        lens.centreX = static_cast<float>(v / TWO_POW_24);
      } else if (i == 1) {
        lens.centreY = static_cast<float>(v / TWO_POW_24);
      }
    }
  }
  if (hasProjection) {
    uint8_t p;
    if (!r.readU8(p)) {
      return false;
    }
    lens.projection = p == 0 ? 1 : p == 1 ? 2 : 0;
  }
  return true;
}

// Walks tagged entries behind a four-byte header. False means a missing or too short reply, or an
// entry that overruns it; entries handled before that keep their effect.
bool parseCameraPositionRecord(const uint8_t* reply, size_t length, video::LensRecord& lens,
                               video::PositionRecord& pos) {
  if (!reply || length < 4) {
    return false;
  }
  size_t at = 4;
  bool haveFocal1 = false, haveFocal2 = false, haveSensor = false;
  double focal1 = 0, focal2 = 0;
  // The size check below keeps at from passing length, so this unsigned subtraction cannot wrap.
  while (length - at > 4) {
    uint16_t tag = static_cast<uint16_t>(reply[at] << 8 | reply[at + 1]);
    uint16_t size = static_cast<uint16_t>(reply[at + 2] << 8 | reply[at + 3]);
    at += 4;
    if (tag == 0 && size == 0) {
      break;
    }
    if (size > length - at) {
      return false;
    }
    const uint8_t* entry = reply + at;
    at += size;
    // Each entry gets its own stream, so a short one throws instead of reading into its neighbour.
    xcmplus::XcmInputStream in(entry, size);
    try {
      switch (tag) {
        case 0x1000: {
          // Values are collected in locals and stored once all reads have succeeded, so a short
          // entry leaves pos as it was. Several cases below work the same way.
          uint32_t valid[3];
          float angle[3];
          for (int i = 0; i < 3; ++i) {
            uint8_t mode = in.readU8();
            angle[i] = angle32(in.readU32());
            valid[i] = mode >= 3 && mode <= 5;
          }
          for (int i = 0; i < 3; ++i) {
            pos.orientationValid[i] = valid[i];
            pos.orientation[i] = angle[i];
          }
          pos.orientationPresent = 1;
          break;
        }
        case 0x1001: {
          in.skip(1);
          uint8_t kind = in.readU8();
          if (kind == 1) {
            // Fixed point with 16 fraction bits: 98304 gives 1.5.
            float x = in.readS32() / 65536.0f;
            float y = in.readS32() / 65536.0f;
            float z = in.readS32() / 65536.0f;
            pos.place.cartesian = {x, y, z};
            pos.positionKind = 1;
          } else if (kind == 2) {
            double lat = in.readU64() * PI / TWO_POW_63;
            double lon = in.readU64() * PI / TWO_POW_63;
            float alt = in.readS32() / 65536.0f;
            pos.place.geographic = {lat, lon, alt};
            pos.positionKind = 2;
          }
          break;
        }
        case 0x1002: {
          if (in.readU8() != 0) {
            break;
          }
          in.skip(1);
          pos.height = in.readS32() / 65536.0f;
          pos.heightPresent = 1;
          break;
        }
        case 0x1020:
        case 0x1060: {
          VcdBitReader bits(entry, size);
          // The copy starts from lens so that offsets and sensor size from other entries survive,
          // and a failed parse changes nothing.
          video::LensRecord parsed = lens;
          if (parseLensRecord(bits, parsed)) {
            lens = parsed;
          }
          break;
        }
        case 0x1021: {
          in.skip(1);
          // Moves the middle of the range to zero: 16384 gives 0.
          float x = static_cast<float>(in.readS32() / 32768.0 - 0.5);
          float y = static_cast<float>(in.readS32() / 32768.0 - 0.5);
          lens.offsetX = x;
          lens.offsetY = y;
          break;
        }
        case 0x1022:
          in.skip(1);
          focal1 = in.readU32() * 1e-6;
          haveFocal1 = true;
          break;
        case 0x1062:
          in.skip(1);
          focal2 = in.readU32() * 1e-6;
          haveFocal2 = true;
          break;
        case 0x1063: {
          in.skip(1);
          uint32_t w = in.readU32();
          uint32_t h = in.readU32();
          lens.sensorWidth = w;
          lens.sensorHeight = h;
          haveSensor = true;
          break;
        }
        case 0x1064: {
          float a = angle32(in.readU32());
          float b = angle32(in.readU32());
          pos.angles1064[0] = a;
          pos.angles1064[1] = b;
          break;
        }
        case 0x1065: {
          float a = angle32(in.readU32());
          float b = angle32(in.readU32());
          pos.angles1065[0] = a;
          pos.angles1065[1] = b;
          break;
        }
        default:
          break;
      }
    } catch (const xcmplus::Exception&) {
      // A short entry is skipped; the list goes on.
    }
  }
  // Done after the loop because focal length and sensor size arrive in separate entries, in
  // whatever order. A sensor width of 5600000 with a focal length of 2800000 gives a ratio of 2. A
  // focal length of 0 leaves the ratios alone.
  if (haveSensor && (haveFocal1 || haveFocal2)) {
    lens.focalSource = haveFocal2 ? 1 : 0;
    double f = haveFocal1 ? focal1 : focal2;
    if (f > 0) {
      lens.fieldRatioX = static_cast<float>(lens.sensorWidth * 1e-6 / f);
      lens.fieldRatioY = static_cast<float>(lens.sensorHeight * 1e-6 / f);
    }
  }
  return true;
}

}  // namespace xcmutils

// The keys 10 and 20 produce id, 2, two zero bytes, 10, 0, 0xffff, 10, 20: the first key appears
// in the header and again in the list. With a count of 0, keys is not read and may be null.
void writeConfigQuery(xcmplus::XcmOutputStream& out, uint32_t id, const uint16_t* keys,
                      uint16_t keyCount) {
  out.writeU32(id).writeU16(keyCount).writeU8(0).writeU8(0);
  out.writeU16(keyCount ? keys[0] : 0).writeU16(0).writeU16(0xffff);
  for (uint16_t i = 0; i < keyCount; ++i) {
    out.writeU16(keys[i]);
  }
}
