#include "foundation/map/tile_data_provider.h"

#include <gtest/gtest.h>

#include <lodepng.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/test_jpeg.h"
#include "foundation/map/tile_test_url.h"
#include "foundation/net/connectivity_manager.h"
#include "foundation/platform/wall_clock.h"
#include "tile_provider_fixture.h"

namespace {

using fakes::FakeTileProxy;
using map::TileKey;
using map::TileSlot;

uint64_t wallMs() { return sys::utcTimeNow() / 90 + 946684800000ull; }

// Holds every tile that arrives, as a renderer would.
struct TileHolder {
  std::vector<TileSlot*> slots;
  static void onTile(void* ctx, const void* event, const utils::CallbackList::Entry&) {
    auto* self = static_cast<TileHolder*>(ctx);
    auto* e = static_cast<const map::TileUpdateEvent*>(event);
    e->slots->refCount += 1;
    self->slots.push_back(e->slots);
  }
  bool has(TileKey key) const {
    for (TileSlot* s : slots) {
      if (s->key == key.value()) return true;
    }
    return false;
  }
};

struct StatusLog {
  std::vector<uint32_t> statuses;
  static void onUpdate(void* ctx, const void* event, const utils::CallbackList::Entry&) {
    static_cast<StatusLog*>(ctx)->statuses.push_back(static_cast<const map::ProviderUpdateEvent*>(event)->status);
  }
};

class TileDataProviderTest : public TileProviderFixture {
 protected:
  void TearDown() override {
    if (provider_) {
      for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
      provider_->unsubscribeTileUpdates(nullptr, &holder_);
      provider_->unsubscribeProviderUpdates(nullptr, &log_);
    }
    TileProviderFixture::TearDown();
  }
  void hold() { ASSERT_TRUE(provider_->subscribeTileUpdates(&TileHolder::onTile, &holder_)); }
  void request(TileKey key) {
    EXPECT_EQ(provider_->acquireTile(this, key, 0, false, false), nullptr);
    provider_->processPendingRequests();
  }
  // The slot texture's pixel (RGB) of a slot at (x, y).
  uint32_t slotPixel(const TileSlot* slot, uint32_t x, uint32_t y) {
    const rhi::NativeTexture* t = rhi::getNativeTexture(provider_->getTileTexture());
    const uint8_t* p = t->data + t->sliceStride * slot->slotIdx + uint64_t(y) * t->rowPitch + x * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  void restartProvider() {
    for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
    holder_.slots.clear();
    provider_->unsubscribeTileUpdates(nullptr, &holder_);
    provider_.reset();
    create();
    hold();
  }

  TileHolder holder_;
  StatusLog log_;
};

TEST_F(TileDataProviderTest, SlotZeroHoldsTheCheckerboardAndTheAttributionArrives) {
  create();
  const rhi::NativeTexture* t = rhi::getNativeTexture(provider_->getTileTexture());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->arraySize, 256u);
  struct Case {
    uint32_t x, y;
    uint8_t grey;
  } cases[] = {{0, 0, 100}, {15, 15, 100}, {16, 0, 104}, {0, 16, 104}, {16, 16, 100}, {255, 0, 104}, {255, 255, 100}};
  for (const Case& c : cases) {
    const uint8_t* p = t->data + uint64_t(c.y) * t->rowPitch + c.x * 4;
    EXPECT_EQ(p[0], c.grey) << c.x << "," << c.y;
    EXPECT_EQ(p[1], c.grey);
    EXPECT_EQ(p[2], c.grey);
    EXPECT_EQ(p[3], 255);
  }
  const map::TileAttribution* a = provider_->lockAttribution();
  EXPECT_EQ(int32_t{a->record.provider}, 7);
  EXPECT_EQ(std::u16string(a->record.text), u"(c) Test Maps");
  EXPECT_STREQ(a->record.link, "https://maps.example/terms");
  EXPECT_EQ(uint32_t{a->record.foregroundColor}, 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t{a->record.backgroundColor}, 0x00000080u);
  EXPECT_EQ(int{a->record.anchor}, 3);
  EXPECT_EQ(int32_t{a->record.offsetY}, 6);
  ASSERT_EQ(uint32_t{a->record.numLogoSizes} * a->record.numLogoColors, 2u);
  EXPECT_EQ(a->logos[0].logoId, 32u << 16);
  EXPECT_EQ(a->logos[1].logoId, 32u << 16 | 1);
  EXPECT_GT(a->logos[1].byteCount, 8u);
  EXPECT_EQ(std::memcmp(a->logos[1].bytes, "\x89PNG", 4), 0);
  provider_->unlockAttribution();
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.dailyLimit, 1000u);
  EXPECT_EQ(c.tilesUsed, 0u);
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_NewPeriod));
}

