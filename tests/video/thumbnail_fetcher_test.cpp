/*
 * Drives the thumbnail fetcher against simulated devices and against a local HTTP server that can
 * hold its replies. The test's thread pumps the task queue while the fetcher's callback stores
 * copies of the results under a mutex, and the tests wait on the number of records. User words
 * number the requests, so a lost or doubled result shows. Holding the server or the callback
 * forces states that timing alone would rarely give: a full queue, and results still waiting at
 * destruction.
 */
#include "video/thumbnail/thumbnail_fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_test_site.h"
#include "fakes/fake_http_server.h"
#include "foundation/net/net_address.h"

using namespace video;

namespace {

// The pixels are an own copy, so a record outlives the callback; the pointer inside data is
// cleared.
struct Record {
  ThumbnailData data;
  std::vector<uint8_t> pixels;
};

// The clock burnt into devicesim's pictures: 3 x 5 glyphs at (4, 4), two pixels per dot.
const uint8_t GLYPHS[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 2, 0, 2, 0}};

// Reads the eight characters of the burnt-in clock back as text. A character takes four dots of
// two pixels, so the third one starts at x = 4 + 2 * 4 * 2 = 20. Each row becomes three bits with
// the left dot highest, and a pattern that matches no glyph reads as '?'.
std::string readClock(const Record& r) {
  auto luma = [&](int x, int y) {
    const uint8_t* p = r.pixels.data() + y * r.data.stride + x * 4;   // B, G, R, A
    return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
  };
  std::string text;
  for (int c = 0; c < 8; ++c) {
    uint8_t rows[5] = {};
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        int x = 4 + (c * 4 + col) * 2, y = 4 + row * 2;
        // A dot is the average of its four pixels, which evens out compression noise before the
        // threshold.
        double v = (luma(x, y) + luma(x + 1, y) + luma(x, y + 1) + luma(x + 1, y + 1)) / 4;
        if (v > 215) rows[row] |= 1 << (2 - col);
      }
    }
    char found = '?';
    for (int g = 0; g < 11; ++g) {
      if (std::memcmp(rows, GLYPHS[g], 5) == 0) found = g == 10 ? ':' : char('0' + g);
    }
    text += found;
  }
  return text;
}

class ThumbnailFetcherTest : public DeviceTestSite {
 protected:
  // The fetcher must go while the site's task queue still exists.
  void TearDown() override {
    fetcher_.reset();
    DeviceTestSite::TearDown();
  }

  void create(const std::string& host, uint16_t port, const char* user = "service",
              const char* password = "service") {
    net::NetAddress a;
    a.init();
    a.setHost(host.c_str(), port);
    a.setCredentials(user, password, false);
    fetcher_ = std::make_unique<ThumbnailFetcher>(utils::defaultHeap(), queue_, a, &onThumbnail, this);
  }
  // Numbers the requests from firstWord, so a second batch can continue the first one's numbering.
  // The request array ends with this method.
  void request(uint32_t session, const std::vector<uint64_t>& times, uint32_t firstWord = 0) {
    std::vector<ThumbnailRequest> requests(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      requests[i].flags = TRF_Milliseconds;
      requests[i].height = 120;
      requests[i].pixelFormat = PF_BGRA8;
      requests[i].userWord = firstWord + i;
    }
    fetcher_->requestThumbnail(session, times.data(), requests.data(), static_cast<uint32_t>(times.size()),
                               nullptr);
  }

  // The record is stored before the wait, so a test can count it while the callback is held.
  // Waiting releases mutex_, which lets the test's thread read records and lift the hold.
  static void onThumbnail(ThumbnailData* data, uint32_t count, void* context) {
    auto* self = static_cast<ThumbnailFetcherTest*>(context);
    EXPECT_EQ(count, 1u);
    Record r{*data, {}};
    if (data->pixels) r.pixels.assign(data->pixels, data->pixels + size_t(data->stride) * data->height);
    r.data.pixels = nullptr;
    {
      std::unique_lock lock(self->mutex_);
      self->records_.push_back(std::move(r));
      self->cv_.wait(lock, [self] { return !self->holdCallback_; });
    }
  }
  size_t recordCount() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  std::vector<Record> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  void holdCallbacks(bool hold) {
    std::lock_guard lock(mutex_);
    holdCallback_ = hold;
    cv_.notify_all();
  }

  // Declared before the members the callback uses, so by default it would be destroyed after them.
  // TearDown therefore resets it explicitly.
  std::unique_ptr<ThumbnailFetcher> fetcher_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Record> records_;   // guarded by mutex_
  bool holdCallback_ = false;     // guarded by mutex_
};

// Times are in 90 kHz ticks, so 90 ticks make a millisecond.
constexpr uint64_t SECOND = 90000;

