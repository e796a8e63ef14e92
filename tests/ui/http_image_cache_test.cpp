/*
 * Exercises the image cache end to end against a local HTTP server, with a fake graphics context
 * in place of real drawing. A request downloads a picture in the background, and the result
 * reaches the cache only while the main task queue is being run, so the tests drive that queue
 * themselves until a key stops being pending. Lookups then hand out counted references which the
 * tests must give back with release. Live bitmap counts in the fake context show whether pictures
 * were really freed. The cache has to go before the queue and the graphics context it works with.
 */
#include "ui/net/http_image_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/fake_http_server.h"
#include "fakes/test_jpeg.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "ui/core/rendering/ui_bitmap.h"

namespace {

class HTTPImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queue must exist and be registered as the main one before a test makes its first
    // request, since pump runs this queue and no other.
    tasks_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, nullptr);
    sys::setMainTaskQueue(tasks_);
    // /pic/W/H answers a JPEG of that size; /cut/W/H the first half of one.
    server_.server().Get(R"(/(pic|cut)/(\d+)/(\d+))", [](const httplib::Request& r, httplib::Response& response) {
      jpegtest::JpegParams params;
      params.width = static_cast<uint32_t>(std::stoul(r.matches[2]));
      params.height = static_cast<uint32_t>(std::stoul(r.matches[3]));
      params.quality = 100;
      auto bytes = jpegtest::makeJpeg(params);
      // Half the bytes still hold the header, so the decoder can learn the full size although the
      // picture data ends early.
      if (r.matches[1] == "cut") bytes.resize(bytes.size() / 2);
      response.set_content(std::string(bytes.begin(), bytes.end()), "image/jpeg");
    });
    ASSERT_TRUE(server_.start());
  }
  void TearDown() override {
    // The cache goes first, while the main queue is still registered and alive. The queue is
    // destroyed last, once nothing can be posted to it through the main-queue pointer.
    cache_.reset();
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(tasks_);
  }

  std::string url(const std::string& path) const { return server_.baseURL() + path; }
  // Runs the main queue until the condition holds (bounded, so that a fault fails the test).
  bool pump(const std::function<bool()>& done) {
    // 2000 rounds with a 5 ms sleep bound the wait at no less than 10 seconds. The condition is
    // tested after the tasks have run, so a result delivered in this round is seen at once.
    for (int i = 0; i < 2000; ++i) {
      sys::processTasks(tasks_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Returns false when the request is refused or the wait runs out. True only means that the key
  // is no longer pending: a failed download ends that way too, so callers must use lookup to learn
  // whether a picture arrived.
  bool fetch(uint64_t key, const std::string& path) {
    if (!cache_->requestImage(key, url(path).c_str())) return false;
    // Holds because no main-queue task has run yet, however quickly the server may have answered.
    EXPECT_TRUE(cache_->isPending(key));
    return pump([&] { return !cache_->isPending(key); });
  }

  // Declared first and therefore destroyed last. Its destructor asserts that no bitmap is left
  // alive, so the cache must have released its pictures by then.
  uitest::FakeGraphicsContext graphics_;
  uitest::ScopedGraphicsContext scope_{&graphics_};
  sys::TaskQueueManaged* tasks_ = nullptr;
  fakes::FakeHTTPServer server_;
  std::unique_ptr<HTTPImageCache> cache_ = std::make_unique<HTTPImageCache>(128, utils::defaultHeap());
};

TEST_F(HTTPImageCacheTest, DownloadBecomesABitmapFoundUntilTooOld) {
  ASSERT_TRUE(fetch(1, "/pic/40/24"));
  HTTPImageCache::CachedImage* entry = cache_->lookup(1, 60000);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(UIBitmap::isValid(entry->picture));
  auto* bitmap = uitest::FakeGraphicsContext::bitmapOf(entry->picture->getHandle());
  EXPECT_EQ(bitmap->width, 40u);
  EXPECT_EQ(bitmap->height, 24u);
  EXPECT_FLOAT_EQ(bitmap->dpiX, 96.0f);
  // BGRA of the pattern at (20, 10).
  const uint32_t pixel = bitmap->pixels[10 * 40 + 20];
  uint8_t rgb[3];
  jpegtest::patternRGB(20, 10, rgb);
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in the low byte. JPEG is lossy even at
  // quality 100, hence the tolerance of 12 per channel.
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), rgb[0], 12);
  EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), rgb[1], 12);
  EXPECT_NEAR(static_cast<int>(pixel & 0xFF), rgb[2], 12);
  // The count is 1 after the first lookup, so the cache's own hold on an entry is not counted.
  // Each successful lookup adds one, and the two releases below bring it back to 0.
  EXPECT_EQ(entry->referenceCount, 1u);
  EXPECT_EQ(cache_->lookup(1, 60000), entry);
  EXPECT_EQ(entry->referenceCount, 2u);
  cache_->release(entry);
  cache_->release(entry);
  // Released entries keep their picture for a later lookup within the age limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The entry is at least 100 ms old, so a limit of 50 ms hides it. The age limit belongs to the
  // lookup and evicts nothing: the next call, with 60000, finds the same entry.
  EXPECT_EQ(cache_->lookup(1, 50), nullptr);
  HTTPImageCache::CachedImage* again = cache_->lookup(1, 60000);
  EXPECT_EQ(again, entry);
  cache_->release(again);
  EXPECT_EQ(cache_->lookup(2, 60000), nullptr);
}