TEST_F(TileDataProviderTest, TilesArriveLandInTheCacheAndAreServedFromItAfterARestart) {
  create();
  hold();
  std::vector<TileKey> keys = {TileKey(1, 0, 0), TileKey(1, 1, 0), TileKey(1, 0, 1), TileKey(1, 1, 1)};
  for (TileKey k : keys) request(k);
  ASSERT_TRUE(pumpUntil([&] { return holder_.slots.size() == keys.size(); }));
  EXPECT_EQ(proxy_.tileRequests(), keys.size());
  std::set<uint16_t> slotsUsed;
  for (TileSlot* s : holder_.slots) {
    TileKey k(s->key);
    EXPECT_EQ(slotPixel(s, 250, 250), FakeTileProxy::tileColor(k.zoomLevel(), k.tileX(), k.tileY()));
    EXPECT_EQ(slotPixel(s, 15, 9), 0xFFFFFFu) << "the zoom digit is written at the top left";
    slotsUsed.insert(s->slotIdx);
  }
  EXPECT_EQ(slotsUsed.size(), keys.size());
  EXPECT_EQ(slotsUsed.count(0), 0u);
  EXPECT_EQ(proxy_.lastTileQuery().find("clientId=testclient00001&"), 0u);

  restartProvider();
  // The attribution came back from the cache file already at creation.
  const map::TileAttribution* a = provider_->lockAttribution();
  EXPECT_EQ(int32_t{a->record.provider}, 7);
  EXPECT_EQ(a->logos[1].logoId, 32u << 16 | 1);
  EXPECT_EQ(std::memcmp(a->logos[1].bytes, "\x89PNG", 4), 0);
  provider_->unlockAttribution();
  for (TileKey k : keys) request(k);
  ASSERT_TRUE(pumpUntil([&] { return holder_.slots.size() == keys.size(); }));
  EXPECT_EQ(proxy_.tileRequests(), keys.size()) << "served from the cache file without a request";
  for (TileSlot* s : holder_.slots) {
    TileKey k(s->key);
    EXPECT_EQ(slotPixel(s, 250, 250), FakeTileProxy::tileColor(k.zoomLevel(), k.tileX(), k.tileY()));
  }
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, 0u) << "cached tiles do not count";
}

// The cache file is made when a map first asks for a tile, the user's alone, and then holds the
// attribution that arrived before it was made.
TEST_F(TileDataProviderTest, TheCacheFileIsMadeAtTheFirstTileRequestForTheUserAlone) {
  const std::string file = directory_ + "/tiledataprovider.cache";
  create();
  pumpFor(50);
  EXPECT_FALSE(std::filesystem::exists(file)) << "no file while no map asked for a tile";
  hold();
  request(TileKey(1, 0, 0));
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(pumpUntil([&] { return holder_.slots.size() == 1; }));

  // Without an answer from the proxy the attribution can come only from the file.
  proxy_.setInfoStatus(500);
  for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
  holder_.slots.clear();
  provider_->unsubscribeTileUpdates(nullptr, &holder_);
  provider_.reset();
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  const map::TileAttribution* a = provider_->lockAttribution();
  EXPECT_EQ(int32_t{a->record.provider}, 7) << "the attribution known before the file was made is in it";
  EXPECT_EQ(a->logos[1].logoId, 32u << 16 | 1);
  provider_->unlockAttribution();
}

