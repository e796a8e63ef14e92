/*
 * Drives a video session against a scripted video and checks what comes out on both sides.
 * Recording lists and reports enter through the video's deliver call and event callback, fill the
 * session's slice and event trees, and come back out through its callbacks and getters. Time
 * ranges and thumbnail requests go in through handles, and the ranges reach the video at the next
 * run loop update. Lending takes the video away from the session until the last borrower returns
 * it, while trees, handles and ranges live on. List times are in seconds, tree times in seconds
 * times SECOND.
 */
#include "app/video/video_session_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "scripted_sessions.h"
#include "timeline/event_tree.h"
#include "video/recording/recording_types.h"
#include "video/session/video_status_event.h"
#include "video/thumbnail/thumbnail_fetcher.h"

namespace {

using apptest::ScriptedSession;
using apptest::SECOND;
using app::VideoSessionController;

class VideoSessionControllerTest : public apptest::ScriptedSessions {};

// Walks the nodes by their next links, so the pairs come in the tree's own order and a comparison
// checks that order along with the times.
std::vector<std::pair<uint64_t, uint64_t>> intervalsOf(const Timeline::EventTree& tree) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const Timeline::EventNode* n = tree.first(); n; n = n->next()) out.push_back({n->start, n->endTime()});
  return out;
}

TEST_F(VideoSessionControllerTest, ConnectingTheSameSourceAgainChangesNothingUnlessForced) {
  ScriptedSession& s = addSession({{100, 200}});
  std::vector<uint32_t> events;
  s.session->sessionEventCallback_ = [&](VideoSessionController*, uint32_t e, video::IVideo*, const app::CameraKey&) {
    events.push_back(e);
  };
  // Taken by value, so the key handed to connect stays the same whatever the session does to its
  // own source.
  const app::CameraKey key = s.session->source();
  EXPECT_EQ(s.session->connect(key, 1, nullptr, false), &s.video);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(s.session->connect(key, 1, nullptr, true), &s.video);
  // The order counts: a listener hears the old connection end before the new one begins, although
  // the video pointer is the same.
  EXPECT_EQ(events, (std::vector<uint32_t>{VideoSessionController::Event_Disconnected, VideoSessionController::Event_Connected}));
  // The reconnection emptied the trees and waits for a new list.
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), 0);
  EXPECT_FALSE(s.session->isVideoActive());
  // A device without video gets none.
  const app::CameraKey blind{makeDevice(8), 1, 0};
  // No force is needed here, because the key differs from the connected one.
  EXPECT_EQ(s.session->connect(blind, 1, nullptr, false), nullptr);
  EXPECT_EQ(s.session->connectionState(), VideoSessionController::State_None);
}

