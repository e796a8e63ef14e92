// Writes seed inputs for the de-encapsulation, RTP/JPEG and metadata fuzz targets into
// fuzz/<target>/corpus.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devicesim/jpeg_packetiser.h"
#include "stream_generator.h"

namespace {

using streamgen::Bytes;

void write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Fuzz input of the RTP targets: a flags byte (bit 0: start-code output), then packets, each
// after its 16-bit big-endian length.
Bytes packetInput(const std::vector<streamgen::Packet>& packets, uint8_t flags) {
  Bytes out{flags};
  for (const auto& p : packets) {
    streamgen::appendBE16(out, static_cast<uint16_t>(p.bytes.size()));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  return out;
}

// Fuzz input of the RTP/JPEG target: one picture's packets, each after its 16-bit big-endian
// length; without the packet at index `lost` when that is given.
void appendJpegPackets(Bytes& out, const Bytes& jpeg, uint8_t q, uint32_t timestamp, size_t lost = SIZE_MAX) {
  std::vector<Bytes> payloads;
  if (!devicesim::packetiseJpeg(jpeg.data(), jpeg.size(), q, 160, payloads)) {
    std::fprintf(stderr, "make_fuzz_seeds: JPEG picture not packetised\n");
    return;
  }
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (i == lost) continue;
    Bytes p = {0x80, static_cast<uint8_t>((i + 1 == payloads.size() ? 0x80 : 0) | 26), 0, static_cast<uint8_t>(i)};
    streamgen::appendBE32(p, timestamp);
    streamgen::appendBE32(p, 0x1234abcd);
    p.insert(p.end(), payloads[i].begin(), payloads[i].end());
    streamgen::appendBE16(out, static_cast<uint16_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
}

Bytes metadataExample(bool withSubviews) {
  Bytes out;
  streamgen::appendItem(out, 132, {0xe8, 0x00, 0x00, 0x01, 0x80, 0, 0, 0, 0x04});
  streamgen::appendItem(out, 129, {0x00, 0x00, 0x23, 0x28});
  Bytes lens;
  streamgen::appendBE16(lens, 3);
  streamgen::appendBE16(lens, 256);
  for (uint16_t i = 1; i <= 3; ++i) {
    streamgen::appendBE16(lens, static_cast<uint16_t>(i * 4000));
    streamgen::appendBE16(lens, static_cast<uint16_t>(i * 20000));
  }
  streamgen::appendBE32(lens, 16384);
  streamgen::appendBE32(lens, 16384);
  streamgen::appendItem(out, 134, lens);
  streamgen::appendItem(out, 136, {0, 0, 0, 0, 0x80, 0, 0x80, 0});
  if (withSubviews) {
    for (uint16_t id = 0; id < 3; ++id) {
      Bytes sub;
      streamgen::appendBE16(sub, id);
      streamgen::appendItem(sub, 133, {0, 0, 0, 0, 0x40, 0, 0x40, 0});
      streamgen::appendItem(out, 137, sub);
    }
    streamgen::appendItem(out, 255, {});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <repository root>\n");
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/fuzz/";
  const Bytes metadata = metadataExample(true);

  for (auto codec : {streamgen::Codec::H264, streamgen::Codec::H265}) {
    const bool h264 = codec == streamgen::Codec::H264;
    streamgen::EncodeOptions e;
    e.codec = codec;
    e.width = 48;
    e.height = 32;
    e.frames = 3;
    e.gop = 2;
    auto stream = streamgen::encode(e);
    if (h264) streamgen::addMetadata(stream.accessUnits, metadata);
    const std::string dir = root + (h264 ? "rtp_h264" : "rtp_h265") + "/corpus/";
    struct Variant {
      const char* name;
      streamgen::Packing packing;
      size_t mtu;
      uint8_t padding;
      uint8_t flags;
    } variants[] = {
        {"single", streamgen::Packing::Single, 1400, 0, 1},
        {"aggregated", streamgen::Packing::Aggregate, 1400, 0, 1},
        {"fragmented", streamgen::Packing::Single, 120, 0, 1},
        {"padded_startcodes", streamgen::Packing::Aggregate, 200, 3, 0},
    };
    for (const Variant& v : variants) {
      streamgen::PacketOptions p;
      p.codec = codec;
      p.payloadType = h264 ? 35 : 102;
      p.packing = v.packing;
      p.mtu = v.mtu;
      p.padding = v.padding;
      write(dir + v.name, packetInput(streamgen::packetise(stream.accessUnits, p), v.flags));
    }

    if (h264) {
      for (const auto& nal : stream.accessUnits[0].nalUnits) {
        if ((nal[0] & 0x1f) == 7) write(root + "h264_sps/corpus/sps_48x32", Bytes(nal.begin() + 1, nal.end()));
      }
      e.interlaced = true;
      e.width = 64;
      e.height = 64;
      auto interlaced = streamgen::encode(e);
      for (const auto& nal : interlaced.accessUnits[0].nalUnits) {
        if ((nal[0] & 0x1f) == 7) write(root + "h264_sps/corpus/sps_interlaced", Bytes(nal.begin() + 1, nal.end()));
      }
      e.interlaced = false;
      e.width = 90;
      e.height = 42;
      auto odd = streamgen::encode(e);
      for (const auto& nal : odd.accessUnits[0].nalUnits) {
        if ((nal[0] & 0x1f) == 7) write(root + "h264_sps/corpus/sps_cropped", Bytes(nal.begin() + 1, nal.end()));
      }
    } else {
      write(root + "h265_parser/corpus/key_unit", streamgen::lengthPrefixed(stream.accessUnits[0]));
      Bytes two = streamgen::lengthPrefixed(stream.accessUnits[0]);
      const Bytes next = streamgen::lengthPrefixed(stream.accessUnits[1]);
      two.insert(two.end(), next.begin(), next.end());
      write(root + "h265_parser/corpus/two_units", two);
    }
  }
  {
    streamgen::JpegOptions o;
    o.width = 32;
    o.height = 16;
    const Bytes plain = streamgen::encodeJpeg(o);
    o.restartInterval = 1;
    o.shift = 3;
    const Bytes restart = streamgen::encodeJpeg(o);
    o.quality = 50;
    o.yuv422 = true;
    const Bytes factor = streamgen::encodeJpeg(o);
    Bytes inBand, withRestart, qFactor, lost;
    appendJpegPackets(inBand, plain, 255, 1000);
    appendJpegPackets(withRestart, restart, 200, 1000);
    appendJpegPackets(withRestart, restart, 200, 4600);
    appendJpegPackets(qFactor, factor, 50, 1000);
    appendJpegPackets(lost, plain, 255, 1000, 1);
    appendJpegPackets(lost, restart, 255, 4600);
    const std::string dir = root + "rtp_jpeg/corpus/";
    write(dir + "in_band_tables", inBand);
    write(dir + "restart_markers", withRestart);
    write(dir + "q_factor_422", qFactor);
    write(dir + "lost_packet", lost);
  }
  write(root + "frame_metadata/corpus/main_and_subviews", metadataExample(true));
  write(root + "frame_metadata/corpus/main_only", metadataExample(false));
  return 0;
}