TEST_F(TileDataProviderTest, TilesOfAnotherSizeAreRefusedAndTheirSlotStaysFree) {
  gpuSlots_ = 8;
  create();
  hold();
  // 512 × 256 still fits an upload buffer but not a slot.
  struct Case {
    uint32_t w, h;
  } cases[] = {{512, 256}, {256, 255}, {128, 128}};
  for (const Case& c : cases) {
    proxy_.setTileSize(c.w, c.h);
    size_t before = proxy_.tileRequests();
    request(TileKey(6, c.w, c.h));
    ASSERT_TRUE(pumpUntil([&] { return proxy_.tileRequests() > before && provider_->inFlightCount() == 0; }));
    pumpFor(20);
    EXPECT_TRUE(holder_.slots.empty()) << c.w << "x" << c.h;
  }
  proxy_.setTileSize(256, 256);
  for (uint32_t i = 0; i < provider_->slotCount() - 1; ++i) request(TileKey(8, i, 0));
  ASSERT_TRUE(pumpUntil([&] {
    provider_->processPendingRequests();
    return holder_.slots.size() == provider_->slotCount() - 1;
  })) << "every slot but the checkerboard's is still free";
}

// The maximum tile age of a reply holds even when its attribution does not parse, also for a
// cache file made only later, at the first tile request.
TEST_F(TileDataProviderTest, TheTileAgeOfAReplyWithoutAttributionReachesALaterCacheFile) {
  proxy_.setInfoJson("{\"maxTileAgeInDays\":2,\"maxNumTilesPerDayAndUser\":1000,\"attribution\":{}}");
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  ASSERT_TRUE(pumpUntil([&] {
    map::TileContingent c;
    provider_->getTileContingent(&c);
    return c.dailyLimit == 1000;
  }));
  hold();
  request(TileKey(2, 0, 1));
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(TileKey(2, 0, 1)); }));
  FILE* file = std::fopen((directory_ + "/tiledataprovider.cache").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  uint32_t header[5] = {};
  ASSERT_EQ(std::fread(header, sizeof header, 1, file), 1u);
  std::fclose(file);
  EXPECT_EQ(header[4], 2u * 86400);
}

// A tile decoded but not yet uploaded is still on its way: asking for it again in that gap loads
// it no second time (from the cache or the proxy) and it arrives once.
TEST_F(TileDataProviderTest, ATileAskedForBetweenDecodingAndUploadArrivesOnce) {
  create();
  hold();
  const TileKey key(6, 5, 5);
  request(key);
  // The main loop stands still meanwhile: no update, so the decoded tile waits for its upload.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while ((proxy_.tileRequests() == 0 || provider_->inFlightCount() != 0) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reply stores the file too
  EXPECT_EQ(provider_->acquireTile(this, key, 0, false, false), nullptr);
  provider_->processPendingRequests();
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(key); }));
  pumpFor(100);
  size_t arrivals = 0;
  for (TileSlot* s : holder_.slots) arrivals += s->key == key.value();
  EXPECT_EQ(arrivals, 1u);
  EXPECT_EQ(proxy_.tileRequests(), 1u);
}

// A tile whose file is larger than a cache slot is still shown; only the cache leaves it out.
TEST_F(TileDataProviderTest, ATileLargerThanACacheSlotIsShownUncached) {
  std::vector<uint8_t> rgba(256 * 256 * 4);
  std::mt19937 random(3);
  for (uint8_t& byte : rgba) byte = uint8_t(random());
  unsigned char* png = nullptr;
  size_t size = 0;
  ASSERT_EQ(lodepng_encode32(&png, &size, rgba.data(), 256, 256), 0u);
  const std::string body(reinterpret_cast<const char*>(png), size);
  std::free(png);
  ASSERT_GT(body.size(), 65536u);  // the fixture's cache slot
  create();
  hold();
  proxy_.setTileBody(body);
  const TileKey key(4, 3, 3);
  request(key);
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(key); }));
  proxy_.setTileBody("");
  for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
  holder_.slots.clear();
  restartProvider();
  request(key);
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(key); }));
  EXPECT_EQ(proxy_.tileRequests(), 2u) << "not in the cache, downloaded again";
}