TEST_F(HTTPImageCacheTest, FailedDownloadsLeaveNoEntry) {
  // Both rounds use key 5, which also shows that a failed download leaves the key free to be
  // requested again.
  for (const char* path : {"/status/404", "/status/200"}) {  // not found, not a JPEG
    ASSERT_TRUE(fetch(5, path)) << path;
    EXPECT_FALSE(cache_->isPending(5));
    EXPECT_EQ(cache_->lookup(5, 60000), nullptr) << path;
  }
  EXPECT_FALSE(cache_->requestImage(6, ""));
  EXPECT_FALSE(cache_->requestImage(6, nullptr));
  EXPECT_EQ(graphics_.liveCount(), 0u);
}

TEST_F(HTTPImageCacheTest, TruncatedPictureArrivesFullSize) {
  ASSERT_TRUE(fetch(3, "/cut/64/48"));
  HTTPImageCache::CachedImage* entry = cache_->lookup(3, 60000);
  ASSERT_NE(entry, nullptr);
  auto* bitmap = uitest::FakeGraphicsContext::bitmapOf(entry->picture->getHandle());
  // Only the size is checked, as the content of the missing lower part depends on the decoder.
  EXPECT_EQ(bitmap->width, 64u);
  EXPECT_EQ(bitmap->height, 48u);
  cache_->release(entry);
}

TEST_F(HTTPImageCacheTest, KeepCallbackHandsOutAndFullCacheDrops) {
  cache_ = std::make_unique<HTTPImageCache>(2, utils::defaultHeap());
  std::vector<uint64_t> offered;
  // Returning true keeps a reference for the callback's owner, which must release it later. The
  // lambda refers to a local vector, so each fetch below is waited for before the test body ends.
  cache_->setKeepCallback([&offered](HTTPImageCache*, HTTPImageCache::CachedImage* entry) {
    offered.push_back(entry->key);
    return true;
  });
  ASSERT_TRUE(fetch(10, "/pic/8/8"));
  ASSERT_TRUE(fetch(11, "/pic/8/8"));
  // Both entries are held now: the third picture is dropped and its key stops being pending.
  ASSERT_TRUE(fetch(12, "/pic/8/8"));
  EXPECT_EQ(offered, (std::vector<uint64_t>{10, 11}));
  HTTPImageCache::CachedImage* held = cache_->lookup(10, 60000);
  ASSERT_NE(held, nullptr);
  // One reference comes from the callback and one from this lookup, so two releases are needed
  // before the entry can be reused.
  EXPECT_EQ(held->referenceCount, 2u);
  EXPECT_EQ(cache_->lookup(12, 60000), nullptr);
  cache_->release(held);
  cache_->release(held);
  // A released entry is reused for the next picture once the other stays held.
  ASSERT_TRUE(fetch(13, "/pic/8/8"));
  EXPECT_EQ(cache_->lookup(10, 60000), nullptr);
  HTTPImageCache::CachedImage* fresh = cache_->lookup(13, 60000);
  ASSERT_NE(fresh, nullptr);
  // Key 11 is still held, so the entry that had key 10 is the only one free. The same address now
  // carries key 13, and key 10 can no longer be found.
  EXPECT_EQ(fresh, held);
  cache_->release(fresh);
  cache_->release(fresh);
}