TEST_F(VideoSessionControllerTest, RecordingInformationFillsTheTrees) {
  ScriptedSession& s = addSession({});
  std::vector<uint64_t> first;
  int changed = 0;
  s.session->firstRecordingInfoCallback_ = [&](VideoSessionController*, uint64_t t) { first.push_back(t); };
  s.session->changedCallback_ = [&](VideoSessionController*) { ++changed; };
  // Slices with a gap, a motion event at second 8e8 with 500 ms, one ending before it starts.
  const uint32_t t0 = 800000000;
  // Entries marked 0x200 end up in the slice tree, those marked 1 << 12 in the event tree. For the
  // events the fourth value is the box, and the fifth adds milliseconds to the start.
  const std::vector<video::DeliveredSlice> list = {
      {0x200, t0, t0 + 100, 1, 0},
      {0x200, t0 + 400, t0 + 500, 2, 0},
      {1u << 12, t0 + 10, t0 + 12, 0x3333cccc, 500},
      {1u << 12, t0 + 50, t0 + 49, 0x3333cccc, 0},
  };
  EXPECT_TRUE(s.video.deliver(list));
  EXPECT_EQ(intervalsOf(*s.session->getSliceTree()),
            (std::vector<std::pair<uint64_t, uint64_t>>{{t0 * SECOND, (t0 + 100) * SECOND}, {(t0 + 400) * SECOND, (t0 + 500) * SECOND}}));
  // This reference is read again after later deliveries, so the session must refill the same tree
  // object and not swap in a new one.
  const Timeline::EventTree& events = *s.session->getEventTree();
  ASSERT_EQ(events.nodeCount(), 1);
  // Milliseconds times 90 give the tree's units: (800000010 * 1000 + 500) * 90 = 72000000945000,
  // half a second after the full second.
  EXPECT_EQ(events.first()->start, (uint64_t{t0 + 10} * 1000 + 500) * 90);
  EXPECT_EQ(events.first()->endTime(), uint64_t{t0 + 12} * SECOND);
  // Bit 57 is the value 2 in the top byte, the kind that getEventRegion decodes; the low 32 bits
  // keep the box unchanged.
  EXPECT_EQ(events.first()->userValue(), 0x3333ccccull | 1ull << 57);
  EXPECT_EQ(events.mergeValue(), 5.0f);
  // The skipped entry is the event from t0 + 50 to t0 + 49. It is counted and left out, and the
  // delivery still answers true.
  EXPECT_EQ(s.session->skippedEntries(), 1u);
  // The time reported is the end of the first slice, t0 + 100, neither its start nor the end of
  // the whole list at t0 + 500.
  EXPECT_EQ(first, (std::vector<uint64_t>{uint64_t{t0 + 100} * SECOND}));
  // One call for the whole list, not one per entry.
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(s.session->isVideoActive());
  // A partial update adds and never empties; a second full list replaces without a second call.
  EXPECT_TRUE(s.video.deliver({{0x200, t0 + 600, t0 + 700, 3, 0}}, 2));
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), 3);
  // A list with 0 that holds just an event leaves the three slices alone and adds to the event
  // tree: 1 + 1 = 2. The next list, also with 0 but holding a slice, replaces the slices.
  EXPECT_TRUE(s.video.deliver({{1u << 12, t0 + 20, t0 + 30, 0, 0}}, 0));
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), 3);
  EXPECT_EQ(events.nodeCount(), 2);
  EXPECT_TRUE(s.video.deliver({{0x200, t0, t0 + 50, 1, 0}}, 0));
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), 1);
  EXPECT_EQ(first.size(), 1u);
  // The progress report is the pending span.
  s.video.eventCallback(s.video.eventUser, nullptr, video::VideoEventReport{256, t0 + 800, t0 + 900});
  app::PlaybackSessionInfo info;
  s.session->getSessionInfo(&info);
  // The pending span stays in seconds and is not scaled to the tree's units.
  EXPECT_EQ(info.pendingFirst, t0 + 800);
  EXPECT_EQ(info.pendingLast, t0 + 900);
  // Four deliveries and one progress report make five calls.
  EXPECT_EQ(changed, 5);
}

TEST_F(VideoSessionControllerTest, AFullTreeAnswersFalseAndKeepsWhatItStored) {
  ScriptedSession& s = addSession({});
  std::vector<video::DeliveredSlice> list;
  // One-second slices with one-second gaps (1000 to 1001, 1002 to 1003), so no two touch and the
  // node count equals the number stored.
  for (uint32_t i = 0; i < VideoSessionController::TREE_CAPACITY + 5; ++i) list.push_back({0x200, 1000 + 2 * i, 1001 + 2 * i, 0, 0});
  int changed = 0;
  s.session->changedCallback_ = [&](VideoSessionController*) { ++changed; };
  EXPECT_FALSE(s.video.deliver(list));
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), static_cast<int32_t>(VideoSessionController::TREE_CAPACITY));
  // The last node is the one with index TREE_CAPACITY - 1: the five entries beyond the capacity
  // are dropped and the earlier ones stay.
  EXPECT_EQ(s.session->getSliceTree()->last()->start, (1000 + 2 * uint64_t{VideoSessionController::TREE_CAPACITY - 1}) * SECOND);
  // A delivery that answers false does not call changedCallback_, even though the slice tree has
  // grown.
  EXPECT_EQ(changed, 0);
}

TEST_F(VideoSessionControllerTest, ObservedTimeRanges) {
  ScriptedSession& s = addSession({{100, 200}});
  // Clears the record before a single update and returns a copy, so the result is what that one
  // update sent.
  auto sent = [&] {
    s.video.timeRanges.clear();
    s.session->onRunLoopUpdate(16, 0);
    return s.video.timeRanges;
  };
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(sent(), Ranges{});
  const int32_t a = s.session->addTimeRange();
  const int32_t b = s.session->addTimeRange();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  s.session->setTimeRange(a, 100, 300);
  s.session->setTimeRange(b, 50, 200);
  // The smaller start and the larger end: min(100, 50) = 50 and max(300, 200) = 300.
  EXPECT_EQ(sent(), (Ranges{{50, 300}}));   // no range selected: the union
  EXPECT_EQ(sent(), Ranges{});              // once per change
  s.session->removeTimeRange(b);
  s.session->setTimeRange(a, 100, 300);
  EXPECT_EQ(sent(), (Ranges{{100, 300}}));  // the one left is selected
  s.session->setTimeRange(b, 10, 20);        // a free record: not part of the union
  // The range is sent again, but with the free record's values left out; counting them would give
  // 10 to 300.
  EXPECT_EQ(sent(), (Ranges{{100, 300}}));
  s.session->removeTimeRange(a);
  s.session->setTimeRange(a, 1, 2);
  // With no record in use the union keeps the limits a search starts from, the largest 32-bit
  // value and 0. The video therefore gets a start above the end, which stands for an empty range.
  EXPECT_EQ(sent(), (Ranges{{4294967295u, 0}}));
  // Both removed records are free again, so numbering restarts at the lowest index. There are four
  // records, and a fifth request gets -1.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.session->addTimeRange(), i);
  EXPECT_EQ(s.session->addTimeRange(), -1);
  s.session->removeTimeRange(-1);
}

