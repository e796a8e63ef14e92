/*
 * Feeds really encoded H.264 and H.265 frames to the MP4 writer and checks its result codes, its
 * playlist and the files it leaves, which are read back with libavformat and libavcodec. The
 * frames are copies owned by the tests, so one set can serve several writers. The fixture gives
 * each test a temporary folder and keeps the current writer, the number of released frames and the
 * running frame index from which timestamps are made. Frames are taken in groups of four and a
 * file is finished only on closing, so a test destroys the writer before it decodes a file.
 */
#include "video/export/mp4_writer_impl.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "foundation/utils/heap.h"
#include "export_test_io_manager.h"
#include "mp4_file_check.h"
#include "stream_generator.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/rtp_deencapsultor.h"

namespace {

namespace fs = std::filesystem;
using video::EncodedFrameDescription;
using video::MP4WriterImpl;
using video::MP4WriterOptions;

constexpr uint64_t MiB = 1024 * 1024;

// A finished access unit the test owns: the de-encapsulator's description with its own bytes.
struct OwnedFrame {
  // Its data pointer leads into bytes, so a plain copy of an OwnedFrame still points at the
  // original's buffer until data is set again.
  EncodedFrameDescription description;
  std::vector<uint8_t> bytes;
};
using Frames = std::vector<std::unique_ptr<OwnedFrame>>;

// Encodes a stream, sends it through RTP and the de-encapsulator, and keeps every frame.
Frames makeFrames(streamgen::Codec codec, int width, int height, int frames, int gop, int noise = 0,
                  int bFrames = 0) {
  streamgen::EncodeOptions encode;
  encode.noise = noise;
  encode.bFrames = bFrames;
  encode.codec = codec;
  encode.width = width;
  encode.height = height;
  encode.frames = frames;
  encode.gop = gop;
  const streamgen::EncodedStream stream = streamgen::encode(encode);
  streamgen::PacketOptions packing;
  packing.codec = codec;
  packing.payloadType = codec == streamgen::Codec::H264 ? 35 : 102;
  video::EncodedFrameMemoryPool pool(utils::defaultHeap());
  video::RTPDeencapsultor* d = video::createRTPDeencapsultor(
      utils::defaultHeap(), 64, EncodedFrameDescription::Format_LengthPrefixed, &pool);
  Frames out;
  // Empties the de-encapsulator: it asks for frames until it gets null, and is called after each
  // packet and once more after the flush.
  auto take = [&] {
    bool error = false;
    while (EncodedFrameDescription* f = d->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
      auto owned = std::make_unique<OwnedFrame>();
      // This copies the description but not the bytes it points to. They are copied next and data
      // is turned to the copy, because the de-encapsulator gets its frame back at the end of the
      // pass.
      owned->description = *f;
      owned->bytes.assign(f->data, f->data + f->size);
      owned->description.data = owned->bytes.data();
      owned->description.frame = nullptr;
      out.push_back(std::move(owned));
      d->releaseFrame(f);
    }
  };
  for (const streamgen::Packet& p : streamgen::packetise(stream.accessUnits, packing)) {
    bool gap = false;
    d->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
    take();
  }
  // The last packet is followed by no other that could push a frame out, so the flush comes first
  // and take then collects what it released.
  d->flushFrames(false);
  take();
  // The pool was declared before the de-encapsulator that uses it and leaves scope only on return,
  // so it outlives it.
  video::destroyRTPDeencapsultor(d);
  return out;
}

// What the container says about its first stream, without decoding. The pts are in file order and
// in units of timeBase; with B-frames they do not rise steadily, because packets are stored in
// decoding order.
struct Probe {
  bool opened = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  uint32_t codecTag = 0;
  int width = 0, height = 0;
  AVRational timeBase{0, 1};
  int streams = 0;
  std::vector<int64_t> pts;
};

Probe probe(const fs::path& path) {
  Probe p;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return p;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    p.opened = true;
    p.streams = static_cast<int>(ctx->nb_streams);
    const AVStream* s = ctx->streams[0];
    p.codec = s->codecpar->codec_id;
    p.codecTag = s->codecpar->codec_tag;
    p.width = s->codecpar->width;
    p.height = s->codecpar->height;
    p.timeBase = s->time_base;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) == 0) {
      p.pts.push_back(packet->pts);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&ctx);
  return p;
}

