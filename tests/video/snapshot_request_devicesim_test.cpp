/*
 * Runs a simulated two-camera site and asks the image cache for camera 0's snapshot under five
 * accounts in turn. The cache works through the main task queue, so the test pumps that queue
 * until the key is no longer pending, then looks the picture up. Afterwards the simulator's
 * request log shows how each request authenticated.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "devicesim/simulator.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/net/http_image_cache.h"

namespace {

// A device's snapshot through the image cache by address record and path: the picture arrives
// only for the device's own account, by Digest, and no request line or Basic header carries the
// credentials.
class SnapshotRequestDevicesimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    tasks_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, nullptr);
    sys::setMainTaskQueue(tasks_);
    cache_ = std::make_unique<HTTPImageCache>(16, utils::defaultHeap());
  }
  // The cache goes first, while the task queue and the simulator it works with still exist. The
  // queue is withdrawn as the main one before it is destroyed.
  void TearDown() override {
    cache_.reset();
    sys::setMainTaskQueue(nullptr);
    if (tasks_) sys::destroyTaskQueueManaged(tasks_);
    if (sim_) sim_->stop();
  }
  // The port is read back from the running simulator, because SetUp leaves all ports at 0.
  net::NetAddress addressOf(size_t device, const char* user, const char* password) const {
    const devicesim::DeviceInfo info = sim_->device(device);
    net::NetAddress address;
    address.init();
    EXPECT_TRUE(address.setHost(info.address.c_str(), info.httpPort));
    EXPECT_TRUE(address.setCredentials(user, password, false));
    return address;
  }
  // Runs queued tasks on the test's thread and gives up after 2000 passes of 5 ms, about ten
  // seconds.
  bool pump(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      sys::processTasks(tasks_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  uitest::FakeGraphicsContext graphics_;
  // Declared after graphics_, so the scope ends before the context it points to.
  uitest::ScopedGraphicsContext scope_{&graphics_};
  std::unique_ptr<devicesim::Simulator> sim_;
  sys::TaskQueueManaged* tasks_ = nullptr;
  std::unique_ptr<HTTPImageCache> cache_;
};

TEST_F(SnapshotRequestDevicesimTest, OnlyTheCamerasAccountGetsItsPictureByDigest) {
  const struct {
    const char* user;
    const char* password;
    bool arrives;
  } cases[] = {
      {"service", "service", true},
      {"live", "live", true},
      {"service", "wrong", false},
      {"nobody", "service", false},
      {"", "", false},
  };
  // A new key for each account keeps a picture fetched for an earlier account from answering a
  // later lookup.
  uint64_t key = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    ASSERT_TRUE(cache_->requestImage(key, addressOf(0, c.user, c.password), "/snap.jpg?JpegCam=1"));
    // Pending ends for refused accounts too, so the wait covers both outcomes and the lookup tells
    // them apart.
    ASSERT_TRUE(pump([&] { return !cache_->isPending(key); }));
    HTTPImageCache::CachedImage* entry = cache_->lookup(key, 60000);
    EXPECT_EQ(entry != nullptr, c.arrives);
    if (entry) {
      // The live loop's test pattern, 320 x 180.
      auto* bitmap = uitest::FakeGraphicsContext::bitmapOf(entry->picture->getHandle());
      EXPECT_EQ(bitmap->width, 320u);
      EXPECT_EQ(bitmap->height, 180u);
      cache_->release(entry);
    }
    ++key;
  }
  const devicesim::HttpStats stats = sim_->httpStats(0);
  // An empty log would let the loop below pass without checking anything.
  ASSERT_FALSE(stats.targets.empty());
  ASSERT_EQ(stats.targets.size(), stats.authorizations.size());
  size_t digests = 0;
  for (size_t i = 0; i < stats.targets.size(); ++i) {
    EXPECT_EQ(stats.targets[i], "/snap.jpg?JpegCam=1");
    EXPECT_NE(stats.authorizations[i], "Basic");
    digests += stats.authorizations[i] == "Digest";
  }
  // Every account answered the challenge once; the one without a name never does.
  EXPECT_EQ(digests, 4u);
  // The second camera saw no request, so the address record alone chose the device.
  EXPECT_EQ(sim_->httpStats(1).requests, 0u);
}

}  // namespace
