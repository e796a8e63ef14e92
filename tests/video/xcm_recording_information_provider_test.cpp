#include "video/recording/xcm_recording_information_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "device_test_site.h"
#include "fake_session_device.h"
#include "fake_xcm_adapter.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/task_queue.h"
#include "video/session/playback_controller.h"
#include "video/session/stream_setting.h"
#include "xcmplus/xcm_client.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Provider = video::RecordingInformationProvider;

struct Seg {
  uint32_t start, end, flags, value;
};
Bytes listReply(std::initializer_list<Seg> segments) {
  xcmplus::XcmOutputStream out;
  for (const Seg& s : segments) {
    out.writeU32(s.start).writeU32(s.end).writeU32(s.flags).writeU32(s.value);
  }
  return Bytes(out.data(), out.data() + out.size());
}
Bytes words(std::initializer_list<uint32_t> values) {
  xcmplus::XcmOutputStream out;
  for (uint32_t v : values) {
    out.writeU32(v);
  }
  return Bytes(out.data(), out.data() + out.size());
}

class FakePlayback final : public video::IPlaybackController {
 public:
  bool hasPosition_ = false;
  std::vector<std::pair<uint64_t, int32_t>> starts;
  void onSessionStarted(const video::StreamSetting&, video::IVideoSession*) override {}
  void onSessionStopped() override {}
  void onSessionStateChanged(const video::VideoSessionInfo&, uint32_t) override {}
  void seek(uint64_t, const video::SeekOptions*) override {}
  uint64_t getPosition() const override { return 0; }
  void setSpeed(int32_t) override {}
  void step(int32_t) override {}
  int32_t getSpeed() const override { return 200; }
  bool isAwaitingDevice() const override { return false; }
  void startPlayback(uint64_t position, int32_t speed) override { starts.emplace_back(position, speed); }
  bool hasPosition() const override { return hasPosition_; }
  void setSeekOptions(uint16_t) override {}
};

// Slices arrive on the main thread; event reports on the protocol library's threads.
struct Delivered {
  std::vector<video::DeliveredSlice> slices;
  std::mutex eventsMutex;
  std::vector<video::VideoEventReport> eventList;   // guarded by eventsMutex

  std::vector<video::VideoEventReport> events() {
    std::lock_guard lock(eventsMutex);
    return eventList;
  }
};

bool collectSlices(void* user, video::IVideoEventInfoProvider*, const video::DeliveredSlice* slices, uint32_t count,
                   uint32_t) {
  auto* d = static_cast<Delivered*>(user);
  d->slices.insert(d->slices.end(), slices, slices + count);
  return true;
}
void collectEvent(void* user, video::IVideoEventInfoProvider*, const video::VideoEventReport& report) {
  auto* d = static_cast<Delivered*>(user);
  std::lock_guard lock(d->eventsMutex);
  d->eventList.push_back(report);
}

class RecordingInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
    provider_ = std::make_unique<video::XcmRecordingInformationProvider>(utils::defaultHeap(), queue_, &adapter_,
                                                                        &playback_);
    provider_->setCallback(collectSlices, collectEvent, &delivered_);
    provider_->setTimeRange(0, 10000);
    setting_.camera = &camera_;
    provider_->onSessionStarted(setting_, nullptr);
    provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
  }
  void TearDown() override {
    if (provider_) provider_->onSessionStopped();
    provider_.reset();
    sys::destroyTaskQueueManaged(queue_);
  }
  // One poll; returns the number of requests it sent.
  size_t poll() {
    const size_t before = adapter_.requests_.size();
    now_ += Provider::POLL_SPACING + 1;
    provider_->requestRecordings(now_);
    return adapter_.requests_.size() - before;
  }
  const FakeXcmAdapter::Request& last() const { return adapter_.requests_.back(); }
  void replyLast(uint32_t error, const Bytes& payload = {}) { adapter_.reply(adapter_.requests_.size() - 1, error, payload); }
  void runTasks() { sys::processTasks(queue_, sys::UNLIMITED_BUDGET); }
  Provider& core() { return provider_->provider(); }

  // Brings the provider to live tracking over one listed segment [1000, 5000], value 7.
  void reachLiveTracking() {
    ASSERT_EQ(poll(), 1u);
    replyLast(0, listReply({{1000, 5000, 8, 7}}));
    ASSERT_EQ(poll(), 1u);   // B lists forward from 5001: nothing new
    EXPECT_EQ(last().payload, words({5001, 0xFFFFFFFF, 32, 0}));
    replyLast(0);
    ASSERT_EQ(poll(), 1u);   // A's details
    EXPECT_EQ(last().command, Provider::DETAIL_COMMAND);
    replyLast(Provider::DETAIL_EMPTY_ERROR);
    ASSERT_EQ(poll(), 1u);   // A lists back from 1000: nothing older
    replyLast(0);
    ASSERT_EQ(poll(), 1u);   // B lists again: it did not deliver last
    replyLast(0);
    ASSERT_EQ(poll(), 1u);   // the live-tracking request
    EXPECT_EQ(last().payload, words({0xFFFFFFFF, 0, 0, 0}));
    EXPECT_EQ(last().callback, nullptr);
    EXPECT_TRUE(core().isLiveTracking());
    EXPECT_EQ(poll(), 0u);
  }

  sys::TaskQueueManaged* queue_ = nullptr;
  FakeXcmAdapter adapter_;
  FakePlayback playback_;
  FakeSessionDevice camera_{0};
  video::StreamSetting setting_;
  std::unique_ptr<video::XcmRecordingInformationProvider> provider_;
  Delivered delivered_;
  uint64_t now_ = 0;
};

}  // namespace

