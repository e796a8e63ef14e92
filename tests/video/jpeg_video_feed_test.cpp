#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fake_snapshot_camera.h"
#include "fake_video_session.h"
#include "fake_xcm_client.h"
#include "foundation/platform/counter.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "fakes/test_jpeg.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/feed/jpeg_video_feed.h"
#include "video/session/stream_setting.h"
#include "video_test_device.h"

using namespace video;

namespace {

// The snapshot routes: "/snap.jpg" (and "/snapN.jpg") serve a 16 x 16 picture, "/gone.jpg" answers 404,
// "/flaky.jpg" answers 404 to every third request and the picture to the others, "/gap.jpg" answers 404 for
// second 1000 and the picture for any other, "/long..." serves the picture at any path; all note their query
// parameters.
class JpegFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = jpegtest::makeJpeg(jpegtest::JpegParams{});
    http_.server().Get(R"(/snap\d?\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(std::string(picture_.begin(), picture_.end()), "image/jpeg");
    });
    http_.server().Get("/gone.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 404;
    });
    http_.server().Get("/flaky.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      if (++flaky_ % 3 == 0) {
        res.status = 404;
      } else {
        res.set_content(std::string(picture_.begin(), picture_.end()), "image/jpeg");
      }
    });
    http_.server().Get("/gap.jpg", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      if (req.get_param_value("sec") == "1000") {
        res.status = 404;
      } else {
        res.set_content(std::string(picture_.begin(), picture_.end()), "image/jpeg");
      }
    });
    http_.server().Get("/long.*", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(std::string(picture_.begin(), picture_.end()), "image/jpeg");
    });
    ASSERT_TRUE(http_.start());
  }
  void TearDown() override {
    if (feed_) {
      feed_->onSessionStopped();
      delete feed_;
    }
    http_.stop();
  }
  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    std::string q = req.path + "?JpegSize=" + req.get_param_value("JpegSize");
    if (req.has_param("sessionid")) q += "&sessionid=" + req.get_param_value("sessionid");
    if (req.has_param("sec")) q += "&sec=" + req.get_param_value("sec");
    queries_.push_back(q);
  }
  std::vector<std::string> queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  void start(const std::string& live, const std::string& replay, uint32_t state, float tweak, uint32_t flags = 0,
             IVideoSession* session = nullptr) {
    camera_ = std::make_unique<FakeSnapshotCamera>(http_.port(), live, replay);
    services_.heap = utils::defaultHeap();
    services_.device = dev_.device;
    services_.texturePool = dev_.pool;
    feed_ = new JpegVideoFeed(services_, &scheduler_, &client_);
    StreamSetting setting;
    setting.camera = camera_.get();
    feed_->onSessionStarted(setting, session);
    feed_->onSessionStateChanged(VideoSessionInfo{camera_.get(), camera_.get(), state}, SC_Connecting);
    feed_->requestStreamMode(StreamMode{StreamMode::Mode_Jpeg, tweak, flags}, nullptr, nullptr);
  }
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      feed_->update(nullptr, 0);
      scheduler_.advanceScheduler(sys::performanceCounter());
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }

  fakes::FakeHTTPServer http_;
  std::vector<uint8_t> picture_;
  std::mutex mutex_;
  std::vector<std::string> queries_;   // guarded by mutex_
  std::atomic<int> flaky_{0};
  VideoTestDevice dev_;
  VideoFrameScheduler scheduler_{dev_.pool};
  FakeXcmClient client_;
  VideoManagerServices services_;
  std::unique_ptr<FakeSnapshotCamera> camera_;
  JpegVideoFeed* feed_ = nullptr;
};

