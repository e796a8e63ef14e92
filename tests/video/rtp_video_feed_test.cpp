/*
 * Feeds hand-made RTP packets into the feed of a session that has no camera and checks which
 * status events reach a listener and what the statistics count. Events arrive through the main
 * task queue, so the tests call processTasks before they look at the recorded kinds. A separate
 * table test covers the mapping from payload type to kind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/platform/task_queue.h"
#include "video/decode/decoder.h"
#include "video/feed/rtp_payload_kind.h"
#include "video/feed/rtp_video_feed.h"
#include "video/session/mirt_video_session.h"
#include "video_test_device.h"

using namespace video;

namespace {

struct Kinds {
  std::vector<uint32_t> kinds;
  // The context is the Kinds object given to addListener, which must therefore outlive the
  // session.
  static void callback(void* context, IVideoSession*, const VideoStatusEvent& e, StatusListenerEntry*) {
    static_cast<Kinds*>(context)->kinds.push_back(e.kind);
  }
};

// Builds a 12-byte RTP header and 8 zero payload bytes. 0x80 is RTP version 2 without padding,
// extension or contributing sources; the marker is the top bit of the second byte, and the
// timestamp fills bytes 4 to 7, high byte first. The sequence number stays 0.
std::vector<uint8_t> packet(uint8_t payloadType, bool marker, uint32_t timestamp) {
  std::vector<uint8_t> p(20, 0);
  p[0] = 0x80;
  p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType);
  for (int b = 0; b < 4; ++b) p[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
  return p;
}

// A session without a camera: its RTP feed exists but nothing connects.
class RtpFeedTest : public ::testing::Test {
 protected:
  // The main queue is installed before anything that may post to it, and the decoder manager
  // exists before the session that is given it.
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    decoders_ = createDecoderManager(utils::defaultHeap(), dev_.device, true, nullptr);
    services_.heap = utils::defaultHeap();
    services_.device = dev_.device;
    services_.texturePool = dev_.pool;
    services_.decoderManager = decoders_;
    session_ = MirtVideoSession::create(services_, setting_, StreamMode{StreamMode::Mode_2, 1.0f, 0});
    session_->addListener(&Kinds::callback, &heard_);
    session_->setStreamSetting(&setting_);
    feed_ = static_cast<RtpVideoFeed*>(session_->feed());
    ASSERT_NE(feed_, nullptr);
    ASSERT_TRUE(feed_->hasDecoder());
  }
  // Undoes SetUp in reverse: the session goes before the decoder manager it was given, and the
  // queue is uninstalled before it is destroyed.
  void TearDown() override {
    session_->stop();
    MirtVideoSession::destroy(session_);
    destroyDecoderManager(decoders_);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue_);
  }
  void send(uint8_t payloadType) {
    const std::vector<uint8_t> p = packet(payloadType, true, 0);
    feed_->receive(p.data(), static_cast<uint32_t>(p.size()));
  }

  VideoTestDevice dev_;
  sys::TaskQueueManaged* queue_ = nullptr;
  DecoderManager* decoders_ = nullptr;
  VideoManagerServices services_;
  StreamSetting setting_;
  MirtVideoSession* session_ = nullptr;
  RtpVideoFeed* feed_ = nullptr;
  Kinds heard_;
};

TEST(RtpPayloadKind, TableOfTypes) {
  const struct {
    uint8_t type;
    RtpPayloadKind kind;
  } cases[] = {{0, RPK_Audio},  {8, RPK_Audio},     {96, RPK_Audio},     {99, RPK_Audio},  {26, RPK_Video},
               {31, RPK_Video}, {35, RPK_Video},    {102, RPK_Video},    {110, RPK_Video}, {73, RPK_Metadata},
               {97, RPK_Metadata}, {98, RPK_Metadata}, {1, RPK_Other}, {127, RPK_Other}};
  // The cast to int makes a failure print the type as a number, not as a character.
  for (const auto& c : cases) EXPECT_EQ(rtpPayloadKind(c.type), c.kind) << int(c.type);
}

TEST_F(RtpFeedTest, AnOtherTypeAfterVideoIsReportedOncePerChange) {
  // The second 96 adds no report: another video packet has to come first, as 102 and 26 do before
  // 0.
  for (uint8_t type : {35, 96, 96, 102, 26, 0, 98, 8}) send(type);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  // 96 after video, then 0 after video again; 98 is analytics and 8 follows no video.
  EXPECT_EQ(std::count(heard_.kinds.begin(), heard_.kinds.end(), VideoStatusEvent::Kind_OtherVideoType), 2);
  FeedStatistics stats;
  ASSERT_TRUE(feed_->getStatistics(&stats));
  // Every packet counts, whatever its payload type, and the bytes include the 12-byte headers.
  EXPECT_EQ(stats.packets, 8u);
  EXPECT_EQ(stats.bytes, 8u * 20);
  EXPECT_EQ(stats.reserved, 0u);
}

TEST_F(RtpFeedTest, ASilentLiveFeedReportsAFailedConnection) {
  // An empty receive stands for silence. Before the session is connected it reports nothing; after
  // SC_Connected the same call gives exactly one event.
  feed_->receive(nullptr, 0);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_TRUE(heard_.kinds.empty());
  feed_->onSessionStateChanged(VideoSessionInfo{nullptr, nullptr, 0}, SC_Connected);
  feed_->receive(nullptr, 0);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(heard_.kinds, (std::vector<uint32_t>{VideoStatusEvent::Kind_ConnectFailed}));
}

}  // namespace