// Gives 0 for a file that does not open, holds other than one stream or finds no decoder, so
// comparing the count covers those failures too.
int decoded(const fs::path& path) { return playMp4(path.c_str()).decodedFrames; }

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of the test stopping.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MP4WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array. The videos folder below it is only named here, not created.
    char pattern[] = "/tmp/mp4writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "videos";
  }
  void TearDown() override {
    // The writer may still have a file open and finishes it on destruction, so it goes before the
    // folder is removed.
    destroyWriter();
    fs::remove_all(root_);
  }

  // Destroys the former writer first, so its file is closed and listed before the next writer
  // starts in the folder. Neither next_ nor released_ is reset: timestamps run on and releases add
  // up over several writers in one test. An empty folder argument stands for folder_.
  MP4WriterImpl* makeWriter(uint32_t firstFile = 0, uint64_t maximum = 650 * MiB,
                            uint64_t reserve = 500 * MiB, const fs::path& folder = {}) {
    destroyWriter();
    writer_ = MP4WriterImpl::create(utils::defaultHeap(), &io_);
    const MP4WriterOptions options{&MP4WriterTest::onRelease, this, firstFile, maximum, reserve, true};
    EXPECT_EQ(writer_->configure((folder.empty() ? folder_ : folder).c_str(), "cam", options), 0u);
    return writer_;
  }
  void destroyWriter() {
    // Also reached with writer_ null, on the first makeWriter and in TearDown after an explicit
    // call, so heapDelete has to accept null. Clearing the pointer keeps the same writer from
    // being deleted twice.
    utils::heapDelete(utils::defaultHeap(), writer_);
    writer_ = nullptr;
  }
  // Results of enqueueing the frames with 40 ms steps from start.
  std::vector<uint32_t> enqueue(const Frames& frames, uint64_t start = 90000) {
    std::vector<uint32_t> results;
    for (const auto& f : frames) {
      // 3600 ticks of the 90 kHz clock are 40 ms. next_ lives on between calls, so a second stream
      // follows the first without a gap: after 12 frames the next one gets 90000 + 12 * 3600 =
      // 133200.
      results.push_back(writer_->enqueueFrame(&f->description, start + next_ * 3600));
      ++next_;
    }
    return results;
  }
  static void onRelease(EncodedFrameDescription*, void* context) {
    // Only counts. The frames belong to the test, so there is nothing to free, and the count shows
    // that each frame handed over came back.
    ++static_cast<MP4WriterTest*>(context)->released_;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (!fs::exists(folder_)) return names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  video_test::ExportTestIOManager io_;
  fs::path root_, folder_;
  MP4WriterImpl* writer_ = nullptr;
  int released_ = 0;
  uint64_t next_ = 0;
};

const Frames& h264Frames() {
  // Twelve frames with a key frame at every third, encoded once on first use and shared by the
  // tests. The const does not reach through the unique_ptr, so a test that needs a changed
  // description must alter a copy.
  static const Frames frames = makeFrames(streamgen::Codec::H264, 64, 48, 12, 3);
  return frames;
}

// The frames of a stream that are not key frames.
std::vector<EncodedFrameDescription*> nonKey(const Frames& frames) {
  std::vector<EncodedFrameDescription*> out;
  for (const auto& f : frames) {
    // The pointers are borrowed from the frames passed in and last only as long as those do.
    if (!(f->description.flags & EncodedFrameDescription::Flag_Key)) out.push_back(&f->description);
  }
  return out;
}

