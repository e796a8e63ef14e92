/*
 * Runs encoded video through the whole export chain and looks at the file that comes out.
 * Generated access units are cut into RTP packets, pushed into the path under test, assembled by a
 * deencapsulator and written by an MP4 writer. A test calls open(), then push(), then written(),
 * which must close the file before its packet times can be read back. Events from the path gather
 * in the fixture, where tests check failures and key frame requests. Most checks compare times in
 * 90 kHz ticks, the unit of both the RTP timestamps and the expected values.
 */
#include "video/export/export_packet_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "stream_generator.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/export/export_job_info.h"
#include "video/export/mp4_writer_impl.h"

namespace {

namespace fs = std::filesystem;
using video::ExportPacketPath;

constexpr uint32_t TICKS_PER_FRAME = 3600;  // 25 fps

// Encoding is done once for each key frame distance and shared by the tests, which only read the
// result.
const streamgen::EncodedStream& stream(int gop) {
  static std::vector<std::pair<int, streamgen::EncodedStream>> cache;
  for (const auto& [g, s] : cache) {
    if (g == gop) return s;
  }
  streamgen::EncodeOptions o;
  o.frames = 130;
  o.gop = gop;
  cache.emplace_back(gop, streamgen::encode(o));
  return cache.back().second;
}

std::vector<streamgen::Packet> packets(const std::vector<streamgen::AccessUnit>& units, uint32_t firstTimestamp,
                                       uint32_t ssrc = ExportPacketPath::EXPORT_SSRC, uint16_t firstSequence = 100) {
  // A second batch for the same export must pass a first sequence number that follows the previous
  // batch, or the jump would look like lost packets.
  streamgen::PacketOptions o;
  o.ssrc = ssrc;
  o.firstTimestamp = firstTimestamp;
  o.ticksPerFrame = TICKS_PER_FRAME;
  o.firstSequence = firstSequence;
  return streamgen::packetise(units, o);
}

// The packet times of the first video stream in a file, in 90 kHz ticks; empty when unreadable.
std::vector<int64_t> packetTimes(const fs::path& path) {
  std::vector<int64_t> pts;
  AVFormatContext* ctx = nullptr;
  // On failure FFmpeg has freed the context itself, so there is nothing to close on this path.
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return pts;
  if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams == 1) {
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(ctx, packet) == 0) {
      // Rescaling from the file's own time base makes the values comparable with RTP ticks.
      pts.push_back(av_rescale_q(packet->pts, ctx->streams[0]->time_base, AVRational{1, 90000}));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&ctx);
  // Packets come in decoding order, which need not be display order, so the times are sorted
  // before tests look at the distances.
  std::sort(pts.begin(), pts.end());
  return pts;
}

class ExportPacketPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name into its argument, so this must be a writable array.
    char pattern[] = "/tmp/exportpath-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Closes before deleting, so the folder is not removed under an open writer. This also covers
    // tests that end early or do not call written().
    close();
    fs::remove_all(root_);
  }

  // Builds the chain from its end to its start: the path needs a deencapsulator and a writer that
  // is already configured. The writer is given the release function together with the
  // deencapsulator, to which finished frames go back.
  void open(bool live) {
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
    deencapsulator_ = video::createRTPDeencapsultor(utils::defaultHeap(), 64,
                                                    video::EncodedFrameDescription::Format_LengthPrefixed, &pool_);
    writer_ = video::MP4WriterImpl::create(utils::defaultHeap(), io_);
    const video::MP4WriterOptions options{&ExportPacketPath::releaseFrame, deencapsulator_, 0, 64ull << 20, 0,
                                          true};
    ASSERT_EQ(writer_->configure(root_.c_str(), "cam", options), 0u);
    path_ = std::make_unique<ExportPacketPath>(deencapsulator_, writer_, live, &ExportPacketPathTest::onEvent, this);
  }
  // Writes the last frames and closes the file.
  void close() {
    // The order matters: the path uses the writer and the deencapsulator, and the writer may still
    // hold frames that belong to the deencapsulator. The pointers are cleared because written()
    // closes and TearDown() then closes again.
    path_.reset();
    utils::heapDelete(utils::defaultHeap(), writer_);
    writer_ = nullptr;
    if (deencapsulator_) video::destroyRTPDeencapsultor(deencapsulator_);
    deencapsulator_ = nullptr;
    if (io_) io::destroyIOManager(io_);
    io_ = nullptr;
  }
  void push(const std::vector<streamgen::Packet>& list) {
    for (const auto& p : list) path_->onRtpPacket(p.bytes.data(), p.bytes.size());
  }
  static void onEvent(void* context, uint32_t event, uint32_t value) {
    static_cast<ExportPacketPathTest*>(context)->events_.emplace_back(event, value);
  }
  // Ends the current export; another push() needs a new open().
  std::vector<int64_t> written() {
    close();
    return packetTimes(root_ / "cam.mp4");
  }

  fs::path root_;
  io::IOManager* io_ = nullptr;
  // Lives as long as the fixture, so it outlasts each deencapsulator that draws frames from it,
  // also when a test opens several times.
  video::EncodedFrameMemoryPool pool_{utils::defaultHeap()};
  video::RTPDeencapsultor* deencapsulator_ = nullptr;
  video::MP4WriterImpl* writer_ = nullptr;
  std::unique_ptr<ExportPacketPath> path_;
  // Kept across open() and close(), so a test with several cases has to clear it itself where
  // earlier events would disturb.
  std::vector<std::pair<uint32_t, uint32_t>> events_;
};