TEST_F(RecordingInfoTest, EmptyFirstListCompletesCacheAAndPostsNothing) {
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(last().command, Provider::LIST_COMMAND);
  EXPECT_EQ(last().payload, words({0xFFFFFFFF, 0, 32, 0}));
  // Polls wait for the spacing and for the request out.
  provider_->requestRecordings(now_ + Provider::POLL_SPACING);
  EXPECT_EQ(poll(), 0u);
  replyLast(0);
  runTasks();
  EXPECT_EQ(core().cacheA().state, video::RCS_Complete);
  EXPECT_TRUE(delivered_.slices.empty());
  EXPECT_TRUE(playback_.starts.empty());
}

TEST_F(RecordingInfoTest, FirstBatchStartsReplayBeforeTheFirstRecordingUnlessAPositionIsSet) {
  for (bool hasPosition : {false, true}) {
    SCOPED_TRACE(hasPosition);
    playback_.hasPosition_ = hasPosition;
    playback_.starts.clear();
    delivered_.slices.clear();
    provider_->onSessionStopped();
    provider_->onSessionStarted(setting_, nullptr);
    provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
    ASSERT_EQ(poll(), 1u);
    // Newest first, as the device lists backwards; a gap without tracks is left out.
    replyLast(0, listReply({{2000, 3000, 0x0108, 2}, {1200, 1300, 0x80, 9}, {500, 1000, 0x8, 1}}));
    runTasks();
    if (hasPosition) {
      EXPECT_TRUE(playback_.starts.empty());
    } else {
      ASSERT_EQ(playback_.starts.size(), 1u);
      EXPECT_EQ(playback_.starts[0].first, 970ull * 90000);
      EXPECT_EQ(playback_.starts[0].second, 200);
    }
    ASSERT_EQ(delivered_.slices.size(), 2u);
    EXPECT_EQ(delivered_.slices[0].start, 500u);
    EXPECT_EQ(delivered_.slices[0].flags, 0x208u);
    EXPECT_EQ(delivered_.slices[1].flags, 0x208u);   // bits 8 to 15 cleared, 0x200 added
    const video::RecordingCache a = core().cacheA();
    EXPECT_EQ(a.earliestStart, 500u);
    EXPECT_EQ(a.latestEnd, 3000u);
    EXPECT_EQ(a.windowLow, 500u);
    EXPECT_EQ(a.windowHigh, 3000u);
    EXPECT_EQ(a.segments[0].start, 500u);
    EXPECT_EQ(a.state, video::RCS_Listed);
  }
}