// A group's outcome is told by its fourth frame: the first three calls return 0 even when the
// group is bound to fail. The fourth then gives 1 for no key frame yet, 3 for too little space, 4
// for a folder that cannot be made and 5 for a key frame without its configuration record.
TEST_F(MP4WriterTest, ResultCodesOfTheFirstGroup) {
  const Frames& frames = h264Frames();
  ASSERT_GE(frames.size(), 8u);
  ASSERT_TRUE(frames[0]->description.flags & EncodedFrameDescription::Flag_Key);

  // No key frame yet: skipped, no file.
  makeWriter();
  const auto p = nonKey(frames);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(writer_->enqueueFrame(p[i], 90000 + i * 3600), i < 3 ? 0u : 1u);
  // Skipped frames are released like written ones, and the playlist is there before the first
  // video file.
  EXPECT_EQ(released_, 4);
  EXPECT_EQ(files(), std::vector<std::string>{"cam.m3u"});

  struct Case {
    const char* name;
    uint64_t freeSpace;
    bool unwritable;
    bool noRecord;
    uint32_t expected;
  };
  // The free space must exceed the file maximum plus the reserve: 650 + 500 = 1150 MiB is refused
  // with 3, and one byte more is enough.
  const Case cases[] = {
      {"1150 MiB free", 1150 * MiB, false, false, 3},
      {"just enough", 1150 * MiB + 1, false, false, 0},
      {"folder below a file", 64 * 1024 * MiB, true, false, 4},
      {"no configuration record", 64 * 1024 * MiB, false, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    io_.freeSpace = c.freeSpace;
    fs::path folder = folder_;
    if (c.unwritable) {
      // A plain file where a parent folder should be stops the folder from being created whatever
      // rights the test runs with. configure still returns 0, as makeWriter expects, and the
      // failure shows only at the fourth frame.
      std::ofstream(root_ / "plain") << "x";
      folder = root_ / "plain" / "videos";
    }
    makeWriter(0, 650 * MiB, 500 * MiB, folder);
    EncodedFrameDescription first = frames[0]->description;
    // Only this copy loses its record, so the shared frames stay whole for the other cases and
    // tests.
    if (c.noRecord) first.extraDataLength = 0;
    std::vector<uint32_t> results;
    results.push_back(writer_->enqueueFrame(&first, 90000));
    for (int i = 1; i < 4; ++i) results.push_back(writer_->enqueueFrame(&frames[i]->description, 90000 + i * 3600));
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, c.expected}));
    EXPECT_EQ(fs::exists(folder / "cam.mp4"), c.expected == 0);
  }
}

TEST_F(MP4WriterTest, GroupsOfFourReachTheFile) {
  const Frames& frames = h264Frames();
  makeWriter();
  // Three frames are held back: no file exists yet and none is released, so their bytes must stay
  // alive after enqueueFrame returns.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writer_->enqueueFrame(&frames[i]->description, 90000 + i * 3600), 0u);
  EXPECT_FALSE(fs::exists(folder_ / "cam.mp4"));
  EXPECT_EQ(released_, 0);
  EXPECT_EQ(writer_->enqueueFrame(&frames[3]->description, 90000 + 3 * 3600), 0u);
  EXPECT_TRUE(fs::exists(folder_ / "cam.mp4"));
  EXPECT_EQ(writer_->fileCount(), 1u);
  // The file is listed once it is closed.
  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\n");
  destroyWriter();
  EXPECT_EQ(released_, 4);
  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam.mp4\n");
  EXPECT_EQ(decoded(folder_ / "cam.mp4"), 4);
}