// The cache file keeps the logos of earlier attributions in its table; the record read back at
// start gets the logos it names by their ids, not whatever stands first in the table.
TEST_F(TileDataProviderTest, TheCachedAttributionGetsItsOwnLogosBack) {
  create();
  hold();
  request(TileKey(2, 1, 1));  // the cache file is made, with the logos of size 32
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(TileKey(2, 1, 1)); }));
  proxy_.setLogoSize(48);
  restartProvider();
  auto firstLogo = [&] {
    uint32_t id = provider_->lockAttribution()->logos[0].logoId;
    provider_->unlockAttribution();
    return id;
  };
  ASSERT_TRUE(pumpUntil([&] { return firstLogo() == 48u << 16; }));
  pumpFor(50);

  // Offline: the attribution comes from the cache file alone.
  proxy_.setInfoStatus(500);
  for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
  holder_.slots.clear();
  provider_->unsubscribeTileUpdates(nullptr, &holder_);
  provider_.reset();
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  const map::TileAttribution* a = provider_->lockAttribution();
  EXPECT_EQ(uint32_t{a->record.logoSizes[0]}, 48u);
  EXPECT_EQ(a->logos[0].logoId, 48u << 16);
  EXPECT_EQ(a->logos[1].logoId, 48u << 16 | 1);
  ASSERT_NE(a->logos[1].bytes, nullptr);
  EXPECT_EQ(std::memcmp(a->logos[1].bytes, "\x89PNG", 4), 0);
  provider_->unlockAttribution();
}

// A tile that arrives while every slot is held has nowhere to go, but its download is kept: asked
// for again once a slot is free, it comes from the cache, not from a second counted download.
TEST_F(TileDataProviderTest, ATileWithoutAFreeSlotIsKeptInTheCache) {
  gpuSlots_ = 3;  // slots 1 and 2 for tiles
  create();
  hold();
  request(TileKey(5, 1, 1));
  request(TileKey(5, 2, 1));
  ASSERT_TRUE(pumpUntil([&] { return holder_.slots.size() == 2; }));
  const TileKey third(5, 3, 1);
  request(third);
  ASSERT_TRUE(pumpUntil([&] { return proxy_.tileRequests() == 3 && provider_->inFlightCount() == 0; }));
  pumpFor(20);
  EXPECT_FALSE(holder_.has(third));
  provider_->releaseTile(holder_.slots[0]);
  holder_.slots.erase(holder_.slots.begin());
  request(third);
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(third); }));
  EXPECT_EQ(proxy_.tileRequests(), 3u) << "served from the cache";
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, 3u);
}

// A 200 whose body is no tile picture is not kept: the tile is downloaded again when it is next
// asked for, and a restart does not find the bad bytes in the cache file either.
TEST_F(TileDataProviderTest, AnswersThatAreNoTilePictureStayOutOfTheCache) {
  std::vector<uint8_t> png = FakeTileProxy::tilePng(3, 1, 1);
  const std::string whole(png.begin(), png.end());
  jpegtest::JpegParams params;
  params.width = params.height = 256;
  const std::vector<uint8_t> jpegBytes = jpegtest::makeJpeg(params);
  const std::string jpeg(jpegBytes.begin(), jpegBytes.end());
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"text", "<html>Service temporarily unavailable</html>"},
      {"truncated png", whole.substr(0, whole.size() / 2)},
      {"png header only", whole.substr(0, 33)},
      {"jpeg start only", std::string("\xFF\xD8\xFF\xE0", 4)},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() * 2 / 3)},
  };
  uint32_t y = 0;
  for (const Case& c : cases) {
    create();
    hold();
    TileKey key(3, 1, y++);
    proxy_.setTileBody(c.body);
    size_t before = proxy_.tileRequests();
    request(key);
    ASSERT_TRUE(pumpUntil([&] { return proxy_.tileRequests() == before + 1 && provider_->inFlightCount() == 0; }))
        << c.name;
    pumpFor(20);
    EXPECT_FALSE(holder_.has(key)) << c.name;
    proxy_.setTileBody("");
    request(key);
    ASSERT_TRUE(pumpUntil([&] { return holder_.has(key); })) << c.name << ": downloaded again";
    EXPECT_EQ(proxy_.tileRequests(), before + 2) << c.name;
    for (TileSlot* s : holder_.slots) provider_->releaseTile(s);
    holder_.slots.clear();
    provider_->unsubscribeTileUpdates(nullptr, &holder_);
    provider_.reset();
  }
  // A whole JPEG is a tile.
  create();
  hold();
  proxy_.setTileBody(jpeg);
  request(TileKey(3, 2, 2));
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(TileKey(3, 2, 2)); }));
  proxy_.setTileBody("");
}