TEST_F(ThumbnailFetcherTest, PicturesOfDevicesimShowTheirMomentsWithFourDownloadsAtMost) {
  devicesim::Faults slow;
  // Slow replies make the downloads overlap, so the in-flight counts below mean something.
  slow.replyDelayMs = 200;
  startSite(1, slow);
  devicesim::DeviceInfo d = sim_->device(0);
  create(d.address, d.httpPort);

  // The first of five moments runs alone; then four run at once, and later ones keep four busy.
  std::vector<uint64_t> times = {3 * SECOND + SECOND / 4};
  // Moments lie 1.32 s apart from one minute on, so minutes, seconds and frames of the clock all
  // get exercised.
  for (int i = 0; i < 9; ++i) times.push_back(60 * SECOND + i * (SECOND + SECOND * 32 / 100));
  request(7, {times.begin(), times.begin() + 5});
  request(7, {times.begin() + 5, times.end()}, 5);
  ASSERT_TRUE(pumpUntil([&] { return recordCount() == 10; }));
  // Each moment is asked twice: without credentials, then with the answer to the challenge.
  devicesim::HttpStats stats = sim_->httpStats(0);
  EXPECT_EQ(stats.requests, 20u);
  ASSERT_EQ(stats.targets.size(), 20u);
  EXPECT_EQ(stats.targets[0], "/replay.jpg?sessionid=7&sec=3&height=120&quality=0&ms=250");
  EXPECT_EQ(stats.targets[1], stats.targets[0]);
  EXPECT_EQ(stats.authorizations[0], "");
  EXPECT_EQ(stats.authorizations[1], "Digest");
  EXPECT_EQ(stats.inFlightAtArrival[0], 1u);
  EXPECT_EQ(stats.inFlightAtArrival[1], 1u);
  EXPECT_EQ(stats.inFlightAtArrival[2], 1u);   // the first had ended before the others started
  EXPECT_LE(stats.maxInFlight, 4u);
  // The lower bound is loose because the exact overlap depends on timing.
  EXPECT_GE(stats.maxInFlight, 2u);

  std::vector<Record> all = records();
  EXPECT_EQ(all[0].data.userWord, 0u);
  std::map<uint64_t, int> seen;
  for (const Record& r : all) {
    SCOPED_TRACE(r.data.userWord);
    ++seen[r.data.userWord];
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_EQ(r.data.pixelFormat, uint32_t{PF_BGRA8});
    EXPECT_EQ(r.data.height, 120u);
    EXPECT_EQ(r.data.width, 212u);
    EXPECT_FLOAT_EQ(r.data.scale, 1.0f);
    const uint64_t ms = r.data.time / 90;
    char clock[16];
    // The last field counts frames at 25 per second: 61.32 s is 61320 ms and reads 01:01:08.
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", unsigned(ms / 60000 % 60), unsigned(ms / 1000 % 60),
                  unsigned(ms % 1000 * 25 / 1000));
    EXPECT_EQ(readClock(r), clock);
  }
  // Ten records with ten different user words mean that each request was answered exactly once.
  EXPECT_EQ(seen.size(), 10u);
}

// The device gives its replay pictures only to its own accounts; any other gets a record
// without pixels for each moment.
TEST_F(ThumbnailFetcherTest, OnlyTheDevicesAccountsGetItsReplayPictures) {
  startSite(1);
  const devicesim::DeviceInfo d = sim_->device(0);
  const struct {
    const char* user;
    const char* password;
    bool pictures;
  } cases[] = {
      {"service", "service", true},
      {"live", "live", true},
      {"service", "wrong", false},
      {"nobody", "service", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    {
      std::lock_guard lock(mutex_);
      records_.clear();
    }
    create(d.address, d.httpPort, c.user, c.password);
    request(7, {3 * SECOND, 61 * SECOND});
    ASSERT_TRUE(pumpUntil([&] { return recordCount() == 2; }));
    // Ends this account's fetcher before its records are judged, so no late callback can reach the
    // next account's list.
    fetcher_.reset();
    for (const Record& r : records()) {
      EXPECT_EQ(r.data.pixelFormat, uint32_t{PF_BGRA8});
      EXPECT_EQ(!r.pixels.empty(), c.pictures);
    }
  }
}

// Replaces the device with a server whose reply is text instead of a picture, and which can be
// made to hold its replies.
class ThumbnailFetcherFakeTest : public ThumbnailFetcherTest {
 protected:
  void SetUp() override {
    ThumbnailFetcherTest::SetUp();
    server_.server().Get("/replay.jpg", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(serverMutex_);
      serverCv_.wait(lock, [this] { return !holdServer_; });
      res.set_content("not a picture", "text/plain");
    });
    ASSERT_TRUE(server_.start());
    create("127.0.0.1", static_cast<uint16_t>(server_.port()));
  }
  void TearDown() override {
    // A handler still waiting would keep its request open, so the hold is lifted before the
    // fetcher and the server shut down.
    releaseServer();
    fetcher_.reset();
    server_.stop();
    ThumbnailFetcherTest::TearDown();
  }
  void releaseServer() {
    std::lock_guard lock(serverMutex_);
    holdServer_ = false;
    serverCv_.notify_all();
  }

  fakes::FakeHTTPServer server_;
  std::mutex serverMutex_;
  std::condition_variable serverCv_;
  bool holdServer_ = false;   // guarded by serverMutex_
};

