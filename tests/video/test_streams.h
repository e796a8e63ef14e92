#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream_generator.h"
#include "video/deencap/encoded_frame.h"

// Streams encoded once per test binary, and a plain frame factory for driving the codec
// de-encapsulators directly.
namespace testing_streams {

// Each stream is encoded on first use, so a test pays only for the streams it reads.
struct Streams {
  const streamgen::EncodedStream& h264() const;            // 64x48, key frame every 3
  const streamgen::EncodedStream& h264Odd() const;         // 90x42: cropped on both axes
  const streamgen::EncodedStream& h264Interlaced() const;  // 64x64 MBAFF
  const streamgen::EncodedStream& h264BFrames() const;     // with B slices
  const streamgen::EncodedStream& h264Global() const;      // global header: SPS and PPS in the extradata
  const streamgen::EncodedStream& h265() const;            // 64x48
  const streamgen::EncodedStream& h265Odd() const;         // 90x42
  const streamgen::EncodedStream& h265BFrames() const;
  const streamgen::EncodedStream& h265Global() const;
};

const Streams& streams();

class VectorFrame final : public video::deencap::AppendableEncodedFrame {
 public:
  bool append(const uint8_t* bytes, uint64_t count) override {
    bytes_.resize(size);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    size += count;
    return true;
  }
  bool writeAt(uint64_t offset, const uint8_t* bytes, uint64_t count) override {
    if (offset + count > size) {
      size = offset + count;
    }
    bytes_.resize(size);
    std::memcpy(bytes_.data() + offset, bytes, count);
    return true;
  }
  uint8_t* data() override { return bytes_.data(); }
  std::vector<uint8_t> contents() const { return {bytes_.begin(), bytes_.begin() + static_cast<long>(size)}; }

 private:
  std::vector<uint8_t> bytes_;
};

// Counts frames out and in; frames are freed when the factory goes.
class CountingFactory final : public video::deencap::IEncodedFrameFactory {
 public:
  ~CountingFactory() override {
    for (VectorFrame* f : all_) delete f;
  }
  video::deencap::AppendableEncodedFrame* allocate() override {
    ++active;
    auto* f = new VectorFrame;
    all_.push_back(f);
    return f;
  }
  void release(video::deencap::AppendableEncodedFrame*) override { --active; }
  int active = 0;

 private:
  std::vector<VectorFrame*> all_;
};

// Every NAL header byte as the H.264 de-encapsulator writes it.
std::vector<uint8_t> expectedH264(const streamgen::AccessUnit& unit);

// MP4 through libavformat.
struct Mp4Sample {
  std::vector<uint8_t> data;  // length-prefixed, or Annex B when the extradata is Annex B
  int64_t pts = 0;
  bool key = false;
};
// Writes an MP4 file with one video track and returns its bytes.
std::vector<uint8_t> writeMp4(streamgen::Codec codec, int width, int height,
                              const std::vector<uint8_t>& extradata, const std::vector<Mp4Sample>& samples);
// Decodes every picture of an MP4 file's video track (planes of each picture concatenated).
std::vector<std::vector<uint8_t>> decodeMp4(const std::vector<uint8_t>& file);
// Decodes Annex B access units as they left the encoder.
std::vector<std::vector<uint8_t>> decodeElementary(streamgen::Codec codec, const streamgen::EncodedStream& stream);
// The payload of the first box with that type in an MP4 file, empty when there is none.
std::vector<uint8_t> findBox(const std::vector<uint8_t>& file, const char type[4]);
// The hvcC record libavformat writes for the stream's own extradata.
std::vector<uint8_t> muxedHvcc(const streamgen::EncodedStream& stream);
// VPS, SPS and PPS units of an hvcC record, in order.
std::vector<std::vector<uint8_t>> hvccUnits(const std::vector<uint8_t>& record);

}  // namespace testing_streams