// A cache path too long to keep is no cache: cut to the kept length it would name another file,
// which the cache would empty and resize.
TEST_F(TileDataProviderTest, ACachePathTooLongToKeepLeavesOtherFilesAlone) {
  const std::string longPath = directory_ + "/" + std::string(300, 'c');
  const std::string victim = longPath.substr(0, 255);
  {
    FILE* file = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("precious", file);
    std::fclose(file);
  }
  cachePath_.assign(longPath.begin(), longPath.end());
  create();
  hold();
  request(TileKey(1, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(TileKey(1, 0, 0)); })) << "tiles come without a cache";
  EXPECT_EQ(std::filesystem::file_size(victim), 8u);
}

TEST_F(TileDataProviderTest, ConnectivityToTheInternetAsksTheInformationAgain) {
  struct Connectivity : net::ConnectivityManager {
    utils::CallbackList::Function fn = nullptr;
    void* ctx = nullptr;
    uint32_t state() const override { return net::CONNECTIVITY_INTERNET; }
    bool subscribe(utils::CallbackList::Function f, void* c) override {
      fn = f;
      ctx = c;
      return true;
    }
    void unsubscribe(utils::CallbackList::Function, void* c) override {
      if (c == ctx) fn = nullptr;
    }
    void notify(uint32_t state) {
      net::ConnectivityEvent event = {0, state};
      fn(ctx, &event, utils::CallbackList::Entry{ctx, fn, 0});
    }
  } connectivity;
  map::TileDataProviderDesc d = desc();
  d.connectivity = &connectivity;
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), d);
  ASSERT_TRUE(pumpUntil([&] { return provider_->getStatus() == map::TPS_NewPeriod; }));
  ASSERT_NE(connectivity.fn, nullptr);
  connectivity.notify(net::CONNECTIVITY_LOCAL);
  pumpFor(20);
  EXPECT_EQ(proxy_.infoRequests(), 1u);
  connectivity.notify(net::CONNECTIVITY_INTERNET);
  ASSERT_TRUE(pumpUntil([&] { return proxy_.infoRequests() == 2 && proxy_.reachabilityRequests() == 2; }));
  provider_.reset();
  EXPECT_EQ(connectivity.fn, nullptr);
}

TEST_F(TileDataProviderTest, AReleasedSlotIsFoundAgainWithoutADownload) {
  create();
  hold();
  TileKey key(3, 2, 5);
  request(key);
  ASSERT_TRUE(pumpUntil([&] { return holder_.has(key); }));
  TileSlot* slot = holder_.slots[0];
  provider_->releaseTile(slot);
  holder_.slots.clear();
  EXPECT_EQ(slot->refCount, 0);
  TileSlot* again = provider_->acquireTile(this, key, 0, true, false);
  EXPECT_EQ(again, slot);
  EXPECT_EQ(again->refCount, 1);
  EXPECT_EQ(provider_->acquireTile(this, key, 0, true, false), slot);
  EXPECT_EQ(slot->refCount, 2);
  provider_->releaseTile(slot);
  provider_->releaseTile(slot);
  EXPECT_EQ(proxy_.tileRequests(), 1u);
  EXPECT_EQ(provider_->acquireTile(this, TileKey(3, 0, 0), 0, true, false), nullptr) << "lookup only";
}

