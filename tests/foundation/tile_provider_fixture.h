/*
 * Gives a map test a TileDataProvider that talks to a local fake proxy, and removes everything
 * afterwards. SetUp() builds what the provider needs, desc() packs it into a description and
 * create() starts the provider. The test's own thread drives the main queue and update() through
 * the pump methods, so a test has to pump for replies to be handled.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_tile_proxy.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

// A provider against the fake tile proxy (trusted through its certificate as PEM), with its own
// cache folder, main and timed task queues and a CPU graphics device. Small disk cache.
class TileProviderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X characters, so the pattern has to be a writable
    // array, not a literal.
    char pattern[] = "/tmp/tile_provider_XXXXXX";
    directory_ = mkdtemp(pattern);
    std::string path = directory_ + "/tiledataprovider.cache";
    // Widens byte by byte, which is right only for ASCII; this path is ASCII.
    cachePath_.assign(path.begin(), path.end());
    ASSERT_TRUE(proxy_.start());
    ASSERT_TRUE(proxy_.certificate()->writePem(directory_ + "/proxy.pem"));
    net::setTrustedCertificateFile((directory_ + "/proxy.pem").c_str());
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
    sys::setMainTaskQueue(queue_);
    timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
    device_ = rhi::createDevice(utils::defaultHeap(), {});
    proxyURL_ = proxy_.baseURL();
  }
  void TearDown() override {
    // The provider goes first, while the device and the timed queue it was given still exist.
    provider_.reset();
    rhi::destroyDevice(device_);
    sys::destroyTaskQueueTimed(timed_);
    // Unset before the queue is destroyed, so the main queue is not left pointing at freed memory.
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(queue_);
    net::setTrustedCertificateFile(nullptr);
    std::filesystem::remove_all(directory_);
  }

  map::TileDataProviderDesc desc(const char* language = "en-US") {
    map::TileDataProviderDesc d;
    d.languageTag = language;
    // Borrowed from the member, like proxyURL below; the fixture has to outlive the use of the
    // description.
    d.cachePath = cachePath_.c_str();
    d.diskTileCount = 64;
    d.diskTileBytes = 65536;
    d.gpuSlotCount = gpuSlots_;
    d.device = device_;
    d.connectivity = nullptr;
    d.timedQueue = timed_;
    d.proxyURL = proxyURL_.c_str();
    d.clientId = "testclient00001";
    return d;
  }
  // Creates the provider and waits until its reachability reply is handled: status 1 for a new
  // contingent period after 200, else the refusal.
  map::TileDataProvider& create(const char* language = "en-US") {
    provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc(language));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
    // reference.
    EXPECT_TRUE(pumpUntil([&] { return provider_->getStatus() != map::TPS_Reachable; }));
    return *provider_;
  }
  int32_t attributionProvider() {
    int32_t id = provider_->lockAttribution()->record.provider;
    provider_->unlockAttribution();
    return id;
  }
  void pumpOnce() {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    if (provider_) provider_->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Runs the main loop until the condition holds; false after 10 s without it.
  bool pumpUntil(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one met during the last pass still counts.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pumpOnce();
    }
    return true;
  }
  void pumpFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) pumpOnce();
  }

  fakes::FakeTileProxy proxy_;
  std::string directory_;
  std::u16string cachePath_;
  std::string proxyURL_;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::TaskQueueTimed* timed_ = nullptr;
  rhi::Device* device_ = nullptr;
  std::unique_ptr<map::TileDataProvider> provider_;
  // Read by desc(), so a test that wants another count sets it before create().
  uint32_t gpuSlots_ = 256;
};