// Slices go to the callback that is set when they are handed out: one taken away meanwhile is
// not called with them. A callback that closes the session, and with it the provider, while it is
// given slices ends the hand-out there, also when it asks to stop the updates.
TEST_F(RecordingInfoTest, SlicesGoOnlyToTheCallbackStillSetWhichMayDestroyTheProvider) {
  ASSERT_EQ(poll(), 1u);
  replyLast(0, listReply({{500, 1000, 0x8, 1}}));
  provider_->setCallback(nullptr, nullptr, nullptr);
  runTasks();
  EXPECT_TRUE(delivered_.slices.empty());

  struct Owner {
    std::unique_ptr<video::XcmRecordingInformationProvider>* provider;
    int calls = 0;
  } owner{&provider_};
  provider_->setCallback(
      [](void* user, video::IVideoEventInfoProvider*, const video::DeliveredSlice*, uint32_t, uint32_t) {
        auto* o = static_cast<Owner*>(user);
        ++o->calls;
        (*o->provider)->onSessionStopped();
        o->provider->reset();
        return false;
      },
      nullptr, &owner);
  provider_->onSessionStopped();
  provider_->onSessionStarted(setting_, nullptr);
  provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
  ASSERT_EQ(poll(), 1u);
  replyLast(0, listReply({{500, 1000, 0x8, 1}}));
  runTasks();
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(provider_, nullptr);
}

TEST_F(RecordingInfoTest, SeekFarFromTheKnownRangeRestartsBothCaches) {
  const struct {
    uint32_t seek;
    bool restarts;
  } cases[] = {{100000 - 3600, false}, {100000 - 3601, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seek);
    provider_->onSessionStopped();
    provider_->onSessionStarted(setting_, nullptr);
    provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
    provider_->setTimeRange(0, 200000);
    ASSERT_EQ(poll(), 1u);
    replyLast(0, listReply({{100000, 104000, 8, 1}}));
    provider_->setSeekTime(c.seek);
    EXPECT_EQ(poll(), c.restarts ? 0u : 1u);
    if (c.restarts) {
      EXPECT_EQ(core().cacheA().windowHigh, c.seek);
      EXPECT_EQ(core().cacheA().batchCount, 0u);
      EXPECT_EQ(core().cacheB().latestEnd, c.seek);
      EXPECT_EQ(core().cacheB().windowLow, c.seek);
      ASSERT_EQ(poll(), 1u);
      EXPECT_EQ(last().payload, words({c.seek, 0, 32, 0}));
    }
    replyLast(257);
  }
}

TEST_F(RecordingInfoTest, DetailErrorsLeaveTheCacheButNoDataIsEmpty) {
  const struct {
    uint32_t error;
    uint32_t state;
  } cases[] = {{Provider::DETAIL_EMPTY_ERROR, video::RCS_Idle}, {257, video::RCS_Listed}, {263, video::RCS_Listed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    provider_->onSessionStopped();
    provider_->onSessionStarted(setting_, nullptr);
    provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
    ASSERT_EQ(poll(), 1u);
    replyLast(0, listReply({{1000, 5000, 8, 7}, {500, 900, 8, 6}}));
    provider_->setTimeRange(4000, 4100);   // A's window lies further from the range than B's
    ASSERT_EQ(poll(), 1u);
    ASSERT_EQ(last().command, Provider::DETAIL_COMMAND);
    EXPECT_EQ(last().payload, words({5000}));
    EXPECT_EQ(last().timeoutMs, 90000u);
    replyLast(c.error);
    EXPECT_EQ(core().cacheA().state, c.state);
    EXPECT_EQ(core().cacheA().inFlight, 0u);
  }
}

// Detail entries pair up per track into slices, newest first; more than 128 are cut and counted.
TEST_F(RecordingInfoTest, DetailEntriesBecomeTrackSlices) {
  ASSERT_EQ(poll(), 1u);
  replyLast(0, listReply({{1000, 5000, 8, 7}, {500, 900, 8, 6}}));
  runTasks();
  delivered_.slices.clear();
  provider_->setTimeRange(4000, 4100);
  ASSERT_EQ(poll(), 1u);
  // Each entry's mask tells which tracks run back from it. Track 1 (mask 1) runs from 2000 to
  // 5000 and from 1000 to 1500; track 2 (mask 2) from 2500 to 3000. A slice carries its track
  // bit in bits 12-15, never the 0 of a listed segment.
  replyLast(0, words({5000, 0, 3000, 1, 2500, 3, 2000, 1, 1500, 0, 1000, 1}));
  runTasks();
  ASSERT_EQ(delivered_.slices.size(), 3u);
  EXPECT_EQ(delivered_.slices[0].start, 2000u);
  EXPECT_EQ(delivered_.slices[0].end, 5000u);
  EXPECT_EQ(delivered_.slices[0].flags, 1u << 12);
  EXPECT_EQ(delivered_.slices[1].start, 2500u);
  EXPECT_EQ(delivered_.slices[1].end, 3000u);
  EXPECT_EQ(delivered_.slices[1].flags, 2u << 12);
  EXPECT_EQ(delivered_.slices[2].start, 1000u);
  EXPECT_EQ(delivered_.slices[2].end, 1500u);
  EXPECT_EQ(core().droppedSlices(), 0u);

  // The window moved below the delivered slices. 300 spans on track 0 there give 300 slices:
  // 128 are held.
  EXPECT_EQ(core().cacheA().windowHigh, 998u);
  provider_->setTimeRange(0, 4100);
  ASSERT_EQ(poll(), 1u);
  ASSERT_EQ(last().command, Provider::DETAIL_COMMAND);
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 300; ++i) {
    many.insert(many.end(), {3990 - i * 10, 0, 3985 - i * 10, 1});
  }
  xcmplus::XcmOutputStream out;
  for (uint32_t v : many) {
    out.writeU32(v);
  }
  replyLast(0, Bytes(out.data(), out.data() + out.size()));
  EXPECT_EQ(core().droppedSlices(), 300u - 128u);
  EXPECT_LE(core().cacheA().pendingCount + core().cacheA().firstPending, 128u);
}