TEST_F(TileDataProviderTest, TheContingentStopsFetchingAtTheAnnouncedCount) {
  constexpr uint32_t LIMIT = 3;
  proxy_.setDailyLimit(LIMIT);
  create();
  hold();
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  for (uint32_t i = 0; i < LIMIT + 3; ++i) {
    TileKey key(4, i, 1);
    request(key);
    pumpUntil([&] {
      provider_->processPendingRequests();
      return holder_.has(key) || (provider_->getStatus() == map::TPS_ContingentUsedUp && provider_->inFlightCount() == 0);
    });
  }
  ASSERT_TRUE(pumpUntil([&] { return proxy_.contingentReports() == 1; }));
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_ContingentUsedUp));
  EXPECT_EQ(proxy_.tileRequests(), LIMIT) << "the tile that reaches the limit shows it; none after";
  ASSERT_TRUE(pumpUntil([&] { return holder_.slots.size() == LIMIT; }));
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, LIMIT);
  EXPECT_EQ(log_.statuses, std::vector<uint32_t>{map::TPS_ContingentUsedUp});
  pumpFor(50);
  EXPECT_EQ(proxy_.contingentReports(), 1u);
}

// Downloads stop at the tile that reaches the limit, so that tile must show the used-up contingent
// even when it ends an outage: no later tile would.
TEST_F(TileDataProviderTest, TheTileThatReachesTheLimitAfterAnOutageStillShowsIt) {
  constexpr uint32_t LIMIT = 2;
  proxy_.setDailyLimit(LIMIT);
  create();
  hold();
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  auto fetch = [&](TileKey key) {
    request(key);
    return pumpUntil([&] {
      provider_->processPendingRequests();
      return holder_.has(key);
    });
  };
  ASSERT_TRUE(fetch(TileKey(4, 0, 1)));
  proxy_.setTileStatus(503);
  request(TileKey(4, 1, 1));
  ASSERT_TRUE(pumpUntil([&] { return provider_->getStatus() == map::TPS_Unavailable && provider_->inFlightCount() == 0; }));
  proxy_.setTileStatus(0);
  ASSERT_TRUE(fetch(TileKey(4, 2, 1)));
  ASSERT_TRUE(pumpUntil([&] { return proxy_.contingentReports() == 1; }));
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_ContingentUsedUp));
  request(TileKey(4, 3, 1));
  pumpFor(50);
  EXPECT_EQ(proxy_.tileRequests(), 3u) << "none past the limit";
  EXPECT_EQ(proxy_.contingentReports(), 1u);
  EXPECT_EQ(log_.statuses, (std::vector<uint32_t>{map::TPS_Unavailable, map::TPS_ContingentUsedUp}));
  provider_->cancelRequestsOutside(this, 4, 0, 0, 0, 0);
}

// Without the information no contingent is known (limit 0): tiles are neither counted nor
// stopped.
TEST_F(TileDataProviderTest, AFailedInformationRequestLeavesTilesUncounted) {
  proxy_.setInfoStatus(500);
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  ASSERT_TRUE(pumpUntil([&] { return proxy_.infoRequests() == 1; }));
  pumpFor(20);
  hold();
  for (uint32_t i = 0; i < 4; ++i) {
    TileKey key(4, i, 2);
    request(key);
    ASSERT_TRUE(pumpUntil([&] {
      provider_->processPendingRequests();
      return holder_.has(key);
    })) << i;
  }
  EXPECT_EQ(proxy_.tileRequests(), 4u);
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.dailyLimit, 0u);
  EXPECT_EQ(c.tilesUsed, 0u);
  pumpFor(20);
  EXPECT_EQ(proxy_.contingentReports(), 0u);
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_Reachable));
  EXPECT_TRUE(log_.statuses.empty());
}