TEST_F(MP4WriterTest, SizeLimitSplitsAtTheNextKeyFrame) {
  const Frames& frames = h264Frames();  // key frames at 0, 3, 6, 9
  // A maximum of one byte is passed by the first data written, so each file ends as early as it
  // may, which is at the next key frame. Twelve frames with a key frame at every third give four
  // files of three, although the groups of four run across those borders. Numbering starts at 1,
  // hence cam_1 first.
  makeWriter(1, 1, 0);
  for (uint32_t r : enqueue(frames)) EXPECT_EQ(r, 0u);
  destroyWriter();
  EXPECT_EQ(released_, static_cast<int>(frames.size()));
  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam_1.mp4\ncam_2.mp4\ncam_3.mp4\ncam_4.mp4\n");
  for (const char* name : {"cam_1.mp4", "cam_2.mp4", "cam_3.mp4", "cam_4.mp4"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(decoded(folder_ / name), 3);
  }
}

TEST_F(MP4WriterTest, PictureSizeChangeClosesTheFileAtOnce) {
  const Frames& small = h264Frames();
  // With a group length of 4 the key frames are 0 and 4. The tail starts at frame 1, so frames 1
  // to 3 are skipped and 4 to 7 make up the second file.
  static const Frames wide = makeFrames(streamgen::Codec::H264, 96, 64, 8, 4);
  makeWriter();
  std::vector<uint32_t> results = enqueue(small);
  // The larger stream from its second frame: no key frame until its fifth.
  Frames tail;
  for (size_t i = 1; i < wide.size(); ++i) tail.push_back(std::make_unique<OwnedFrame>(*wide[i]));
  // The copies made above still point at the bytes of the static frames, so each is turned to its
  // own.
  for (auto& f : tail) f->description.data = f->bytes.data();
  for (uint32_t r : enqueue(tail)) results.push_back(r);
  destroyWriter();
  // The twelve small frames fill three groups, so the tail's first group is its frames 1 to 4 and
  // ends on the key frame. The remaining three fill no group and are written on closing.
  for (uint32_t r : results) EXPECT_NE(r, 2u);

  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam.mp4\ncam_1.mp4\n");
  const Probe first = probe(folder_ / "cam.mp4"), second = probe(folder_ / "cam_1.mp4");
  EXPECT_EQ(first.width, 64);
  EXPECT_EQ(decoded(folder_ / "cam.mp4"), static_cast<int>(small.size()));
  EXPECT_EQ(second.width, 96);
  EXPECT_EQ(second.height, 64);
  EXPECT_EQ(decoded(folder_ / "cam_1.mp4"), 4);  // frames 1 to 3 of the larger stream were skipped
  EXPECT_EQ(released_, static_cast<int>(small.size() + tail.size()));
}

// A camera set to another codec keeps its picture size: its first frame of the new codec closes
// the file as a size change does, and the next file holds the new codec alone.
TEST_F(MP4WriterTest, CodecChangeClosesTheFileAtOnce) {
  const Frames& h264 = h264Frames();
  // The picture size is the same as before, so only the codec can cause the split. This stream is
  // handed over from its first key frame, so none of its frames is skipped.
  static const Frames h265 = makeFrames(streamgen::Codec::H265, 64, 48, 8, 4);
  makeWriter();
  std::vector<uint32_t> results = enqueue(h264);
  for (uint32_t r : enqueue(h265)) results.push_back(r);
  destroyWriter();
  for (uint32_t r : results) EXPECT_NE(r, 2u);

  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam.mp4\ncam_1.mp4\n");
  const Probe first = probe(folder_ / "cam.mp4"), second = probe(folder_ / "cam_1.mp4");
  EXPECT_EQ(first.codec, AV_CODEC_ID_H264);
  // The pts count packets and decoded counts pictures; both must match, so a packet of the other
  // codec in this file would show.
  EXPECT_EQ(first.pts.size(), h264.size());
  EXPECT_EQ(decoded(folder_ / "cam.mp4"), static_cast<int>(h264.size()));
  EXPECT_EQ(second.codec, AV_CODEC_ID_HEVC);
  EXPECT_EQ(second.pts.size(), h265.size());
  EXPECT_EQ(decoded(folder_ / "cam_1.mp4"), static_cast<int>(h265.size()));
  EXPECT_EQ(released_, static_cast<int>(h264.size() + h265.size()));
}

TEST_F(MP4WriterTest, ConfiguringAgainAppendsToThePlaylist) {
  const Frames& frames = h264Frames();
  makeWriter();
  enqueue(frames);
  // The argument is read from the old writer before makeWriter destroys it. It is 1 here, so the
  // new writer goes on with cam_1.mp4 and its line follows the first one in the playlist.
  makeWriter(writer_->fileCount());
  enqueue(frames);
  destroyWriter();
  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam.mp4\ncam_1.mp4\n");
}

// A writer that closed no file leaves no playlist of its own behind (an export cancelled or
// without a key frame); one it found keeps its lines.
TEST_F(MP4WriterTest, PlaylistWithoutFilesGoesWithTheWriter) {
  const Frames& frames = h264Frames();
  struct Case {
    const char* name;
    bool earlierFile;  // a writer before this one closed a file into the playlist
    int frames;        // handed to this writer, from its first key frame (0) or its second frame (-1)
    std::vector<std::string> files;
    const char* playlist;
  };
  const Case cases[] = {
      {"no frame", false, 0, {}, nullptr},
      {"no key frame", false, -1, {}, nullptr},
      {"a file", false, 4, {"cam.m3u", "cam.mp4"}, "#EXTM3U\ncam.mp4\n"},
      {"an earlier playlist, no frame", true, 0, {"cam.m3u", "cam.mp4"}, "#EXTM3U\ncam.mp4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    if (c.earlierFile) {
      makeWriter();
      for (int i = 0; i < 4; ++i) writer_->enqueueFrame(&frames[i]->description, 90000 + i * 3600);
      destroyWriter();
    }
    // The earlier writer used number 0, so this one starts at 1.
    makeWriter(c.earlierFile ? 1 : 0);
    if (c.frames < 0) {
      // Frames 1 and 2 lie between the key frames 0 and 3, so this writer sees no key frame, and
      // the group is still open when it is destroyed.
      for (int i = 1; i < 3; ++i) writer_->enqueueFrame(&frames[i]->description, 90000 + i * 3600);
    }
    for (int i = 0; i < c.frames; ++i) writer_->enqueueFrame(&frames[i]->description, 90000 + i * 3600);
    destroyWriter();
    // files() also gives an empty list when the folder itself does not exist, so the first two
    // cases accept either outcome.
    EXPECT_EQ(files(), c.files);
    if (c.playlist) {
      EXPECT_EQ(readText(folder_ / "cam.m3u"), c.playlist);
    }
  }
}

TEST_F(MP4WriterTest, ExistingFileIsNeverOverwritten) {
  fs::create_directories(folder_);
  // Numbering starts at 0, whose name is now taken, so the writer moves on to cam_1.mp4. The text
  // "keep" would be gone if it had opened the old file for writing, and the playlist names only
  // the file it made itself.
  std::ofstream(folder_ / "cam.mp4") << "keep";
  makeWriter();
  for (uint32_t r : enqueue(h264Frames())) EXPECT_EQ(r, 0u);
  destroyWriter();
  EXPECT_EQ(readText(folder_ / "cam.mp4"), "keep");
  EXPECT_EQ(readText(folder_ / "cam.m3u"), "#EXTM3U\ncam_1.mp4\n");
  EXPECT_EQ(decoded(folder_ / "cam_1.mp4"), static_cast<int>(h264Frames().size()));
}

TEST_F(MP4WriterTest, TimestampBeforeTheFileStartGetsPtsZero) {
  const Frames& frames = h264Frames();
  makeWriter();
  // The second stamp lies 10000 ticks before the file's start, and an unsigned difference would
  // wrap to a huge time. Counted from the first frame, the pts must read 0, 0, 3600 and 7200.
  const uint64_t stamps[4] = {90000, 80000, 90000 + 3600, 90000 + 7200};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(writer_->enqueueFrame(&frames[i]->description, stamps[i]), 0u);
  destroyWriter();
  const Probe p = probe(folder_ / "cam.mp4");
  ASSERT_EQ(p.pts.size(), 4u);
  EXPECT_EQ(p.pts[1], p.pts[0]);
  EXPECT_EQ(p.pts[2] - p.pts[0], 3600);
  EXPECT_EQ(p.pts[3] - p.pts[0], 7200);
}

TEST_F(MP4WriterTest, StreamsReopenWithTheirCodecSizeAndTimeBase) {
  // The sample entries browsers play: "hvc1" for H.265 (Safari refuses "hev1").
  struct Case {
    streamgen::Codec codec;
    AVCodecID id;
    uint32_t tag;
  };
  for (const Case c : {Case{streamgen::Codec::H264, AV_CODEC_ID_H264, MKTAG('a', 'v', 'c', '1')},
                       Case{streamgen::Codec::H265, AV_CODEC_ID_HEVC, MKTAG('h', 'v', 'c', '1')}}) {
    SCOPED_TRACE(avcodec_get_name(c.id));
    fs::remove_all(folder_);
    const Frames frames = makeFrames(c.codec, 64, 48, 10, 5);
    ASSERT_EQ(frames.size(), 10u);
    makeWriter();
    // Starts each codec's file at 90000 again, since next_ would otherwise run on from the
    // previous pass.
    next_ = 0;
    for (uint32_t r : enqueue(frames)) EXPECT_EQ(r, 0u);
    destroyWriter();
    const Probe p = probe(folder_ / "cam.mp4");
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.streams, 1);
    EXPECT_EQ(p.codec, c.id);
    EXPECT_EQ(p.codecTag, c.tag);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
    // A time base of 1/90000 equals the clock of the stamps handed in, so they are kept tick for
    // tick, without rounding.
    EXPECT_EQ(p.timeBase.num, 1);
    EXPECT_EQ(p.timeBase.den, 90000);
    EXPECT_EQ(decoded(folder_ / "cam.mp4"), static_cast<int>(frames.size()));
  }
}