TEST_F(JpegFeedTest, LivePollingAsksForTheSizeOfTheParameterAndShowsThePictures) {
  const struct {
    float tweak;
    const char* path;
    const char* expected;
  } cases[] = {{0.2f, "/snap1.jpg", "/snap1.jpg?JpegSize=S"},
               {0.5f, "/snap2.jpg", "/snap2.jpg?JpegSize=M"},
               {0.9f, "/snap3.jpg", "/snap3.jpg?JpegSize=L"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    start(std::string(c.path) + "?JpegCam=1", "", 0, c.tweak);
    ASSERT_TRUE(feed_->isPolling());
    auto mine = [&] {
      std::vector<std::string> out;
      for (const std::string& q : queries()) {
        if (q.rfind(c.path, 0) == 0) out.push_back(q);
      }
      return out;
    };
    ASSERT_TRUE(waitFor([&] {
      const DecodedVideoFrame* f = scheduler_.getCurrentFrame();
      return f && f->width == 16 && mine().size() >= 3;
    }));
    for (const std::string& q : mine()) EXPECT_EQ(q, c.expected);
    feed_->onSessionStopped();
    delete feed_;
    feed_ = nullptr;
  }
}

// A full-HD snapshot in the pool as the program configures it: the picture lands in the 1920 x 1088
// luma bin and the 960 x 544 chroma bin, the frame covering 1080 of its rows, its pixels decoded.
TEST_F(JpegFeedTest, AFullHdSnapshotLandsInTheProgramsBins) {
  gfx::TextureBinDesc bins[gfx::TexturePool::MAX_NUM_BINS];
  ASSERT_TRUE(dev_.pool->configureBins(bins, gfx::applicationTextureBins(bins, 16384, false)));
  jpegtest::JpegParams params;
  params.width = 1920;
  params.height = 1080;
  picture_ = jpegtest::makeJpeg(params);
  start("/snap.jpg?JpegCam=1", "", 0, 0.9f);
  const DecodedVideoFrame* f = nullptr;
  ASSERT_TRUE(waitFor([&] {
    f = scheduler_.getCurrentFrame();
    return f != nullptr;
  }));
  EXPECT_EQ(f->width, 1920);
  EXPECT_EQ(f->height, 1080);
  ASSERT_NE(f->texturePlane, nullptr);
  ASSERT_NE(f->texturePlaneChroma, nullptr);
  const rhi::TextureDesc luma = rhi::getTextureDesc(f->texturePlane);
  const rhi::TextureDesc chroma = rhi::getTextureDesc(f->texturePlaneChroma);
  EXPECT_EQ(luma.width, 1920u);
  EXPECT_EQ(luma.height, 1088u);
  EXPECT_EQ(chroma.width, 960u);
  EXPECT_EQ(chroma.height, 544u);
  EXPECT_FLOAT_EQ(f->lumaRect[2] - f->lumaRect[0], 1.0f);
  EXPECT_FLOAT_EQ(f->lumaRect[3] - f->lumaRect[1], 1080.0f / 1088.0f);
  // Luma and chroma where the pattern is smooth, the last row and column among them.
  const rhi::NativeTexture* y = rhi::getNativeTexture(f->texturePlane);
  const rhi::NativeTexture* uv = rhi::getNativeTexture(f->texturePlaneChroma);
  for (const auto& [px, py] : {std::pair{30u, 30u}, {1000u, 1000u}, {1910u, 1079u}, {1919u, 1079u}}) {
    SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
    uint8_t rgb[3];
    jpegtest::patternRGB(px, py, rgb);
    const double wantY = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    const double wantU = 128 - 0.168736 * rgb[0] - 0.331264 * rgb[1] + 0.5 * rgb[2];
    const double wantV = 128 + 0.5 * rgb[0] - 0.418688 * rgb[1] - 0.081312 * rgb[2];
    EXPECT_NEAR(y->data[py * y->rowPitch + px], wantY, 3.0);
    const uint8_t* c = uv->data + (py / 2) * uv->rowPitch + (px / 2) * 2;
    EXPECT_NEAR(c[0] ^ 0x80, wantU, 3.0);  // chroma kept signed: each byte plus 128
    EXPECT_NEAR(c[1] ^ 0x80, wantV, 3.0);
  }
}

TEST_F(JpegFeedTest, ThreeFailedPicturesStopThePolling) {
  start("/gone.jpg?JpegCam=1", "", 0, 0.5f);
  ASSERT_TRUE(waitFor([&] { return !feed_->isPolling(); }));
  sys::sleepMs(200);
  EXPECT_EQ(queries().size(), 3u);
  EXPECT_EQ(feed_->failures(), 3u);
  EXPECT_EQ(scheduler_.getCurrentFrame(), nullptr);
}

// A live camera that fails three snapshots in a row has stopped sending pictures: the session hears it
// once (event 8, which reconnects). Replay's failures wait for the next seek and tell nothing.
TEST_F(JpegFeedTest, ThreeLiveFailuresInARowTellTheSession) {
  const struct {
    const char* live;
    const char* replay;
    uint32_t state;
    size_t events;
  } cases[] = {{"/gone.jpg?JpegCam=1", "", 0, 1}, {"", "/gone.jpg", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    FakeVideoSession session;
    start(c.live, c.replay, c.state, 0.5f, 0, &session);
    ASSERT_TRUE(waitFor([&] {
      return !feed_->isPolling() && session.count(VideoStatusEvent::Kind_ConnectFailed) >= c.events;
    }));
    EXPECT_EQ(feed_->failures(), JpegVideoFeed::MAX_FAILURES);
    feed_->onSessionStopped();   // waits for a completion still running
    EXPECT_EQ(session.count(VideoStatusEvent::Kind_ConnectFailed), c.events);
    delete feed_;
    feed_ = nullptr;
  }
}

// Only failures in a row count: a camera that fails every third snapshot keeps being polled, live
// and in replay.
TEST_F(JpegFeedTest, AGoodPictureClearsTheFailures) {
  const struct {
    const char* live;
    const char* replay;
    uint32_t state;
  } cases[] = {{"/flaky.jpg?JpegCam=1", "", 0}, {"", "/flaky.jpg", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    flaky_ = 0;
    start(c.live, c.replay, c.state, 0.5f);
    feed_->setSessionId(42);
    feed_->setPosition(90000ull * 1000);
    ASSERT_TRUE(waitFor([&] { return flaky_.load() >= 12 || !feed_->isPolling(); }));
    EXPECT_TRUE(feed_->isPolling());
    EXPECT_LT(feed_->failures(), JpegVideoFeed::MAX_FAILURES);
    feed_->onSessionStopped();
    delete feed_;
    feed_ = nullptr;
  }
}

// A query of 255 characters is sent; one of 256 would be cut short and ask for another picture, so it
// asks for nothing. Live adds "&JpegSize=M" to the path, replay (no session id yet) "?sessionid=0&JpegSize=L".
TEST_F(JpegFeedTest, AQueryLongerThan255CharactersAsksNothing) {
  auto livePath = [](size_t n) { return "/long" + std::string(n, 'a') + ".jpg?JpegCam=1"; };
  auto replayPath = [](size_t n) { return "/long" + std::string(n, 'b') + ".jpg"; };
  const struct {
    std::string live, replay;
    uint32_t state;
    bool sent;
  } cases[] = {{livePath(226), "", 0, false},
               {"", replayPath(224), 1, false},
               {livePath(225), "", 0, true},
               {"", replayPath(223), 1, true}};
  std::set<std::string> sent;
  for (const auto& c : cases) {
    const std::string path = (c.state == 0 ? c.live : c.replay).substr(0, c.state == 0 ? c.live.find('?') : std::string::npos);
    SCOPED_TRACE(path.size());
    start(c.live, c.replay, c.state, 0.5f);
    EXPECT_EQ(feed_->isPolling(), c.sent);
    if (c.sent) {
      ASSERT_TRUE(waitFor([&] {
        for (const std::string& q : queries()) {
          if (q.rfind(path + "?", 0) == 0) return true;
        }
        return false;
      }));
      sent.insert(path);
    }
    feed_->onSessionStopped();
    delete feed_;
    feed_ = nullptr;
  }
  // The refused ones came first: had they sent anything, it would have arrived before these.
  std::set<std::string> asked;
  for (const std::string& q : queries()) asked.insert(q.substr(0, q.find('?')));
  EXPECT_EQ(asked, sent);
}

// Three failures in a row stop the polling at that position only: a seek elsewhere polls again.
TEST_F(JpegFeedTest, ASeekAfterThreeFailuresPollsAgain) {
  start("", "/gap.jpg", 1, 0.5f, StreamMode::Flag_4);
  feed_->setSessionId(42);
  feed_->setSpeed(100);
  feed_->setPosition(90000ull * 1000);   // no recording there
  ASSERT_TRUE(waitFor([&] { return !feed_->isPolling() && queries().size() == 3; }));
  EXPECT_EQ(feed_->failures(), JpegVideoFeed::MAX_FAILURES);
  feed_->setPosition(90000ull * 1000 + 45000);   // the same second: still nothing
  EXPECT_FALSE(feed_->isPolling());
  feed_->setPosition(90000ull * 1001);
  ASSERT_TRUE(waitFor([&] {
    const DecodedVideoFrame* f = scheduler_.getCurrentFrame();
    return f && f->width == 16 && !feed_->isPolling();
  }));
  const std::vector<std::string> expected = {
      "/gap.jpg?JpegSize=M&sessionid=42&sec=1000", "/gap.jpg?JpegSize=M&sessionid=42&sec=1000",
      "/gap.jpg?JpegSize=M&sessionid=42&sec=1000", "/gap.jpg?JpegSize=M&sessionid=42&sec=1001"};
  EXPECT_EQ(queries(), expected);
}

TEST_F(JpegFeedTest, ReplayByTimeAsksOncePerSecondOfPosition) {
  start("", "/snap.jpg", 1, 0.5f, StreamMode::Flag_4);
  feed_->setSessionId(42);
  feed_->setSpeed(100);
  feed_->setPosition(90000ull * 1000);
  ASSERT_TRUE(waitFor([&] { return !feed_->isPolling() && !queries().empty(); }));
  feed_->setPosition(90000ull * 1000 + 45000);   // the same second: nothing new
  sys::sleepMs(100);
  feed_->setPosition(90000ull * 1001);
  ASSERT_TRUE(waitFor([&] { return queries().size() >= 2 && !feed_->isPolling(); }));
  const std::vector<std::string> expected = {"/snap.jpg?JpegSize=M&sessionid=42&sec=1000",
                                             "/snap.jpg?JpegSize=M&sessionid=42&sec=1001"};
  EXPECT_EQ(queries(), expected);
}

}  // namespace