TEST_F(VideoSessionControllerTest, EventRegions) {
  ScriptedSession& s = addSession({});
  // Box bytes are fractions of 255: 0x33 is 51 / 255 = 0.2 and 0xcc is 204 / 255 = 0.8. Their
  // middle is 0.5 and their distance 0.6, and a margin of 0.1 makes 0.7. The full box and the
  // all-zero box are expected without a margin.
  const struct {
    uint32_t box;
    float cx, cy, w, h;
  } cases[] = {
      {0x3333cccc, 0.5f, 0.5f, 0.7f, 0.7f},
      {0x0000ffff, 0.5f, 0.5f, 1.0f, 1.0f},
      {0xcccc3333, 0.5f, 0.5f, 0.7f, 0.7f},      // reversed corners are put in order
      {0x0000ff00, 0.5f, 0.0f, 1.1f, 0.1f},      // the margin may reach 1.1
      {0x00000000, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  Timeline::EventTree tree(8);
  for (const auto& c : cases) {
    Timeline::EventNode* n = tree.insert(90000, 180000);
    tree.setUserData(n, 2ull << 56 | c.box);
    app::EventRegion r{};
    EXPECT_TRUE(s.session->getEventRegion(n, &r));
    EXPECT_EQ(r.start, 90000u);
    EXPECT_NEAR(r.centreX, c.cx, 1e-6) << std::hex << c.box;
    EXPECT_NEAR(r.centreY, c.cy, 1e-6) << std::hex << c.box;
    EXPECT_NEAR(r.width, c.w, 1e-6) << std::hex << c.box;
    EXPECT_NEAR(r.height, c.h, 1e-6) << std::hex << c.box;
  }
  // Another kind writes nothing.
  Timeline::EventNode* hit = tree.insert(1, 2);
  // The box is the same as in the first case, so the kind in the top byte alone makes the
  // difference.
  tree.setUserData(hit, 4ull << 56 | 0x3333cccc);
  app::EventRegion untouched{7, 9, 9, 9, 9};
  // True does not mean that the region was written. A caller has to initialise it to tell the two
  // outcomes apart.
  EXPECT_TRUE(s.session->getEventRegion(hit, &untouched));
  EXPECT_EQ(untouched.start, 7u);
}

TEST_F(VideoSessionControllerTest, LendingTwiceSavesOnceAndReturnsAfterTheLastBorrower) {
  ScriptedSession& s = addSession({{100, 200}});
  std::vector<uint32_t> events;
  s.session->sessionEventCallback_ = [&](VideoSessionController*, uint32_t e, video::IVideo*, const app::CameraKey&) {
    events.push_back(e);
  };
  // The borrowers are told apart by address; the numbers stored there play no part.
  int first = 1, second = 2;
  EXPECT_TRUE(s.session->lendVideo(&first));
  // False here is no refusal: the second borrower is registered, as the returns below show. True
  // goes to the call that actually takes the video away.
  EXPECT_FALSE(s.session->lendVideo(&second));
  EXPECT_EQ(s.video.saves, 1);
  EXPECT_TRUE(s.session->isVideoLent());
  EXPECT_EQ(s.session->video(), nullptr);
  EXPECT_EQ(s.session->getSliceTree()->nodeCount(), 1);   // the trees stay
  // One borrower is left, so the video stays away and the answer is false.
  EXPECT_FALSE(s.session->returnVideo(&first));
  EXPECT_TRUE(s.session->isVideoLent());
  EXPECT_TRUE(s.session->returnVideo(&second));
  EXPECT_FALSE(s.session->isVideoLent());
  EXPECT_EQ(s.session->video(), &s.video);
  EXPECT_EQ(s.video.restores, 1);
  EXPECT_EQ(events, (std::vector<uint32_t>{VideoSessionController::Event_Lent, VideoSessionController::Event_Returned}));
  EXPECT_FALSE(s.session->returnVideo(nullptr));
}

TEST_F(VideoSessionControllerTest, AFailedSaveKeepsTheVideoAndDropsTheBorrower) {
  ScriptedSession& s = addSession({{100, 200}});
  s.video.saveSucceeds = false;
  int borrower = 1;
  // The same false as for a second borrower, so isVideoLent is what tells a failed save from a
  // shared loan.
  EXPECT_FALSE(s.session->lendVideo(&borrower));
  EXPECT_FALSE(s.session->isVideoLent());
  EXPECT_EQ(s.session->video(), &s.video);
  EXPECT_FALSE(s.session->returnVideo(&borrower));
  // Lending works once the video can save.
  s.video.saveSucceeds = true;
  EXPECT_TRUE(s.session->lendVideo(&borrower));
  // One return is enough, which shows that the failed attempt left no entry behind for this
  // borrower.
  EXPECT_TRUE(s.session->returnVideo(&borrower));
  EXPECT_EQ(s.session->video(), &s.video);
}

TEST_F(VideoSessionControllerTest, ThumbnailsWithoutAFetcherAreAnsweredAtOnce) {
  ScriptedSession& s = addSession({{100, 200}});
  struct Answer {
    uint64_t time;
    uint32_t format;
    uint64_t tag;
    void* sender;
  };
  // A static can be used by a lambda that captures nothing. It also outlives the test body, hence
  // the clear before use.
  static std::vector<Answer> answers;
  answers.clear();
  auto listener = [](const video::ThumbnailData* d, uint32_t count, void* sender) {
    EXPECT_EQ(count, 1u);
    answers.push_back({d->time, d->pixelFormat, d->userWord, sender});
  };
  int senders[5];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.session->registerThumbnailCallback(listener, &senders[i]), i);
  EXPECT_EQ(s.session->registerThumbnailCallback(listener, &senders[4]), -1);
  const uint64_t tag = 2ull << 56 | 0x3333cccc;
  s.session->requestThumbnail(2, 150 * SECOND, 40, false, &tag);
  // Handles run from 0 to 3. A request with 4 is dropped without an answer, so the count below
  // stays at one.
  s.session->requestThumbnail(4, 150 * SECOND, 40, false, nullptr);   // no such handle
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].time, 150 * SECOND);
  // The answer carries no picture, but the time, tag and sender still let the listener match it to
  // its request.
  EXPECT_EQ(answers[0].format, video::PF_None);
  EXPECT_EQ(answers[0].tag, tag);
  EXPECT_EQ(answers[0].sender, &senders[2]);
  s.session->unregisterThumbnailCallback(1);
  // The freed slot 1 is handed out again, while the other three handles keep their numbers.
  EXPECT_EQ(s.session->registerThumbnailCallback(listener, &senders[4]), 1);
}

