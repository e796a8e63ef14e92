/*
 * Checks a pool that lends out textures from size bins: which bin serves a request, when a bin
 * grows, what trimming destroys, and which calls are refused or fatal. Most tests configure bins,
 * acquire and release textures, and compare pointers, descriptions or the device's count of live
 * textures. Bins can be replaced only while no texture is handed out, so tests that configure
 * twice release everything in between. The last test uses a heap that stalls a large allocation,
 * to show that other threads can still use the pool meanwhile.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/utils/heap.h"

namespace {

class TexturePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = rhi::createDevice(utils::defaultHeap(), {});
    pool = gfx::createTexturePool(utils::defaultHeap(), device, 1);
  }
  void TearDown() override {
    // The pool goes before the device that its textures belong to. Some tests end with textures
    // still handed out, so the zero count below also requires destroying the pool to destroy
    // those.
    gfx::destroyTexturePool(pool);
    EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
    rhi::destroyDevice(device);
  }
  void configureApplicationBins() {
    gfx::TextureBinDesc bins[8];
    uint32_t n = gfx::applicationTextureBins(bins, 16384, false);
    // A failed ASSERT returns only from this helper; the calling test carries on.
    ASSERT_TRUE(pool->configureBins(bins, n));
  }
  uint32_t liveTextures() const { return rhi::getPoolCount(device, rhi::POOL_TEXTURES); }

  rhi::Device* device = nullptr;
  gfx::TexturePool* pool = nullptr;
};

TEST_F(TexturePoolTest, ApplicationBinsByLargestSide) {
  gfx::TextureBinDesc bins[8];
  struct Case {
    uint32_t side;
    bool nv12Targets;
    uint32_t count;
  };
  // Bins with a side above the limit are left out: 2048 leaves six of the eight and 1024 leaves
  // three. Eight is also the size of the array above.
  const Case cases[] = {{16384, false, 8}, {4096, true, 8}, {2048, false, 6}, {1024, false, 3}};
  for (const Case& c : cases) {
    uint32_t n = gfx::applicationTextureBins(bins, c.side, c.nv12Targets);
    EXPECT_EQ(n, c.count) << c.side;
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_LE(bins[i].width, c.side);
      EXPECT_LE(bins[i].height, c.side);
      EXPECT_EQ(bins[i].bindFlags, c.nv12Targets ? 3u : 1u);
    }
  }
}

TEST_F(TexturePoolTest, ConfigureMakesTheInitialTextures) {
  configureApplicationBins();
  EXPECT_EQ(liveTextures(), 24u);  // six bins of four
}

TEST_F(TexturePoolTest, AcquireChoosesTheBinThatWastesLeast) {
  configureApplicationBins();
  struct Case {
    uint32_t w, h, format;
    uint32_t binW, binH;  // 0: null
  };
  // 1920x1080 fits 1920x1088 with eight spare rows, while one more column needs 3840x2176. 800x600
  // skips 960x544 because 600 rows exceed 544. 3841x100 takes 4096x4096 despite its low height,
  // since 3840 is too narrow. Format 9 has no bin and 4097 is wider than any, so both give null.
  const Case cases[] = {
      {1920, 1080, 1, 1920, 1088}, {1921, 1080, 1, 3840, 2176}, {800, 600, 6, 1920, 1088},
      {960, 544, 1, 960, 544},     {3841, 100, 1, 4096, 4096},  {100, 100, 9, 0, 0},
      {4097, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    rhi::Texture* t = pool->acquire(c.w, c.h, c.format);
    if (!c.binW) {
      EXPECT_EQ(t, nullptr) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
    rhi::TextureDesc d = rhi::getTextureDesc(t);
    EXPECT_EQ(d.width, c.binW);
    EXPECT_EQ(d.height, c.binH);
    EXPECT_EQ(d.format, c.format);
    pool->release(t);
  }
}

TEST_F(TexturePoolTest, ReleasedTexturesAreReusedOldestFirst) {
  configureApplicationBins();
  rhi::Texture* t[4];
  for (auto& x : t) x = pool->acquire(1920, 1080, 1);
  // Given back in the order t[0] to t[3], and handed out again from t[0]; reuse of the latest
  // first would return t[3].
  for (auto* x : t) pool->release(x);
  EXPECT_EQ(pool->acquire(1920, 1080, 1), t[0]);
  EXPECT_EQ(pool->acquire(1920, 1080, 1), t[1]);
}

TEST_F(TexturePoolTest, BinsStopAtTheirMaximum) {
  // The fifth number is how many textures a bin starts with, the sixth its maximum. So a takes the
  // ready 64x64, b grows that bin to its limit of two, c takes the single 128x128, and d gets
  // null.
  const gfx::TextureBinDesc bins[] = {{64, 64, 1, 1, 1, 2, -1}, {128, 128, 1, 1, 0, 1, -1}};
  ASSERT_TRUE(pool->configureBins(bins, 2));
  rhi::Texture* a = pool->acquire(64, 64, 1);
  rhi::Texture* b = pool->acquire(64, 64, 1);
  rhi::Texture* c = pool->acquire(64, 64, 1);  // the small bin is full: the larger one grows
  rhi::Texture* d = pool->acquire(64, 64, 1);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(rhi::getTextureDesc(c).width, 128u);
  EXPECT_EQ(d, nullptr);
  pool->release(b);
  EXPECT_EQ(pool->acquire(64, 64, 1), b);
}

TEST_F(TexturePoolTest, AtFiveHundredTwelveTexturesOnlyFreeOnesAreHandedOut) {
  const gfx::TextureBinDesc bins[] = {{8, 8, 1, 1, 0, 1000, -1}, {16, 16, 1, 1, 1, 1, -1}};
  ASSERT_TRUE(pool->configureBins(bins, 2));
  std::vector<rhi::Texture*> small;
  // The 16x16 bin already holds one texture, so 511 more bring the pool to 512. The 8x8 bin allows
  // 1000 yet cannot grow further, and the next request falls through to the free 16x16.
  for (int i = 0; i < 511; ++i) small.push_back(pool->acquire(8, 8, 1));
  EXPECT_EQ(liveTextures(), 512u);
  rhi::Texture* larger = pool->acquire(8, 8, 1);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(rhi::getTextureDesc(larger).width, 16u);
  EXPECT_EQ(pool->acquire(8, 8, 1), nullptr);
  pool->release(small[0]);
  EXPECT_EQ(pool->acquire(8, 8, 1), small[0]);
}

TEST_F(TexturePoolTest, TrimDestroysFreeTexturesAboveTheKeepCount) {
  struct Case {
    int handedOut;
    uint32_t left;  // textures of the bin after the trim
  };
  // The bin keeps 16 and holds 20 before the trim. With 6 out, 14 are free and four of them go,
  // leaving 16. With 18 out, only the two free ones can go, leaving 18, above the keep count.
  const Case cases[] = {{6, 16}, {18, 18}};
  for (const Case& c : cases) {
    const gfx::TextureBinDesc bins[] = {{32, 32, 1, 1, 0, 64, 16}};
    ASSERT_TRUE(pool->configureBins(bins, 1));
    std::vector<rhi::Texture*> out;
    for (int i = 0; i < 20; ++i) out.push_back(pool->acquire(32, 32, 1));
    for (int i = c.handedOut; i < 20; ++i) pool->release(out[i]);
    pool->trim();
    EXPECT_EQ(liveTextures(), c.left) << c.handedOut;
    // The emptied slots are reused by later growth.
    for (int i = 0; i < c.handedOut; ++i) pool->release(out[i]);
    std::vector<rhi::Texture*> again;
    for (int i = 0; i < 20; ++i) again.push_back(pool->acquire(32, 32, 1));
    EXPECT_EQ(liveTextures(), 20u);
    // Everything must be back before the next case, or its configureBins would be refused.
    for (rhi::Texture* t : again) pool->release(t);
  }
}

TEST_F(TexturePoolTest, ReconfiguringWhileTexturesAreOutIsRefused) {
  configureApplicationBins();
  rhi::Texture* t = pool->acquire(960, 544, 1);
  gfx::TextureBinDesc one[] = {{64, 64, 1, 1, 1, 4, -1}};
  EXPECT_FALSE(pool->configureBins(one, 1));
  EXPECT_EQ(rhi::getTextureDesc(t).width, 960u);  // still alive and still the pool's
  pool->release(t);
  EXPECT_TRUE(pool->configureBins(one, 1));
  // The accepted configuration destroyed the 24 earlier textures and made the one that the new bin
  // starts with.
  EXPECT_EQ(liveTextures(), 1u);
}

TEST_F(TexturePoolTest, FatalMisuse) {
  gfx::TextureBinDesc bins[9] = {};
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
  // so the pool in this process is untouched and the test can go on.
  EXPECT_DEATH(pool->configureBins(bins, 9), "numDescs <= MAX_NUM_BINS");
  configureApplicationBins();
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_R8_UNORM;
  desc.width = desc.height = 4;
  rhi::Texture* stranger = rhi::createTexture(device, desc);
  EXPECT_DEATH(pool->release(stranger), "Condition \"0\" failed");
  rhi::Texture* t = pool->acquire(480, 272, 6);
  pool->release(t);
  EXPECT_DEATH(pool->release(t), "Texture released twice");
  // The pool does not own this texture, and TearDown expects the device to have none left.
  rhi::destroyTexture(stranger);
}

// Decoder threads take and give back planes at the same time.
TEST_F(TexturePoolTest, ManyThreads) {
  configureApplicationBins();
  auto decode = [this] {
    for (int i = 0; i < 300; ++i) {
      rhi::Texture* luma = pool->acquire(960, 540, 1);
      rhi::Texture* chroma = pool->acquire(480, 270, 6);
      if (luma) pool->release(luma);
      if (chroma) pool->release(chroma);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(decode);
  for (std::thread& t : threads) t.join();
  // Every plane came back: the pool holds none out, so it may be configured again.
  EXPECT_GE(liveTextures(), 24u);
  // Configuring zero bins is accepted only with nothing handed out, and it empties the pool.
  EXPECT_TRUE(pool->configureBins(nullptr, 0));
  EXPECT_EQ(liveTextures(), 0u);
}

// Once armed, holds every allocation of a video plane's size until opened, or for at most ten
// seconds.
class GatedHeap final : public utils::IHeap {
 public:
  void* allocate(uint64_t size, uint64_t alignment) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // A 1920x1088 plane of one byte per texel takes at least 2,088,960 bytes and is held. A
    // 960x544 plane of two bytes needs 1,044,480 and passes, provided its allocation is not padded
    // to twice that.
    if (armed_ && size >= 1920 * 1088) {
      entered_ = true;
      changed_.notify_all();
      // Waiting releases mutex_, so open() and smaller allocations on other threads can get in.
      // After ten seconds the allocation goes ahead anyway, and the test fails instead of hanging.
      if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; })) timedOut_ = true;
    }
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override { utils::defaultHeap()->deallocate(block); }

  void arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
  }
  void waitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool timedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, entered_ = false, open_ = false, timedOut_ = false;
};

// A thread making a new texture holds neither the pool's lock nor the device's: others give
// textures back and take free and new small ones meanwhile.
TEST(TexturePoolMaking, OtherThreadsGoOnWhileATextureIsMade) {
  GatedHeap gate;
  rhi::Device* device = rhi::createDevice(&gate, {});
  gfx::TexturePool* pool = gfx::createTexturePool(utils::defaultHeap(), device, 0);
  // The large bin starts empty, so the maker thread's acquire has to allocate. The small bin
  // starts with one texture, so second must be newly made while the maker is held.
  const gfx::TextureBinDesc bins[] = {{1920, 1088, rhi::FORMAT_R8_UNORM, 1, 0, 4, -1},
                                      {960, 544, rhi::FORMAT_R8G8_SNORM, 1, 1, 4, -1}};
  ASSERT_TRUE(pool->configureBins(bins, 2));
  rhi::Texture* small = pool->acquire(960, 540, rhi::FORMAT_R8G8_SNORM);
  ASSERT_NE(small, nullptr);
  // Armed only now, so that no allocation made during the setup is held.
  gate.arm();
  rhi::Texture* made = nullptr;
  std::thread maker([&] { made = pool->acquire(1920, 1080, rhi::FORMAT_R8_UNORM); });
  gate.waitUntilEntered();
  pool->release(small);
  EXPECT_EQ(pool->acquire(960, 540, rhi::FORMAT_R8G8_SNORM), small);
  rhi::Texture* second = pool->acquire(960, 540, rhi::FORMAT_R8G8_SNORM);
  EXPECT_NE(second, nullptr);
  // Refused: the texture being made counts as handed out.
  EXPECT_FALSE(pool->configureBins(bins, 2));
  gate.open();
  maker.join();
  // Had a call above been blocked by the maker, the gate would have opened only by its time limit
  // and set this flag.
  EXPECT_FALSE(gate.timedOut());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(rhi::getTextureDesc(made).width, 1920u);
  pool->release(made);
  pool->release(small);
  pool->release(second);
  EXPECT_EQ(pool->acquire(1920, 1080, rhi::FORMAT_R8_UNORM), made);
  pool->release(made);
  gfx::destroyTexturePool(pool);
  EXPECT_EQ(rhi::getPoolCount(device, rhi::POOL_TEXTURES), 0u);
  rhi::destroyDevice(device);
}

}  // namespace