TEST_F(RecordingInfoTest, LiveMessagesReportRangesAndTrackSlices) {
  reachLiveTracking();
  runTasks();
  delivered_.slices.clear();
  const struct {
    const char* name;
    std::vector<uint32_t> message;        // start, time, flags, sequence
    std::vector<uint32_t> range;          // a listed range to the timeline, else an event report
    std::vector<uint32_t> trackSlice;     // start, end of a live track slice, when one closes
  } cases[] = {
      {"the first sets the live start", {5000, 5010, 8, 7}, {}, {}},
      {"same sequence, 20 s: nothing", {5000, 5020, 8, 7}, {}, {}},
      {"same sequence, 40 s: the range", {5000, 5040, 8, 7}, {5000, 5040}, {}},
      {"a gap reports nothing; track 1 closes", {5040, 5100, 0x80, 7}, {}, {5010, 5100}},
      {"a new segment reports the last range", {6000, 6005, 8, 8}, {5040, 5040}, {}},
      {"a newer gap clears the open tracks: nothing", {6100, 6200, 0x80, 9}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t slices = delivered_.slices.size();
    const size_t events = delivered_.events().size();
    adapter_.message(Provider::LIVE_MESSAGE, words({c.message[0], c.message[1], c.message[2], c.message[3]}));
    runTasks();
    std::vector<video::DeliveredSlice> added(delivered_.slices.begin() + slices, delivered_.slices.end());
    size_t expected = (c.range.empty() ? 0 : 1) + (c.trackSlice.empty() ? 0 : 1);
    ASSERT_EQ(added.size(), expected);
    for (const video::DeliveredSlice& slice : added) {
      const std::vector<uint32_t>& want = slice.flags & 0x200 ? c.range : c.trackSlice;
      ASSERT_EQ(want.size(), 2u);
      if (!(slice.flags & 0x200)) {
        EXPECT_EQ(slice.flags, 1u << 12);  // the track of flag 0x8
      }
      EXPECT_EQ(slice.start, want[0]);
      EXPECT_EQ(slice.end, want[1]);
    }
    if (c.range.empty()) {
      ASSERT_EQ(delivered_.events().size(), events + 1);
      EXPECT_EQ(delivered_.events().back().kind, 256u);
      EXPECT_EQ(delivered_.events().back().start, c.message[0]);
      EXPECT_EQ(delivered_.events().back().end, c.message[1]);
    } else {
      EXPECT_EQ(delivered_.events().size(), events);
    }
  }
  EXPECT_EQ(core().cacheB().latestEnd, 5040u);
  // All zero is no message.
  const size_t events = delivered_.events().size();
  adapter_.message(Provider::LIVE_MESSAGE, words({0, 0, 0, 0}));
  EXPECT_EQ(delivered_.events().size(), events);
  adapter_.message(Provider::LIVE_END_MESSAGE, {});
  EXPECT_FALSE(core().isLiveTracking());
}

// The saved state is the record image: mode, both caches with the owner written as 0, the live
// state; restoring it into another provider gives the same caches and runs again.
TEST_F(RecordingInfoTest, SavedStateRipsIsGoldenAndRestores) {
  camera_.detailsKnown_ = true;
  camera_.features_ = 6;
  provider_->onSessionStopped();
  provider_->onSessionStarted(setting_, nullptr);
  provider_->onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 1}, video::SC_Connected);
  ASSERT_EQ(poll(), 1u);
  replyLast(0, listReply({{0x3000, 0x4000, 8, 7}, {0x1000, 0x2000, 8, 6}}));
  io::DynamicBufferRWStream stream;
  {
    io::TaggedArchiver archiver(&stream);
    provider_->saveState(&archiver);
  }
  EXPECT_FALSE(core().isRunning());
  ASSERT_EQ(stream.size(), io::TAG_HEADER_SIZE + 6352);
  const uint8_t* b = stream.data();
  auto at = [&](size_t offset) {
    uint32_t v;
    std::memcpy(&v, b + io::TAG_HEADER_SIZE + offset, 4);
    return v;
  };
  EXPECT_EQ(std::memcmp(b, "rips", 4), 0);
  EXPECT_EQ(at(0), 6u);                 // mode
  EXPECT_EQ(at(8) | at(12), 0u);        // cache A's owner link
  EXPECT_EQ(at(8 + 8), uint32_t(video::RCS_Listed));
  EXPECT_EQ(at(8 + 12), 0x1000u);       // earliest start
  EXPECT_EQ(at(8 + 16), 0x4000u);       // latest end
  EXPECT_EQ(at(8 + 20), 0x1000u);       // window low
  EXPECT_EQ(at(8 + 24), 0x4000u);       // window high
  EXPECT_EQ(at(8 + 28), 0x1000u);       // first segment, oldest first
  EXPECT_EQ(at(8 + 28 + 16), 0x3000u);
  EXPECT_EQ(at(8 + 540), 2u);           // listed count
  EXPECT_EQ(at(8 + 544), 2u);           // total listed
  EXPECT_EQ(at(8 + 548), 1u);           // batch count
  EXPECT_EQ(at(3152 + 8), uint32_t(video::RCS_Idle));
  EXPECT_EQ(at(3152 + 12), 0xFFFFFFFFu);
  EXPECT_EQ(at(6296), 0x4000u);         // last live start
  EXPECT_EQ(at(6304), 7u);              // last live sequence
  // Cache A's continuation is held as a small identifier, never as an address.
  uint64_t continuation = 0;
  std::memcpy(&continuation, b + io::TAG_HEADER_SIZE + 8 + 3128, 8);
  EXPECT_NE(continuation, 0u);
  EXPECT_LT(continuation, 256u);
  const Bytes saved(b, b + stream.size());

  FakeXcmAdapter otherAdapter;
  video::XcmRecordingInformationProvider restored(utils::defaultHeap(), queue_, &otherAdapter, nullptr);
  Delivered restoredDelivered;
  restored.setCallback(collectSlices, collectEvent, &restoredDelivered);
  restored.onSessionStarted(setting_, nullptr);
  ASSERT_EQ(stream.seek(0, 0), true);
  io::TaggedUnarchiver unarchiver(&stream);
  restored.restoreState(&unarchiver);
  EXPECT_TRUE(restored.provider().isRunning());
  video::RecordingCache a = restored.provider().cacheA();
  video::RecordingCache original = core().cacheA();
  EXPECT_EQ(a.owner, &restored.provider());
  a.owner = original.owner = nullptr;
  EXPECT_EQ(std::memcmp(&a, &original, sizeof a), 0);
  // It goes on where the saved one stopped: the details of A's window, with the mode's fields.
  now_ += Provider::POLL_SPACING + 1;
  restored.setTimeRange(0x3F00, 0x4000);
  restored.requestRecordings(now_);
  ASSERT_EQ(otherAdapter.requests_.size(), 1u);
  EXPECT_EQ(otherAdapter.requests_[0].payload, words({0x4000, 0xEEEEEEEE, 0x1000}));
  // Track 1 recorded from 0x3800 to 0x3F00: the slice reaches the restored continuation.
  const Bytes details = words({0, 0x3F00, 0, 0, 0, 0x3800, 0, 1, 0, 0x3000, 0, 0});
  otherAdapter.reply(0, 0, details);
  runTasks();
  EXPECT_EQ(restoredDelivered.slices.size(), 1u);
  if (!restoredDelivered.slices.empty()) {
    EXPECT_EQ(restoredDelivered.slices[0].start, 0x3800u);
    EXPECT_EQ(restoredDelivered.slices[0].end, 0x3F00u);
  }
  restored.onSessionStopped();

  // A saved state whose continuation field holds an address is taken as no continuation: the
  // slices go nowhere and nothing jumps to it.
  for (uint64_t planted : {uint64_t{0x4141414141414141}, uint64_t{continuation + 1},
                           uint64_t(reinterpret_cast<uintptr_t>(&collectSlices))}) {
    SCOPED_TRACE(planted);
    Bytes forged = saved;
    std::memcpy(forged.data() + io::TAG_HEADER_SIZE + 8 + 3128, &planted, 8);
    io::DynamicBufferRWStream forgedStream;
    forgedStream.write(forged.data(), forged.size());
    forgedStream.seek(0, 0);
    FakeXcmAdapter forgedAdapter;
    video::XcmRecordingInformationProvider fromForged(utils::defaultHeap(), queue_, &forgedAdapter, nullptr);
    Delivered forgedDelivered;
    fromForged.setCallback(collectSlices, collectEvent, &forgedDelivered);
    fromForged.onSessionStarted(setting_, nullptr);
    io::TaggedUnarchiver forgedReader(&forgedStream);
    fromForged.restoreState(&forgedReader);
    fromForged.setTimeRange(0x3F00, 0x4000);
    fromForged.requestRecordings(now_);
    EXPECT_EQ(forgedAdapter.requests_.size(), 1u);
    if (!forgedAdapter.requests_.empty()) forgedAdapter.reply(0, 0, details);
    runTasks();
    EXPECT_TRUE(forgedDelivered.slices.empty());
    fromForged.onSessionStopped();
  }

  // A value of another size is refused.
  io::DynamicBufferRWStream shortStream;
  {
    io::TaggedArchiver archiver(&shortStream);
    uint8_t bytes[100] = {};
    archiver.writeData(io::fourCC("rips"), bytes, sizeof bytes, io::ADT_Raw);
  }
  shortStream.seek(0, 0);
  video::XcmRecordingInformationProvider other(utils::defaultHeap(), queue_, &otherAdapter, nullptr);
  other.onSessionStarted(setting_, nullptr);
  io::TaggedUnarchiver shortReader(&shortStream);
  other.restoreState(&shortReader);
  EXPECT_FALSE(other.provider().isRunning());
  other.onSessionStopped();
}