TEST_F(VideoSessionControllerTest, TheStreamModeEventSetsTheRecordAndTheThumbnails) {
  ScriptedSession& s = addSession({{100, 200}});
  const video::StreamMode original{video::StreamMode::Mode_2, 0.5f, 0};
  const video::VideoStatusEvent event = original.toStatusRecord();
  s.session->onVideoEvent(nullptr, &event);
  EXPECT_EQ(s.session->streamModeParams().mode, video::StreamMode::Mode_2);
  video::DecodedVideoFrame frame{};
  frame.time90k = 12345;
  bool skip = false;
  s.session->onFrameTime(nullptr, &frame, &skip);
  app::PlaybackSessionInfo info;
  s.session->getSessionInfo(&info);
  EXPECT_EQ(info.shownFrameTime, 12345u);
  EXPECT_FALSE(skip);
  app::CameraReference ref{};
  // Without a device there is nothing to refer to, so the answer is false.
  EXPECT_FALSE(VideoSessionController::makeCameraReference(nullptr, &ref));
  EXPECT_TRUE(VideoSessionController::makeCameraReference(s.session->source().device, &ref));
  EXPECT_EQ(ref.deviceId.bytes[0], 1);
  EXPECT_EQ(ref.kind, 1);
  EXPECT_EQ(ref.reserved, 0);
}

}  // namespace

