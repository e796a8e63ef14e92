/*
 * Supplies the video tests with small encoded streams and with independent ways to check what is
 * made from them. Streams are encoded once and shared as constants. The MP4 helpers pass through a
 * temporary file and libavformat, and both decoders return pictures as packed planes, so pictures
 * from a file and from the raw stream can be compared byte for byte. The box and hvcC readers
 * parse bytes by hand, so expected parameter sets can be compared with libavformat's own record.
 */
#include "test_streams.h"

namespace testing_streams {

namespace {

streamgen::EncodedStream make(streamgen::Codec codec, int width, int height, int bFrames = 0,
                              bool interlaced = false, bool global = false) {
  streamgen::EncodeOptions o;
  o.codec = codec;
  o.width = width;
  o.height = height;
  o.bFrames = bFrames;
  o.interlaced = interlaced;
  o.globalHeader = global;
  // Without B frames, six frames in groups of three give two groups; with them, all seven frames
  // form one group.
  o.frames = bFrames ? 7 : 6;
  o.gop = bFrames ? 7 : 3;
  return streamgen::encode(o);
}

}  // namespace

// Streams has no data of its own; the encoded streams live in statics inside its methods.
const Streams& streams() {
  static const Streams s;
  return s;
}

// Each method has its own static, built on the first call and kept until the program ends, so
// returned references stay valid. The variadic part lets a stream leave out make's trailing
// defaults.
#define LAZY_STREAM(name, ...)                                      \
  const streamgen::EncodedStream& Streams::name() const {           \
    static const streamgen::EncodedStream stream = make(__VA_ARGS__); \
    return stream;                                                  \
  }
LAZY_STREAM(h264, streamgen::Codec::H264, 64, 48)
LAZY_STREAM(h264Odd, streamgen::Codec::H264, 90, 42)
LAZY_STREAM(h264Interlaced, streamgen::Codec::H264, 64, 64, 0, true)
LAZY_STREAM(h264BFrames, streamgen::Codec::H264, 64, 48, 2)
LAZY_STREAM(h264Global, streamgen::Codec::H264, 64, 48, 0, false, true)
LAZY_STREAM(h265, streamgen::Codec::H265, 64, 48)
LAZY_STREAM(h265Odd, streamgen::Codec::H265, 90, 42)
LAZY_STREAM(h265BFrames, streamgen::Codec::H265, 64, 48, 2)
LAZY_STREAM(h265Global, streamgen::Codec::H265, 64, 48, 0, false, true)
#undef LAZY_STREAM

std::vector<uint8_t> expectedH264(const streamgen::AccessUnit& unit) {
  // The header bytes are changed in a copy, since the streams are shared between tests. Each unit
  // needs at least one byte.
  streamgen::AccessUnit copy = unit;
  for (auto& nal : copy.nalUnits) nal[0] = streamgen::normalisedH264Header(nal[0]);
  return streamgen::lengthPrefixed(copy);
}

}  // namespace testing_streams

// The libx265 leak suppression comes with devicesim_core, which this suite links.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace testing_streams {

namespace {

// A file that can't be opened gives an empty vector.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id separates test processes running side by side, and the counter separates calls
// within one process.
std::string tempPath() {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() /
          ("deencap_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".mp4"))
      .string();
}

// Sends one packet and collects whatever pictures are ready, which may be none or several. A null
// packet drains the decoder. The copy assumes 8-bit 4:2:0 planes: a 64x48 picture gives 3072 + 768
// + 768 = 4608 bytes.
void decodeInto(AVCodecContext* ctx, AVPacket* packet, std::vector<std::vector<uint8_t>>& out) {
  if (avcodec_send_packet(ctx, packet) < 0) return;
  AVFrame* frame = av_frame_alloc();
  while (avcodec_receive_frame(ctx, frame) == 0) {
    std::vector<uint8_t> planes;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? frame->width / 2 : frame->width;
      const int h = p ? frame->height / 2 : frame->height;
      for (int y = 0; y < h; ++y) {
        // Rows are copied one by one because linesize may include padding beyond the visible
        // width.
        const uint8_t* row = frame->data[p] + y * frame->linesize[p];
        planes.insert(planes.end(), row, row + w);
      }
    }
    out.push_back(std::move(planes));
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
}

AVCodecID codecId(streamgen::Codec codec) {
  return codec == streamgen::Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

}  // namespace

// Samples must come in decode order. The result is empty when the output can't be opened or the
// header can't be written.
std::vector<uint8_t> writeMp4(streamgen::Codec codec, int width, int height,
                              const std::vector<uint8_t>& extradata, const std::vector<Mp4Sample>& samples) {
  const std::string path = tempPath();
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()) < 0) return {};
  AVStream* st = avformat_new_stream(fmt, nullptr);
  st->time_base = AVRational{1, 25};
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = codecId(codec);
  st->codecpar->width = width;
  st->codecpar->height = height;
  // The format context frees the extradata, so it must come from libav's allocator, and libav
  // expects zeroed padding behind it.
  st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(st->codecpar->extradata, extradata.data(), extradata.size());
  st->codecpar->extradata_size = static_cast<int>(extradata.size());
  std::vector<uint8_t> bytes;
  if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0) {
    // Decode order; presentation times follow the samples, shifted so none is negative.
    int64_t dts = 0;
    int64_t minPts = 0;
    for (const auto& s : samples) minPts = std::min(minPts, s.pts);
    for (const auto& s : samples) {
      AVPacket* packet = av_packet_alloc();
      av_new_packet(packet, static_cast<int>(s.data.size()));
      std::memcpy(packet->data, s.data.data(), s.data.size());
      // Writing the header may change the track's time base, so times are converted from 1/25 s
      // for each packet. The extra 2 keeps presentation at or after decoding when B frames
      // reorder: pts 0, 3, 1, 2 become 2, 5, 3, 4 against dts 0, 1, 2, 3.
      packet->pts = av_rescale_q(s.pts - minPts + 2, AVRational{1, 25}, st->time_base);
      packet->dts = av_rescale_q(dts++, AVRational{1, 25}, st->time_base);
      packet->duration = av_rescale_q(1, AVRational{1, 25}, st->time_base);
      if (s.key) packet->flags |= AV_PKT_FLAG_KEY;
      packet->stream_index = st->index;
      // This call takes over the packet's data, so only the packet itself remains to be freed.
      av_interleaved_write_frame(fmt, packet);
      av_packet_free(&packet);
    }
    // The trailer completes the file's index and closing flushes it; reading the bytes back any
    // earlier would give an incomplete file.
    av_write_trailer(fmt);
    avio_closep(&fmt->pb);
    bytes = readFile(path);
  }
  avformat_free_context(fmt);
  std::remove(path.c_str());
  return bytes;
}