namespace {

// The session's adapter reduced to one protocol client, for talking to the simulator.
class ClientAdapter final : public video::IXcmClient {
 public:
  explicit ClientAdapter(const std::string& url) : client_(url.c_str(), 1, 1) {}
  uint16_t sendRequest(uint32_t timeoutMs, uint32_t command, uint32_t sessionId, uint16_t line,
                       const xcmplus::XcmOutputStream& payload, xcmplus::MessageCallback callback, void* context,
                       uint64_t user) override {
    return client_.sendRequest(timeoutMs, command, sessionId, line, payload, callback, context, user);
  }
  uint16_t sendRequestOnLine(uint32_t timeoutMs, uint32_t command, uint16_t line, const xcmplus::XcmOutputStream& payload,
                             xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    return sendRequest(timeoutMs, command, 1, line, payload, callback, context, user);
  }
  uint16_t sendSessionRequest(uint32_t timeoutMs, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    return sendRequest(timeoutMs, command, 1, 1, payload, callback, context, user);
  }
  void unregisterCallback(xcmplus::MessageCallback callback, void* context) override {
    client_.unregisterCallback(callback, context);
  }
  void setReceiverCallback(xcmplus::ReceiverCallback, void*) override {}
  void setStatusCallback(video::ReplayStatusCallback, void*) override {}
  bool subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                         uint32_t count) override {
    client_.subscribeMessageCallback(callback, context, ids, count, nullptr);
    return true;
  }
  void unsubscribeMessages(void* context) override { client_.unsubscribeMessageCallback(nullptr, context); }
  void requestPosition(uint32_t, uint16_t, const float*) override {}
  void setSpeed(int32_t) override {}
  uint64_t getServerTime() const override { return 0; }
  uint32_t getSessionId() const override { return 1; }