TEST_F(HTTPImageCacheTest, CancelClearAndDestroyWithDownloadsInFlight) {
  ASSERT_TRUE(cache_->requestImage(20, url("/slow/300").c_str()));
  cache_->cancelRequest(20);
  EXPECT_FALSE(cache_->isPending(20));
  ASSERT_TRUE(fetch(21, "/pic/16/16"));
  // The one live bitmap belongs to key 21; the cancelled key 20 contributes none.
  EXPECT_EQ(graphics_.liveCount(), 1u);
  ASSERT_TRUE(cache_->requestImage(22, url("/slow/200").c_str()));
  cache_->clear();
  EXPECT_FALSE(cache_->isPending(22));
  // clear drops finished pictures as well as pending requests, so key 21 is gone and its bitmap is
  // freed.
  EXPECT_EQ(cache_->lookup(21, 60000), nullptr);
  EXPECT_EQ(graphics_.liveCount(), 0u);
  // Nothing arrives any more, also after the slow reply has been sent.
  for (int i = 0; i < 80; ++i) {
    sys::processTasks(tasks_, sys::UNLIMITED_BUDGET);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(graphics_.liveCount(), 0u);

  // Fills every request place. This also needs the cancelled and cleared requests to have given
  // theirs back, or one of these would be refused before the limit is reached.
  for (uint64_t key = 30; key < 30 + HTTPImageCache::QUEUE_ITEMS; ++key) {
    ASSERT_TRUE(cache_->requestImage(key, url("/slow/100").c_str())) << key;
  }
  EXPECT_FALSE(cache_->requestImage(99, url("/pic/8/8").c_str()));
  EXPECT_FALSE(cache_->isPending(99));
  cache_.reset();  // in flight: nothing runs on the destroyed cache
  // Runs whatever the downloads may have posted before the reset; such a task must not touch the
  // cache that is gone.
  sys::processTasks(tasks_, sys::UNLIMITED_BUDGET);
}

TEST_F(HTTPImageCacheTest, AddressRecordAndPathKeepCredentialsOutOfTheRequestLine) {
  // The handler runs on a server thread while the test reads the list, so both sides take this
  // lock.
  std::mutex seenMutex;
  std::vector<std::string> seen;
  server_.server().Get("/seen.jpg", [&](const httplib::Request& r, httplib::Response& response) {
    {
      std::lock_guard lock(seenMutex);
      seen.push_back(r.target + " " + r.get_header_value("Authorization"));
    }
    jpegtest::JpegParams params;
    params.width = 12;
    params.height = 10;
    auto bytes = jpegtest::makeJpeg(params);
    response.set_content(std::string(bytes.begin(), bytes.end()), "image/jpeg");
  });
  net::NetAddress address;
  address.init();
  ASSERT_TRUE(address.setHost("127.0.0.1", static_cast<uint16_t>(server_.port())));
  // The password contains ':' and '@', which separate the parts of a URL, so pasting it into one
  // would change how the address is read.
  ASSERT_TRUE(address.setCredentials("service", "s3cret:@x", false));
  ASSERT_TRUE(cache_->requestImage(40, address, "/seen.jpg?JpegCam=2"));
  ASSERT_TRUE(pump([&] { return !cache_->isPending(40); }));
  HTTPImageCache::CachedImage* entry = cache_->lookup(40, 60000);
  ASSERT_NE(entry, nullptr);
  cache_->release(entry);
  {
    // Over plain http no Basic header goes out unasked, and no URL carries the password.
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), 1u);
    // The entry is the target, a space and the Authorization header, so the trailing space stands
    // for an absent or empty header.
    EXPECT_EQ(seen[0], "/seen.jpg?JpegCam=2 ");
  }

  const std::string longest = "/seen.jpg?" + std::string(245, 'a');
  // The prefix has 10 characters, and 10 + 245 = 255 is the longest path accepted. One more
  // character makes the request fail.
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_TRUE(cache_->requestImage(41, address, longest.c_str()));
  EXPECT_FALSE(cache_->requestImage(42, address, (longest + "a").c_str()));  // refused, never cut
  EXPECT_FALSE(cache_->isPending(42));
  net::NetAddress empty;
  empty.init();
  EXPECT_FALSE(cache_->requestImage(43, empty, "/seen.jpg"));
  EXPECT_FALSE(cache_->requestImage(43, address, nullptr));
  EXPECT_FALSE(cache_->isPending(43));
  // The handler for key 41 appends to the local list too, so the test must not return while that
  // download is running.
  ASSERT_TRUE(pump([&] { return !cache_->isPending(41); }));
}

}  // namespace