std::vector<std::vector<uint8_t>> decodeMp4(const std::vector<uint8_t>& file) {
  const std::string path = tempPath();
  {
    // The inner scope closes the stream, so all bytes are on disk before libavformat opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::vector<std::vector<uint8_t>> pictures;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
    // Takes the first track as the video, which holds for files from writeMp4.
    AVStream* st = fmt->streams[0];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
      AVPacket* packet = av_packet_alloc();
      while (av_read_frame(fmt, packet) >= 0) {
        decodeInto(ctx, packet, pictures);
        av_packet_unref(packet);
      }
      // Draining brings out the pictures still held back for reordering; without it the last ones
      // would be lost.
      decodeInto(ctx, nullptr, pictures);
      av_packet_free(&packet);
    }
    avcodec_free_context(&ctx);
  }
  avformat_close_input(&fmt);
  std::remove(path.c_str());
  return pictures;
}

// The decoder gets no extradata, so the parameter sets must be inside the access units.
std::vector<std::vector<uint8_t>> decodeElementary(streamgen::Codec c, const streamgen::EncodedStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(codecId(c));
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  std::vector<std::vector<uint8_t>> pictures;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    for (const auto& au : stream.accessUnits) {
      const std::vector<uint8_t> annexB = streamgen::joinAnnexB(au);
      av_new_packet(packet, static_cast<int>(annexB.size()));
      std::memcpy(packet->data, annexB.data(), annexB.size());
      decodeInto(ctx, packet, pictures);
      av_packet_unref(packet);
    }
    decodeInto(ctx, nullptr, pictures);
    av_packet_free(&packet);
  }
  avcodec_free_context(&ctx);
  return pictures;
}

// Searches for the four type bytes at any depth instead of walking the box tree. The big-endian
// size before them counts the 8-byte header: a type at offset 40 with size 20 gives the 12 payload
// bytes 44 to 55.
std::vector<uint8_t> findBox(const std::vector<uint8_t>& file, const char type[4]) {
  for (size_t i = 4; i + 4 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, type, 4) != 0) continue;
    const size_t size = (size_t{file[i - 4]} << 24) | (size_t{file[i - 3]} << 16) | (size_t{file[i - 2]} << 8) | file[i - 1];
    // Drops chance matches whose size is too small for a header or runs past the file. The special
    // sizes 0 and 1 are skipped as well.
    if (size < 8 || i - 4 + size > file.size()) continue;
    return {file.begin() + static_cast<long>(i + 4), file.begin() + static_cast<long>(i - 4 + size)};
  }
  return {};
}

// The units go in with start codes, so the extradata must be Annex B too. The track size is fixed
// at 64x48, whatever the stream's own size.
std::vector<uint8_t> muxedHvcc(const streamgen::EncodedStream& stream) {
  std::vector<Mp4Sample> samples;
  for (const auto& au : stream.accessUnits) {
    Mp4Sample s;
    for (const auto& nal : au.nalUnits) {
      s.data.insert(s.data.end(), {0, 0, 0, 1});
      s.data.insert(s.data.end(), nal.begin(), nal.end());
    }
    s.pts = au.pts;
    s.key = au.key;
    samples.push_back(std::move(s));
  }
  return findBox(writeMp4(streamgen::Codec::H265, 64, 48, stream.extradata, samples), "hvcC");
}

// The arrays start after 23 fixed bytes, the last of which is their count. Each has a type byte
// and a 16-bit unit count, and each unit a 16-bit length. With one 24-byte unit in the first
// array, its length is at 26 and its data at 28 to 51. A record that is cut short gives the units
// read so far.
std::vector<std::vector<uint8_t>> hvccUnits(const std::vector<uint8_t>& record) {
  std::vector<std::vector<uint8_t>> units;
  if (record.size() < 23) return units;
  size_t pos = 23;
  for (int a = 0; a < record[22] && pos + 3 <= record.size(); ++a) {
    const int type = record[pos] & 0x3f;
    const int count = (record[pos + 1] << 8) | record[pos + 2];
    pos += 3;
    for (int n = 0; n < count && pos + 2 <= record.size(); ++n) {
      const size_t length = (size_t{record[pos]} << 8) | record[pos + 1];
      pos += 2;
      if (pos + length > record.size()) return units;
      // In HEVC, types 32, 33 and 34 are VPS, SPS and PPS; other units are stepped over.
      if (type >= 32 && type <= 34) units.emplace_back(record.begin() + static_cast<long>(pos), record.begin() + static_cast<long>(pos + length));
      pos += length;
    }
  }
  return units;
}

}  // namespace testing_streams