TEST_F(ExportPacketPathTest, WritesTheExportStreamFromItsFirstKeyFrame) {
  struct Case {
    const char* what;
    size_t firstUnit;
    uint32_t firstTimestamp;
    size_t frames;
  };
  const auto& units = stream(25).accessUnits;
  // Key frames come every 25 frames. Starting at unit 10, units 10 to 24 cannot be decoded and are
  // dropped, so writing starts at unit 25 and 105 frames remain. In the wrap case frame 40 has
  // timestamp 0xFFFFFFFF and frame 41 has 3599.
  const Case cases[] = {
      {"from a key frame", 0, 1000, 130},
      {"from the middle of a group", 10, 1000, 130 - 25},
      {"across the timestamp wrap", 0, 0xFFFFFFFFu - 40 * TICKS_PER_FRAME, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(false);
    push(packets({units.begin() + static_cast<long>(c.firstUnit), units.end()}, c.firstTimestamp));
    const std::vector<int64_t> pts = written();
    ASSERT_EQ(pts.size(), c.frames);
    // File times start at 0 with the first frame written, whatever its RTP timestamp, and go on
    // evenly across the wrap.
    for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(pts[i], static_cast<int64_t>(i * TICKS_PER_FRAME)) << i;
    EXPECT_TRUE(events_.empty());
    fs::remove(root_ / "cam.mp4");
    fs::remove(root_ / "cam.m3u");
  }
}

TEST_F(ExportPacketPathTest, OtherPacketsAreNotUsedAndALostConnectionFailsOnce) {
  open(false);
  const auto& units = stream(25).accessUnits;
  push(packets(units, 1000, 0x1234abcd));  // another stream's SSRC
  // One byte less than the fixed RTP header of 12 bytes; it must be passed over without an event.
  const uint8_t shortPacket[11] = {0x80, 35};
  path_->onRtpPacket(shortPacket, sizeof(shortPacket));
  EXPECT_TRUE(events_.empty());
  // The file appears only once there is something to write, so ignored packets leave none behind.
  EXPECT_FALSE(fs::exists(root_ / "cam.mp4"));

  // A length of 0 reports the lost connection. The second call must not raise a second event.
  path_->onRtpPacket(shortPacket, 0);
  path_->onRtpPacket(shortPacket, 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], std::make_pair(uint32_t{ExportPacketPath::Event_Failed}, uint32_t{video::EJE_Connection}));
}

TEST_F(ExportPacketPathTest, ALongPauseBecomesFourSeconds) {
  open(false);
  const auto& units = stream(25).accessUnits;
  const std::vector<streamgen::AccessUnit> first(units.begin(), units.begin() + 50);
  const std::vector<streamgen::AccessUnit> second(units.begin() + 50, units.begin() + 100);
  // The second half starts 10 s after the first half's last frame.
  const std::vector<streamgen::Packet> before = packets(first, 1000);
  push(before);
  // The sequence numbers go on without a gap, so the pause shows in the timestamps alone and not
  // as packet loss.
  push(packets(second, 1000 + 49 * TICKS_PER_FRAME + 10 * 90000, ExportPacketPath::EXPORT_SSRC,
               static_cast<uint16_t>(100 + before.size())));
  const std::vector<int64_t> pts = written();
  ASSERT_EQ(pts.size(), 100u);
  // Frame 49 is at 176400 ticks. The pause is cut to 360000, which puts frame 50 at 536400, and
  // the normal spacing then leads to 712800 for frame 99.
  EXPECT_EQ(pts[49], 49 * TICKS_PER_FRAME);
  EXPECT_EQ(pts[50], 49 * TICKS_PER_FRAME + 4 * 90000);
  EXPECT_EQ(pts[99], 49 * TICKS_PER_FRAME + 4 * 90000 + 49 * TICKS_PER_FRAME);
}