TEST_F(TileDataProviderTest, ReachabilityAnswersSetTheStatus) {
  struct Case {
    int reply;
    uint32_t status;
  } cases[] = {{403, map::TPS_AccessRefused}, {503, map::TPS_Unavailable}, {500, map::TPS_Unavailable}};
  for (const Case& c : cases) {
    proxy_.setReachabilityStatus(c.reply);
    create();
    EXPECT_EQ(provider_->getStatus(), c.status) << c.reply;
    provider_.reset();
  }
}

TEST_F(TileDataProviderTest, TileRepliesOf503And407) {
  create();
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  proxy_.failNextTileWith407();
  request(TileKey(2, 1, 1));
  ASSERT_TRUE(pumpUntil([&] { return proxy_.infoRequests() == 2; })) << "407 asks the information again";
  ASSERT_TRUE(pumpUntil([&] { return proxy_.reachabilityRequests() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return provider_->inFlightCount() == 0 && provider_->getStatus() == map::TPS_Reachable; }));

  proxy_.setTileStatus(503);
  request(TileKey(2, 2, 1));
  ASSERT_TRUE(pumpUntil([&] { return provider_->getStatus() == map::TPS_Unavailable; }));
  request(TileKey(2, 3, 1));
  ASSERT_TRUE(pumpUntil([&] { return proxy_.tileRequests() == 3 && provider_->inFlightCount() == 0; }));
  pumpFor(20);
  EXPECT_EQ(log_.statuses, std::vector<uint32_t>{map::TPS_Unavailable}) << "notified once";
}

TEST_F(TileDataProviderTest, TheTilePathNamesTypeAndLocale) {
  struct Case {
    uint32_t zoom;
    const char* language;
    const char* type;
    const char* locale;
  } cases[] = {{15, "en-US", "base", "en-US"}, {16, "de-DE", "aeri", "de-DE"}, {3, "en-US-x-longer", "base", "en-US-x-lo"}};
  for (const Case& c : cases) {
    create(c.language);
    size_t before = proxy_.tileRequests();
    request(TileKey(c.zoom, 1, 2));
    ASSERT_TRUE(pumpUntil([&] { return proxy_.tileRequests() > before; }));
    std::string query = proxy_.lastTileQuery();
    EXPECT_NE(query.find(std::string("type=") + c.type + "&"), std::string::npos) << query;
    EXPECT_NE(query.find(std::string("locale=") + c.locale + "&"), std::string::npos) << query;
    EXPECT_NE(query.find("limit=1000&"), std::string::npos) << query;
    EXPECT_NE(query.find("provider=7&"), std::string::npos) << query;
    ASSERT_TRUE(pumpUntil([&] { return provider_->inFlightCount() == 0; }));
    provider_.reset();
  }
}

TEST_F(TileDataProviderTest, PendingRequestsAreBoundedSharedAndCancelledPerRequester) {
  proxy_.setReachabilityStatus(403);  // keeps downloads quiet: requests stay pending
  create();
  int otherView = 0;
  EXPECT_EQ(provider_->acquireTile(this, TileKey(5, 1, 1), 0, false, false), nullptr);
  EXPECT_EQ(provider_->acquireTile(&otherView, TileKey(5, 1, 1), 0, false, false), nullptr);
  EXPECT_EQ(provider_->acquireTile(this, TileKey(5, 9, 9), 0, false, false), nullptr);
  provider_->cancelRequestsOutside(this, 5, 0, 0, 4, 4);
  // Fill the queue: (5,1,1) is shared and stays, (5,9,9) was cancelled.
  for (uint32_t i = 0; i < map::TileDataProvider::MAX_PENDING - 1; ++i) {
    provider_->acquireTile(this, TileKey(9, i, 0), 0, false, true);
  }
  provider_->acquireTile(this, TileKey(9, 400, 0), 0, false, true);  // the 257th: not recorded
  // Only cache-only entries and the shared tile: one download at most.
  provider_->processPendingRequests();
  ASSERT_TRUE(pumpUntil([&] { return provider_->inFlightCount() == 0 && proxy_.tileRequests() >= 1; }));
  EXPECT_EQ(proxy_.tileRequests(5, 1, 1), 1u);
  EXPECT_EQ(proxy_.tileRequests(5, 9, 9), 0u);
  EXPECT_EQ(proxy_.tileRequests(9, 400, 0), 0u);
}