// What a browser gets: every frame decodes, the file lasts the span, and its index comes first
// so that playing can begin while the file loads.
TEST_F(MP4WriterTest, TwelveSecondsPlayEveryFrameForTheirSpan) {
  const Frames frames = makeFrames(streamgen::Codec::H264, 64, 48, 300, 25);
  ASSERT_EQ(frames.size(), 300u);
  makeWriter();
  for (uint32_t r : enqueue(frames)) EXPECT_EQ(r, 0u);
  destroyWriter();
  const Mp4Playback p = playMp4((folder_ / "cam.mp4").c_str());
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.decodedFrames, 300);
  // 300 frames of 40 ms make 12 seconds; the tolerance is one frame, so a last frame without a
  // duration of its own would still pass.
  EXPECT_NEAR(p.durationSeconds, 12.0, 0.04);
  EXPECT_TRUE(indexBeforeMedia(p)) << ::testing::PrintToString(p.boxes);
}

// Streams whose frames show in another order than they are decoded: every frame is written and
// decoded, at the time it shows, however the groups of four fall over the reordered frames.
TEST_F(MP4WriterTest, ReorderedFramesKeepEveryFrameAndItsTime) {
  struct Case {
    const char* name;
    streamgen::Codec codec;
    int bFrames, gop, frames;
    size_t skipped;  // frames of the stream not handed over from its start
    // Starting at frame 2 with a group length of 12, the writer waits for the key frame at 12 and
    // writes 48 - 12 = 36 frames.
    int written;     // frames from the first key frame handed over
  };
  const Case cases[] = {
      {"no B-frames", streamgen::Codec::H264, 0, 12, 48, 0, 48},
      {"two B-frames", streamgen::Codec::H264, 2, 12, 48, 0, 48},
      {"three B-frames, a pyramid", streamgen::Codec::H264, 3, 16, 64, 0, 64},
      {"H.265, two B-frames", streamgen::Codec::H265, 2, 12, 48, 0, 48},
      {"a file opening inside a group", streamgen::Codec::H264, 2, 12, 48, 2, 36},
      {"a single frame", streamgen::Codec::H264, 0, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    const Frames frames = makeFrames(c.codec, 64, 48, c.frames, c.gop, 0, c.bFrames);
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
    makeWriter();
    std::vector<int64_t> shown;
    bool keySeen = false;
    for (size_t i = c.skipped; i < frames.size(); ++i) {
      const EncodedFrameDescription& f = frames[i]->description;
      keySeen = keySeen || (f.flags & EncodedFrameDescription::Flag_Key) != 0;
      // The RTP time of the generator's frame: 1000 + 3600 per frame.
      const uint64_t time = 90000 + (f.rtpTimestamp - 1000);
      // Frames arrive in decoding order while the time is the one at which they show, so with
      // B-frames the times passed here jump back and forth.
      const uint32_t r = writer_->enqueueFrame(&frames[i]->description, time);
      // Code 1 is allowed only while no key frame has been handed over. The flag is updated before
      // the call, so a group that holds the key frame must already return 0.
      EXPECT_TRUE(r == 0 || (r == 1 && !keySeen)) << "frame " << i << ": " << r;
      if (keySeen) shown.push_back(static_cast<int64_t>(time));
    }
    destroyWriter();
    const Mp4Playback p = playMp4((folder_ / "cam.mp4").c_str());
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.decodedFrames, c.written);
    EXPECT_NEAR(p.durationSeconds, c.written * 0.04, 0.001);
    // Each frame shows at its own time.
    auto fromZero = [](std::vector<int64_t> times) {
      // Packets are stored in decoding order and the file's first pts need not be 0, so both lists
      // are sorted and shifted to start at 0. Only the spacing is compared, and an empty list
      // stays empty.
      std::sort(times.begin(), times.end());
      const int64_t first = times.empty() ? 0 : times.front();
      for (int64_t& t : times) t -= first;
      return times;
    };
    EXPECT_EQ(fromZero(probe(folder_ / "cam.mp4").pts), fromZero(shown));
  }
}