// Timestamps that begin anew at a key frame (a camera restarted between two recordings of the
// span): the frames after it follow the ones before, 4 s later at most, whichever way the new
// timestamps lie from the old ones.
TEST_F(ExportPacketPathTest, TimestampsThatBeginAnewGoOnAfterTheLastFrame) {
  struct Case {
    const char* name;
    int64_t jump;  // of the second half's first timestamp from where it would follow
    int64_t gap;   // between the two halves in the file
  };
  // A step back becomes one frame, 3600 ticks. Ten hours are 3240000000 ticks, more than half the
  // 32-bit range, so the shorter way round is 1054967296 ticks forward; that looks like a long
  // pause and is cut to 4 s.
  const Case cases[] = {
      {"a minute back", -60 * 90000, TICKS_PER_FRAME},
      {"a frame back", -2 * int64_t{TICKS_PER_FRAME}, TICKS_PER_FRAME},
      {"ten hours back, which unwraps forward", -10 * 3600 * int64_t{90000}, 4 * 90000},
  };
  const auto& units = stream(25).accessUnits;
  const std::vector<streamgen::AccessUnit> first(units.begin(), units.begin() + 50);
  // Unit 50 is a key frame, as 50 is a multiple of 25, so the second half can be decoded by
  // itself.
  const std::vector<streamgen::AccessUnit> second(units.begin() + 50, units.begin() + 100);
  // The middle of the 32-bit range lets the two short jumps go back without crossing zero.
  const uint32_t start = 0x80000000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(false);
    const std::vector<streamgen::Packet> before = packets(first, start);
    push(before);
    // A unit's timestamp is the first one plus its frame number's ticks.
    push(packets(second, static_cast<uint32_t>(start + c.jump),
                 ExportPacketPath::EXPORT_SSRC, static_cast<uint16_t>(100 + before.size())));
    const std::vector<int64_t> pts = written();
    ASSERT_EQ(pts.size(), 100u);
    for (size_t i = 1; i < pts.size(); ++i) {
      // Only the step into frame 50, the first of the second half, may differ from the frame
      // distance.
      EXPECT_EQ(pts[i] - pts[i - 1], i == 50 ? c.gap : TICKS_PER_FRAME) << i;
    }
    fs::remove(root_ / "cam.mp4");
    fs::remove(root_ / "cam.m3u");
  }
}

TEST_F(ExportPacketPathTest, LiveExportsAskForKeyFramesEveryTenFramesAfterSixty) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "recorded");
    events_.clear();
    open(live);
    // A key frame distance of 200 is longer than the 130 frames, so no second key frame comes to
    // end the wait.
    push(packets(stream(200).accessUnits, 1000));  // one key frame, 129 others
    size_t requests = 0;
    for (const auto& e : events_) requests += e.first == ExportPacketPath::Event_KeyFrameRequest;
    EXPECT_EQ(requests, live ? 7u : 0u);  // after 60, 70, ..., 120 frames
    // The requests do not hold up writing: each frame is in the file whether or not a key frame
    // was asked for.
    EXPECT_EQ(written().size(), 130u);
    fs::remove(root_ / "cam.mp4");
    fs::remove(root_ / "cam.m3u");
  }
}

TEST_F(ExportPacketPathTest, NothingIsWrittenOnceTheSpanEnds) {
  open(false);
  const auto& units = stream(25).accessUnits;
  const std::vector<streamgen::Packet> before = packets({units.begin(), units.begin() + 60}, 1000);
  push(before);
  path_->stopWriting();
  // These units include key frames at 75, 100 and 125, so the check also shows that a new key
  // frame does not start the writing again.
  push(packets({units.begin() + 60, units.end()}, 1000 + 60 * TICKS_PER_FRAME, ExportPacketPath::EXPORT_SSRC,
               static_cast<uint16_t>(100 + before.size())));
  EXPECT_EQ(written().size(), 60u);
}

}  // namespace