 private:
  xcmplus::XcmClient client_;
};

class RecordingInfoSite : public DeviceTestSite {
 protected:
  // A site whose cameras tell how far they recorded every 100 ms.
  void startRecordingSite() {
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    o.recordingMessageMs = 100;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }
};

}  // namespace

// Against the simulated recorder: the timeline gets exactly its segments, then the segment that
// ends while it records.
TEST_F(RecordingInfoSite, FollowsTheSimulatedRecording) {
  startRecordingSite();
  ClientAdapter adapter(sim_->url(0, "user", "user", false));
  FakeSessionDevice camera(0);
  video::StreamSetting setting;
  setting.camera = &camera;
  FakePlayback playback;
  video::XcmRecordingInformationProvider provider(utils::defaultHeap(), queue_, &adapter, &playback);
  Delivered delivered;
  provider.setCallback(collectSlices, collectEvent, &delivered);
  // Seconds since 2000-01-01, as the device counts.
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr) - 946684800);
  provider.setTimeRange(now - 7200, now + 3600);
  provider.onSessionStarted(setting, nullptr);
  struct Stop {
    video::XcmRecordingInformationProvider& p;
    ~Stop() { p.onSessionStopped(); }
  } stop{provider};
  provider.onSessionStateChanged(video::VideoSessionInfo{&camera, &camera, 1}, video::SC_Connected);

  const std::vector<devicesim::RecordedSegment> recording = sim_->recording(0);
  ASSERT_EQ(recording.size(), 2u);
  auto listed = [&] {
    std::vector<video::DeliveredSlice> out;
    for (const video::DeliveredSlice& s : delivered.slices) {
      if (s.flags & 0x200) {
        out.push_back(s);
      }
    }
    return out;
  };
  uint64_t tick = 0;
  ASSERT_TRUE(pumpUntil([&] {
    provider.requestRecordings(tick += Provider::POLL_SPACING + 1);
    return provider.provider().isLiveTracking();
  }));
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  std::vector<video::DeliveredSlice> segments = listed();
  ASSERT_EQ(segments.size(), recording.size());
  for (size_t i = 0; i < recording.size(); ++i) {
    EXPECT_EQ(segments[i].start, recording[i].start) << i;
    EXPECT_EQ(segments[i].value, recording[i].sequence) << i;
  }
  EXPECT_EQ(segments[0].end, recording[0].end);
  EXPECT_GE(segments[1].end, recording[1].end);
  // The detail query's track slices cover the same segments.
  bool oldSegment = false, runningSegment = false;
  for (const video::DeliveredSlice& s : delivered.slices) {
    if (!(s.flags & 0x200)) {
      oldSegment |= s.start == recording[0].start && s.end == recording[0].end;
      runningSegment |= s.start == recording[1].start && s.end >= recording[1].end;
    }
  }
  EXPECT_TRUE(oldSegment);
  EXPECT_TRUE(runningSegment);
  // Replay starts 30 s before the end of the first segment.
  ASSERT_EQ(playback.starts.size(), 1u);
  EXPECT_EQ(playback.starts[0].first, (recording[0].end - 30) * 90000ull);

  // While it records, the camera reports how far: the running segment's start and the time.
  ASSERT_TRUE(pumpUntil([&] {
    size_t reports = 0;
    for (const video::VideoEventReport& e : delivered.events()) {
      reports += e.kind == 256 && e.start >= recording[1].start && e.end >= recording[1].end;
    }
    return reports >= 2;
  }));

  // The running segment ends and the next begins: the first message of the new one reports the
  // ended one's last range.
  sim_->splitRecording(0);
  const std::vector<devicesim::RecordedSegment> after = sim_->recording(0);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(pumpUntil([&] {
    for (const video::DeliveredSlice& s : listed()) {
      if (s.value == after[2].sequence && s.start >= after[1].start && s.end <= after[1].end) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(provider.provider().liveState().liveSequence, after[2].sequence);
}

// Destroying a provider that is still attached is a broken invariant: the box shows its condition.
TEST(RecordingInfoDeathTest, DestroyingAnAttachedProviderIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FakeXcmAdapter adapter;
        auto* provider = new video::RecordingInformationProvider(utils::defaultHeap());
        provider->attach(1000, &adapter, 0);
        delete provider;
      },
      "Condition \"client_ == NULL\" failed!\n\n\nFile: \tvideo/recording/recording_information_provider\\.cpp");
}