// A disk that takes no more: the writer's failure is reported, whether it shows while frames are
// written (the file's buffer full) or only as the file is closed.
TEST_F(MP4WriterTest, FileTheDiskCannotTakeIsAFailure) {
  struct Case {
    const char* name;
    int frames;
    int noise;
    rlim_t limit;  // bytes a file may reach
    int expected;  // 1: a frame's result told it, 2: the close told it
  };
  // Noise makes the frames large, so a hundred of them pass 64 KiB while being written, and the
  // close reports the failure as well: 1 | 2 = 3. Twelve plain frames stay buffered, so only the
  // close fails.
  const Case cases[] = {
      {"while writing", 100, 255, 64 * 1024, 1 | 2},
      {"at the close", 12, 0, 1024, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frames frames = makeFrames(streamgen::Codec::H264, 320, 240, c.frames, 25, c.noise);
    // In a child of its own: the limit holds for the whole process.
    auto write = [&] {
      // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
      // it lets the write fail with an error that the writer can report.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      makeWriter();
      int told = 0;
      for (uint32_t r : enqueue(frames)) {
        if (r != 0) told |= 1;
      }
      if (!writer_->finish()) told |= 2;
      return told;
    };
    // The two bits travel in the child's exit status. _exit skips destructors and TearDown in the
    // child, so the folder is left for the parent to remove, whose own writer_ stays null.
    EXPECT_EXIT(_exit(write()), ::testing::ExitedWithCode(c.expected), "");
  }
}

}  // namespace
