#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encodes a moving pattern with libx264 or libx265 and packetises the result as RTP
// (RFC 6184 / RFC 7798), or a still picture as JPEG, for tests, fuzz seeds and benchmarks.
namespace streamgen {

using Bytes = std::vector<uint8_t>;

enum class Codec { H264, H265 };

struct EncodeOptions {
  Codec codec = Codec::H264;
  int width = 64;
  int height = 48;
  int frames = 6;
  int gop = 3;            // key frame interval
  int bFrames = 0;
  bool interlaced = false;  // H.264 only (MBAFF)
  bool globalHeader = false;
  int noise = 0;  // 0..255: random texture, for larger frames
  std::string encoderParams;  // more x264/x265 parameters ("key=value:key=value")
};

struct AccessUnit {
  std::vector<Bytes> nalUnits;  // without start codes, header included
  int64_t pts = 0;
  bool key = false;
};

struct EncodedStream {
  std::vector<AccessUnit> accessUnits;  // decode order
  Bytes extradata;                      // the encoder's own (Annex B), with globalHeader
};

EncodedStream encode(const EncodeOptions& options);

// Annex B bytes into NAL units.
std::vector<Bytes> splitAnnexB(const uint8_t* data, size_t size);
// An access unit's NAL units as Annex B bytes (four-byte start codes), followed by padding zero
// bytes (a decoder's input padding).
Bytes joinAnnexB(const AccessUnit& unit, size_t padding = 0);

enum class Packing {
  Single,     // one NAL unit per packet, fragmented above the MTU
  Aggregate,  // small NAL units of an access unit share STAP-A / AP packets
};

struct PacketOptions {
  Codec codec = Codec::H264;
  Packing packing = Packing::Single;
  size_t mtu = 1400;  // payload bytes per packet
  uint8_t payloadType = 35;
  uint32_t ssrc = 0x1234abcd;
  uint16_t firstSequence = 65530;  // crosses the 16-bit wrap early
  uint32_t firstTimestamp = 1000;
  uint32_t ticksPerFrame = 3600;
  uint8_t padding = 0;  // bytes of RTP padding on every packet
};

struct Packet {
  Bytes bytes;
  size_t accessUnit = 0;  // index of the access unit it carries
};

std::vector<Packet> packetise(const std::vector<AccessUnit>& units, const PacketOptions& options);

// Length-prefixed (4-byte big-endian) form of an access unit, as the de-encapsulators build it.
Bytes lengthPrefixed(const AccessUnit& unit);
// H.264 NAL header byte as the de-encapsulator rewrites it (nal_ref_idc 0 or 1).
uint8_t normalisedH264Header(uint8_t header);

// An H.264 SEI NAL unit (user data unregistered) with the device metadata UUID and payload.
Bytes makeMetadataSei(const Bytes& payload);
// Inserts the SEI after the parameter sets (before the first slice) of every access unit.
void addMetadata(std::vector<AccessUnit>& units, const Bytes& payload);

// Tag/length metadata items.
void appendItem(Bytes& out, uint16_t tag, const Bytes& payload);
void appendBE16(Bytes& out, uint16_t v);
void appendBE32(Bytes& out, uint32_t v);
void appendBE64(Bytes& out, uint64_t v);

struct JpegOptions {
  int width = 96;
  int height = 64;
  int quality = 80;
  unsigned restartInterval = 0;  // in blocks of 16 x 16 (8 x 16 for 4:2:2); 0: none
  bool yuv422 = false;           // else 4:2:0
  bool progressive = false;
  int shift = 0;                 // moves the texture sideways, for a different picture
};

// A baseline JPEG of a textured picture from libjpeg-turbo: the standard Huffman tables and the
// quality's quantisation tables (those RFC 2435 derives from the same Q factor).
Bytes encodeJpeg(const JpegOptions& options);

// Emulation prevention for a NAL payload.
Bytes escape(const Bytes& rbsp);

}  // namespace streamgen