TEST_F(TileDataProviderTest, RestoringTheContingent) {
  create();
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  map::TileContingent before;
  provider_->getTileContingent(&before);
  provider_->restoreTileContingent({wallMs() - 1000, 0, 5});
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.periodStart, before.periodStart) << "a daily limit of 0 changes nothing";

  // A period saved an hour ago (a restart in between) goes on; its used-up quota shows.
  provider_->restoreTileContingent({wallMs() - 3600000, 50, 10});
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, 10u);
  EXPECT_EQ(c.dailyLimit, 50u);

  provider_->unsubscribeProviderUpdates(nullptr, &log_);
  provider_.reset();
  proxy_.setDailyLimit(50);
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  log_.statuses.clear();
  // Restored before any reply: status 0, a used-up period in force.
  provider_->restoreTileContingent({wallMs() - 1000, 50, 50});
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_ContingentUsedUp));
  EXPECT_EQ(log_.statuses, std::vector<uint32_t>{map::TPS_ContingentUsedUp});
  // The reachability reply sets status 0; the period has started, so no new one begins.
  ASSERT_TRUE(pumpUntil([&] { return provider_->getStatus() == map::TPS_Reachable; }));
  pumpFor(20);
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_Reachable));
  // The quota is still used up: nothing is downloaded.
  request(TileKey(4, 7, 7));
  pumpFor(50);
  EXPECT_EQ(proxy_.tileRequests(), 0u);
  EXPECT_EQ(provider_->inFlightCount(), 0u);
  provider_->cancelRequestsOutside(this, 4, 0, 0, 0, 0);

  log_.statuses.clear();
  provider_->restoreTileContingent({wallMs() - map::TileDataProvider::PERIOD_MS - 1000, 50, 50});
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, 0u) << "an ended period starts anew";
  EXPECT_GE(c.periodStart + 1000, wallMs());
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_NewPeriod));
  EXPECT_EQ(log_.statuses, std::vector<uint32_t>{map::TPS_NewPeriod});
}

TEST_F(TileDataProviderTest, ANewPeriodLeavesARefusalStanding) {
  proxy_.setReachabilityStatus(403);
  create();
  ASSERT_TRUE(provider_->subscribeProviderUpdates(&StatusLog::onUpdate, &log_));
  provider_->restoreTileContingent({1, 50, 3});
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_AccessRefused));
  EXPECT_TRUE(log_.statuses.empty());
  map::TileContingent c;
  provider_->getTileContingent(&c);
  EXPECT_EQ(c.tilesUsed, 0u);
}

TEST(TileTestUrl, OnlyHttpsOnTheProxysHostOrAnAllowedOne) {
  const char* allowed[] = {"status.maps.example"};
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://127.0.0.1:4443", true},
      {"https://127.0.0.1:4443/ping?x=1", true},
      {"https://status.maps.example/", true},
      {"http://127.0.0.1:4443", false},
      {"https://127.0.0.1:4444", false},
      {"https://evil.example/", false},
      {"https://127.0.0.1:4443@evil.example/", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map::isAllowedTestUrl(c.url, "https://127.0.0.1:4443", allowed, 1), c.ok) << c.url;
  }
}

TEST_F(TileDataProviderTest, ATestUrlOnAnotherHostIsNotContacted) {
  proxy_.setTestUrl("https://localhost:1/");
  provider_ = std::make_unique<map::TileDataProvider>(utils::defaultHeap(), desc());
  ASSERT_TRUE(pumpUntil([&] { return attributionProvider() == 7; }));
  pumpFor(50);
  EXPECT_EQ(proxy_.reachabilityRequests(), 0u);
  EXPECT_EQ(provider_->getStatus(), uint32_t(map::TPS_Reachable));
}

}  // namespace