namespace {

// The videos a session opens and closes, over one scripted video.
struct CountingSource {
  apptest::ScriptedVideo* video = nullptr;
  int opened = 0;
  int closed = 0;
  // The functions capture nothing and reach the counters through the context pointer, so this
  // object must stay in place for as long as the session may open or close a video through it.
  app::VideoSource source() {
    return {[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
              auto* self = static_cast<CountingSource*>(c);
              ++self->opened;
              // Every opening hands out the same video, so a pointer comparison cannot reveal a
              // second opening; the counters can.
              return self->video;
            },
            [](void* c, video::IVideo*) { ++static_cast<CountingSource*>(c)->closed; }, this};
  }
};

// A lent session connected again (new credentials for its camera while another view borrows its
// video) opens nothing until the video comes back, and then only the one video it closes later.
TEST_F(VideoSessionControllerTest, ASessionConnectedWhileLentOpensItsVideoOnlyWhenItComesBack) {
  ScriptedSession& s = addSession({{100, 200}});
  CountingSource counter;
  counter.video = &s.video;
  s.session->setVideoSource(counter.source());
  const app::CameraKey key = s.session->source();
  ASSERT_EQ(s.session->connect(key, 0, nullptr, true), &s.video);
  // The scripted video was opened before the counting began: one open video counts as this.
  const int shown = counter.opened - counter.closed;
  int borrower = 1;
  ASSERT_TRUE(s.session->lendVideo(&borrower));
  // Lending closes the session's own video, so one fewer is open.
  EXPECT_EQ(counter.opened - counter.closed, shown - 1);

  // The connection is accepted, but null comes back because the loan still stands.
  EXPECT_EQ(s.session->connect(key, 0, nullptr, true), nullptr);
  EXPECT_TRUE(s.session->isVideoLent());
  EXPECT_EQ(s.session->video(), nullptr);
  EXPECT_EQ(counter.opened - counter.closed, shown - 1);

  EXPECT_TRUE(s.session->returnVideo(&borrower));
  EXPECT_EQ(s.session->video(), &s.video);
  EXPECT_EQ(counter.opened - counter.closed, shown);
  EXPECT_EQ(s.video.restores, 1);
  // Closing here, while the counter still exists, shows that the session held exactly one video: a
  // second opening would leave the difference one too high.
  s.session->disconnect();
  EXPECT_EQ(counter.opened - counter.closed, shown - 1);
}

}  // namespace

TEST_F(VideoSessionControllerTest, ListenersAndObservedRangesOutlastAReconnection) {
  // The timelines that show a session hold their thumbnail handle and time range from when they
  // took them; another camera in the pane (or the same one again) leaves both theirs.
  ScriptedSession& s = addSession({{100, 200}});
  static std::vector<void*> answered;
  answered.clear();
  auto listener = [](const video::ThumbnailData*, uint32_t, void* sender) { answered.push_back(sender); };
  int bar = 0, panel = 0, later = 0;
  ASSERT_EQ(s.session->registerThumbnailCallback(listener, &bar), 0);
  ASSERT_EQ(s.session->registerThumbnailCallback(listener, &panel), 1);
  const int32_t a = s.session->addTimeRange();
  const int32_t b = s.session->addTimeRange();
  s.session->setTimeRange(a, 100, 300);
  s.session->setTimeRange(b, 50, 200);
  // Sends the pending change now, so that what the loop sees later is caused by the reconnection.
  s.session->onRunLoopUpdate(16, 0);
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  const app::CameraKey other{makeDevice(), 2, 0};
  const struct {
    const char* how;
    bool disconnectFirst;
    app::CameraKey key;
  } cases[] = {{"forced", false, s.session->source()}, {"another camera", false, other}, {"after a disconnect", true, other}};
  // The cases run one after another on the same session, so the handles and ranges taken once
  // above must survive all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.disconnectFirst) s.session->disconnect();
    ASSERT_EQ(s.session->connect(c.key, 1, nullptr, true), &s.video);
    // The new video hears the ranges at the next update, without a new setTimeRange.
    s.video.timeRanges.clear();
    s.session->onRunLoopUpdate(16, 0);
    EXPECT_EQ(s.video.timeRanges, (Ranges{{50, 300}}));
    answered.clear();
    s.session->requestThumbnail(0, 150 * SECOND, 40, false, nullptr);
    s.session->requestThumbnail(1, 150 * SECOND, 40, false, nullptr);
    EXPECT_EQ(answered, (std::vector<void*>{&bar, &panel}));
  }
  // A further listener gets a slot of its own, and a range its own record.
  EXPECT_EQ(s.session->registerThumbnailCallback(listener, &later), 2);
  EXPECT_EQ(s.session->addTimeRange(), 2);
}