TEST_F(ThumbnailFetcherFakeTest, AReplyThatIsNoPictureGivesARecordWithoutPixels) {
  request(7, {SECOND});
  ASSERT_TRUE(pumpUntil([&] { return recordCount() == 1; }));
  Record r = records()[0];
  // A failed picture keeps the requested format and time but has zero size and scale, which tells
  // it apart from a dropped request with PF_None and scale 1.
  EXPECT_EQ(r.data.pixelFormat, uint32_t{PF_BGRA8});
  EXPECT_TRUE(r.pixels.empty());
  EXPECT_EQ(r.data.scale, 0.0f);
  EXPECT_EQ(r.data.width, 0u);
  EXPECT_EQ(r.data.height, 0u);
  EXPECT_EQ(r.data.time, SECOND);
}

// A pixel format the fetcher does not know is a caller's fault: the box shows its condition.
TEST_F(ThumbnailFetcherFakeTest, AnUnknownPixelFormatIsFatal) {
  // This style runs the death test in a freshly started process, because forking one that already
  // has threads is unreliable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThumbnailRequest r;
        r.flags = TRF_Milliseconds;
        r.height = 120;
        r.pixelFormat = 7;
        fetcher_->requestThumbnail(7, &SECOND, &r, 1, nullptr);
        pumpUntil([] { return false; });
      },
      "Condition \"outputFmt != gfx::DecodedImage::CS_Invalid\" failed!\n\n\nFile: "
      "\tvideo/thumbnail/thumbnail_fetcher\\.cpp");
}

TEST_F(ThumbnailFetcherFakeTest, SessionZeroAsksNothingAndThe33rdRequestPushesOutTheOldest) {
  request(0, {SECOND, 2 * SECOND});
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(recordCount(), 0u);
  EXPECT_EQ(server_.requestCount(), 0u);

  {
    std::lock_guard lock(serverMutex_);
    // With replies held, no download can finish, so the one record that arrives must be the
    // request pushed out.
    holdServer_ = true;
  }
  std::vector<uint64_t> times;
  for (int i = 0; i < 33; ++i) times.push_back(uint64_t(i) * SECOND);
  request(7, times);
  ASSERT_TRUE(pumpUntil([&] { return recordCount() == 1; }));
  Record pushed = records()[0];
  EXPECT_EQ(pushed.data.userWord, 0u);
  EXPECT_EQ(pushed.data.pixelFormat, uint32_t{PF_None});
  EXPECT_TRUE(pushed.pixels.empty());
  EXPECT_FLOAT_EQ(pushed.data.scale, 1.0f);
  releaseServer();
  ASSERT_TRUE(pumpUntil([&] { return recordCount() == 33; }));
  std::map<uint64_t, int> seen;
  for (const Record& r : records()) ++seen[r.data.userWord];
  // Lifting the hold lets the other 32 finish; with the one pushed out, all 33 requests are
  // reported once each.
  EXPECT_EQ(seen.size(), 33u);
}

TEST_F(ThumbnailFetcherFakeTest, DestroyingReportsEveryWaitingResultOnce) {
  holdCallbacks(true);   // the worker stays in the first callback
  std::vector<uint64_t> times;
  for (int i = 0; i < 9; ++i) times.push_back(uint64_t(i) * SECOND);
  request(7, times);
  // One result is in the callback and at least four more requests have reached the server, so
  // results can pile up behind it.
  ASSERT_TRUE(pumpUntil([&] { return recordCount() == 1 && server_.requestCount() >= 5; }));
  // Let the last replies land as waiting results.
  for (int i = 0; i < 40; ++i) {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    sys::sleepMs(5);
  }
  // Taken before destruction as an upper limit: a request that never reached the server gives no
  // record here.
  const size_t answered = server_.requestCount();
  // The reset below occupies this thread, so another one must free the held callback. The delay
  // lets destruction begin first.
  std::thread release([this] {
    sys::sleepMs(100);
    holdCallbacks(false);
  });
  fetcher_.reset();
  release.join();
  std::vector<Record> all = records();
  ASSERT_GE(all.size(), 2u);
  EXPECT_LE(all.size(), answered);
  std::map<uint64_t, int> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(++seen[all[i].data.userWord], 1) << all[i].data.userWord;
    if (i > 0) {
      // The first record was delivered normally; the rest were still waiting and are reported as
      // dropped, without a format.
      EXPECT_EQ(all[i].data.pixelFormat, uint32_t{PF_None});
      EXPECT_FLOAT_EQ(all[i].data.scale, 1.0f);
    }
  }
}

}  // namespace
