// 30 s of a 1080p25 H.264 recording exported to MP4 on tmpfs: the RTP packets through the
// de-encapsulator into the MP4 writer, against the same access units, cut beforehand, muxed by a
// bare libavformat loop into a file in the same folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/export/mp4_writer_impl.h"

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Everything both benchmarks read, prepared once. units[i] and keys[i] describe the same access
// unit. The destructor uses rmdir, which removes just an empty folder, so each benchmark has to
// delete its output file.
struct Input {
  std::vector<streamgen::Packet> packets;
  std::vector<streamgen::Bytes> units;  // length-prefixed
  std::vector<bool> keys;
  std::vector<uint8_t> extradata;       // avcC
  std::string folder;
  ~Input() { rmdir(folder.c_str()); }
};

const Input& input() {
  // Encoding and packetising happen on the first call, before a timed loop begins. Later calls
  // return the same data.
  static const Input in = [] {
    streamgen::EncodeOptions o;
    o.width = 1920;
    o.height = 1080;
    // 750 frames at 25 a second make the 30 s, and a group length of 25 puts a key frame at every
    // second.
    o.frames = 750;
    o.gop = 25;
    o.noise = 8;
    const auto stream = streamgen::encode(o);
    Input r;
    streamgen::PacketOptions packing;
    packing.ssrc = 0xFFFFFFFF;
    r.packets = streamgen::packetise(stream.accessUnits, packing);
    for (const auto& au : stream.accessUnits) {
      r.units.push_back(streamgen::lengthPrefixed(au));
      r.keys.push_back(au.key);
    }
    // The decoder configuration record as the de-encapsulator builds it.
    video::RTPDeencapsultor* d = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, nullptr);
    // Feeds packets until the first frame comes out, which may take several. Its extra data is
    // copied before the frame is released, as it belongs to the frame.
    for (const auto& p : r.packets) {
      bool gap = false, error = false;
      d->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
      if (video::EncodedFrameDescription* f = d->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
        r.extradata.assign(f->extraData, f->extraData + f->extraDataLength);
        d->releaseFrame(f);
        break;
      }
    }
    video::destroyRTPDeencapsultor(d);
    char pattern[] = "/dev/shm/export-bench-XXXXXX";
    // mkdtemp writes the final name into the pattern, which is why that is a writable array. It
    // returns null on failure, and the files then go to /tmp.
    const char* made = mkdtemp(pattern);
    r.folder = made ? made : "/tmp";
    return r;
  }();
  return in;
}

// Adapts the member function to the plain callback the writer takes. The context is the
// de-encapsulator that produced the frame.
void releaseFrame(video::EncodedFrameDescription* frame, void* context) {
  static_cast<video::RTPDeencapsultor*>(context)->releaseFrame(frame);
}

void BM_ExportMp4_Ours(benchmark::State& state) {
  const Input& in = input();
  io::IOManager* io = io::createIOManager(utils::defaultHeap(), "VireskaBench", "VireskaBench");
  uint64_t frames = 0;
  for (auto _ : state) {
    video::RTPDeencapsultor* d = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, nullptr);
    video::MP4WriterImpl* writer = video::MP4WriterImpl::create(utils::defaultHeap(), io);
    // The writer receives the release callback together with d, so a frame handed to it finds its
    // way back to its owner.
    writer->configure(in.folder.c_str(), "ours", {releaseFrame, d, 0, 650 * MiB, 0, false});
    for (const auto& p : in.packets) {
      bool gap = false, error = false;
      d->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
      // One packet may complete no frame or more than one, so the loop takes out whatever is ready
      // before the next packet goes in.
      while (video::EncodedFrameDescription* f = d->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
        writer->enqueueFrame(f, static_cast<uint64_t>(f->rtpTimestamp - 1000));
        ++frames;
      }
    }
    // The writer goes before the de-encapsulator, because frames it still holds are given back
    // through d. This is inside the timed loop, so finishing the file counts as part of the
    // export.
    utils::heapDelete(utils::defaultHeap(), writer);
    video::destroyRTPDeencapsultor(d);
    std::remove((in.folder + "/ours.mp4").c_str());
  }
  io::destroyIOManager(io);
  // The count runs over all passes and is divided by the time, which gives frames a second.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_ExportMp4_Baseline(benchmark::State& state) {
  const Input& in = input();
  const std::string path = in.folder + "/baseline.mp4";
  uint64_t frames = 0;
  // One packet object serves the whole benchmark, with its fields set anew for each unit.
  AVPacket* packet = av_packet_alloc();
  for (auto _ : state) {
    AVFormatContext* ctx = nullptr;
    avformat_alloc_output_context2(&ctx, nullptr, "mp4", path.c_str());
    AVStream* stream = avformat_new_stream(ctx, nullptr);
    stream->time_base = AVRational{1, 90000};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = 1920;
    stream->codecpar->height = 1080;
    // libavformat frees this buffer with the context, so it must come from libav's allocator and
    // cannot point into the shared input. The zeroed padding is what libav's readers expect after
    // the data.
    stream->codecpar->extradata =
        static_cast<uint8_t*>(av_mallocz(in.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(stream->codecpar->extradata, in.extradata.data(), in.extradata.size());
    stream->codecpar->extradata_size = static_cast<int>(in.extradata.size());
    avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "skip_iods", "0", 0);
    av_dict_set(&options, "iods_video_profile", "127", 0);
    av_dict_set(&options, "video_track_timescale", "90000", 0);
    if (avformat_write_header(ctx, &options) < 0) state.SkipWithError("header");
    av_dict_free(&options);
    for (size_t i = 0; i < in.units.size(); ++i) {
      // The packet has no reference-counted buffer, so the bytes stay owned by the input, and the
      // muxer copies what it has to keep.
      packet->data = const_cast<uint8_t*>(in.units[i].data());
      packet->size = static_cast<int>(in.units[i].size());
      // A frame lasts 90000 / 25 = 3600 ticks, so frame 25 lands on 90000, exactly one second.
      // Equal pts and dts suit a stream whose frames are stored in display order.
      packet->pts = packet->dts = static_cast<int64_t>(i) * 3600;
      packet->flags = in.keys[i] ? AV_PKT_FLAG_KEY : 0;
      packet->stream_index = 0;
      av_interleaved_write_frame(ctx, packet);
      ++frames;
    }
    // The trailer writes the MP4 index through ctx->pb, so it has to come before the file is
    // closed, and the context is freed last.
    av_write_trailer(ctx);
    avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    std::remove(path.c_str());
  }
  av_packet_free(&packet);
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ExportMp4_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMp4_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
