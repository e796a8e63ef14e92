/*
 * Cuts a baseline JPEG into RTP payloads as RFC 2435 lays them out. split() walks the marker
 * segments and collects size, type, tables, restart interval and the place of the scan data in
 * JpegParts; packetiseJpeg() checks that these fit the format and writes the fragments. JPEG
 * headers are not sent, only the fields from which a receiver rebuilds them. All checks come
 * before the first fragment, so a false result leaves payloads untouched.
 */
#include "devicesim/jpeg_packetiser.h"

#include <algorithm>

namespace devicesim {

namespace {

constexpr uint32_t MAX_FRAGMENT_OFFSET = 0xffffff;

// What split() finds in a file. scan points into the caller's JPEG bytes, so they must outlive
// this struct.
struct JpegParts {
  uint8_t tables[2][64];
  bool haveTable[2] = {false, false};
  uint8_t type = 0xff;   // RFC 2435 type without the restart bit
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t restartInterval = 0;
  const uint8_t* scan = nullptr;
  size_t scanSize = 0;
};

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool readFrameHeader(const uint8_t* s, size_t length, JpegParts& parts) {
  // 15 bytes are 6 of precision, size and component count plus 3 for each of the three components;
  // precision must be 8 bits.
  if (length != 15 || s[0] != 8) {
    return false;
  }
  parts.height = read16(s + 1);
  parts.width = read16(s + 3);
  // Components: id, sampling, table.
  if (s[5] != 3 || s[8] != 0 || s[10] != 0x11 || s[11] != 1 || s[13] != 0x11 || s[14] != 1) {
    return false;
  }
  // Luma sampling 2x1 (4:2:2) is type 0 and 2x2 (4:2:0) is type 1; others cannot be sent.
  parts.type = s[7] == 0x21 ? 0 : s[7] == 0x22 ? 1 : 0xff;
  return parts.type != 0xff;
}

bool readTables(const uint8_t* s, size_t length, JpegParts& parts) {
  // One segment may hold several tables, each an id byte and 64 values. A table cut off by the
  // segment's end fails the check below.
  for (size_t at = 0; at < length; at += 65) {
    const uint8_t precision = s[at] >> 4;
    const uint8_t id = s[at] & 0x0f;
    if (precision != 0 || id > 1 || at + 65 > length) {
      return false;
    }
    std::copy(s + at + 1, s + at + 65, parts.tables[id]);
    parts.haveTable[id] = true;
  }
  return true;
}

bool split(const uint8_t* jpeg, size_t size, JpegParts& parts) {
  if (size < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) {
    return false;
  }
  size_t at = 2;
  while (at + 4 <= size) {
    if (jpeg[at] != 0xff) {
      return false;
    }
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xff) {
      ++at;   // fill byte
      continue;
    }
    const size_t length = read16(jpeg + at + 2);
    // The length counts its own two bytes but not the marker, hence the minimum of 2 and the extra
    // 2 here and in the step to the next segment.
    if (length < 2 || at + 2 + length > size) {
      return false;
    }
    const uint8_t* segment = jpeg + at + 4;
    const size_t segmentLength = length - 2;
    if (marker == 0xc0) {
      if (!readFrameHeader(segment, segmentLength, parts)) return false;
    } else if (marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
               marker != 0xcc) {
      return false;   // not baseline
    } else if (marker == 0xdb) {
      if (!readTables(segment, segmentLength, parts)) return false;
    } else if (marker == 0xdd) {
      if (segmentLength != 2) return false;
      parts.restartInterval = read16(segment);
    } else if (marker == 0xda) {
      // The entropy-coded data runs to the end-of-image marker; stuffing keeps 0xff 0xd9 out
      // of it.
      const uint8_t* scan = segment + segmentLength;
      const uint8_t* end = jpeg + size;
      // Walks back from the end of the buffer, so that padding after the end marker is dropped.
      // Without a marker the loop runs down to the scan's start and the picture is refused.
      while (end - scan >= 2 && !(end[-2] == 0xff && end[-1] == 0xd9)) {
        --end;
      }
      if (end - scan < 2) return false;
      parts.scan = scan;
      parts.scanSize = static_cast<size_t>(end - 2 - scan);
      // Still 0xff when no frame header came before the scan.
      return parts.type != 0xff;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool packetiseJpeg(const uint8_t* jpeg, size_t size, uint8_t q, size_t maxPayload,
                   std::vector<std::vector<uint8_t>>& payloads) {
  JpegParts parts;
  // Width and height travel as one byte in units of 8 pixels, so 2040 (255 * 8) is the largest,
  // and the fragment offset has 24 bits. From q 128 on the tables travel in the stream, so both
  // must be there.
  if (!split(jpeg, size, parts) || parts.width == 0 || parts.height == 0 || parts.width % 8 ||
      parts.height % 8 || parts.width > 2040 || parts.height > 2040 ||
      parts.scanSize > MAX_FRAGMENT_OFFSET || (q >= 128 && !(parts.haveTable[0] && parts.haveTable[1]))) {
    return false;
  }
  const bool restart = parts.restartInterval != 0;
  const size_t headers = 8 + (restart ? 4 : 0);
  const size_t tables = q >= 128 ? 4 + 128 : 0;
  // The first fragment must have room for at least one scan byte after its headers, or the loop
  // would not advance. With restart header and tables that is 8 + 4 + 132 = 144, so maxPayload
  // must be at least 145.
  if (maxPayload <= headers + tables) {
    return false;
  }
  size_t offset = 0;
  // Runs at least once, so an empty scan still gives one payload with headers only.
  do {
    std::vector<uint8_t> p;
    p.push_back(0);   // progressive picture
    p.push_back(static_cast<uint8_t>(offset >> 16));
    p.push_back(static_cast<uint8_t>(offset >> 8));
    p.push_back(static_cast<uint8_t>(offset));
    // Adding 64 to the type announces the restart header that follows the main one.
    p.push_back(static_cast<uint8_t>(parts.type + (restart ? 64 : 0)));
    p.push_back(q);
    p.push_back(static_cast<uint8_t>(parts.width / 8));
    p.push_back(static_cast<uint8_t>(parts.height / 8));
    if (restart) {
      p.push_back(static_cast<uint8_t>(parts.restartInterval >> 8));
      p.push_back(static_cast<uint8_t>(parts.restartInterval));
      p.push_back(0xff);   // F, L and count 0x3fff
      p.push_back(0xff);
    }
    if (offset == 0 && tables) {
      // Quantization table header: a zero byte, precision 0 for 8-bit values, and the length 128
      // in two bytes. Only the first fragment carries it.
      p.insert(p.end(), {0, 0, 0, 128});
      p.insert(p.end(), parts.tables[0], parts.tables[0] + 64);
      p.insert(p.end(), parts.tables[1], parts.tables[1] + 64);
    }
    // Fills what the headers leave: 3000 scan bytes with maxPayload 1400 and 8 header bytes go out
    // as 1392, 1392 and 216.
    const size_t n = std::min(maxPayload - p.size(), parts.scanSize - offset);
    p.insert(p.end(), parts.scan + offset, parts.scan + offset + n);
    payloads.push_back(std::move(p));
    offset += n;
  } while (offset < parts.scanSize);
  return true;
}

}  // namespace devicesim
