/*
 * Tests forensic searches from the request bytes to the reports handed to the result callback.
 * Most tests drive the controller through a fake client that records requests, with replies and
 * notifications made by hand or by a simulated device; the last one uses a simulated camera over a
 * real streamer. Replies and notifications only queue reports, and the callback runs when the test
 * empties the task queue, so expectations on seen come after run(). A search is tracked from
 * startSearch until its last results, a failure, a stop, a new connection attempt or the end of
 * the session.
 */
#include "video/vca/xcm_vca_search_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "devicesim/forensic_search.h"
#include "devicesim/simulator.h"
#include "devicesim/vca_scene.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/vca/vca_search_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/rtp_streamer.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

using video::ForensicSearchEventReport;
using video::ForensicSearchResult;
using video::XcmVcaSearchController;

// Keeps the controller's requests for the test to answer; a device may answer them.
class FakeSearchClient : public video::IVcaSearchClient {
 public:
  // One recorded request. It stays in the list after being answered, so a test can reply to any
  // index late or out of order.
  struct Request {
    uint32_t command;
    std::vector<uint8_t> payload;
    xcmplus::MessageCallback callback;
    void* context;
  };

  uint16_t sendSessionRequest(uint32_t, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t) override {
    requests.push_back({command, {payload.data(), payload.data() + payload.size()}, callback, context});
    return 1;
  }
  void unregisterCallback(xcmplus::MessageCallback, void* context) override { unregistered.push_back(context); }
  bool subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                         uint32_t count) override {
    subscriber = callback;
    subscriberContext = context;
    subscribedIds.assign(ids, ids + count);
    return true;
  }
  void unsubscribeMessages(void* context) override {
    // Only the subscribed context can end the subscription. Tests read a null subscriber as proof
    // that the controller has unsubscribed.
    if (context == subscriberContext) subscriber = nullptr;
  }
  uint32_t getSessionId() const override { return SESSION; }

  void reply(size_t index, uint32_t errorCode, const std::vector<uint8_t>& payload) {
    xcmplus::XcmHeader header;
    header.command = requests[index].command;
    header.errorCode = errorCode;
    header.sessionId = SESSION;
    xcmplus::XcmInputStream in(payload.data(), payload.size());
    requests[index].callback(requests[index].context, header, in);
  }
  void notify(const std::vector<uint8_t>& payload, uint32_t session = SESSION) {
    // A fatal assertion leaves only this function, so the test itself goes on after a failure
    // here.
    ASSERT_NE(subscriber, nullptr);
    xcmplus::XcmHeader header;
    header.command = XcmVcaSearchController::MSG_RESULTS;
    header.sessionId = session;
    xcmplus::XcmInputStream in(payload.data(), payload.size());
    subscriber(subscriberContext, header, in);
  }
  // The device replies to request index; its notifications are returned to be sent.
  std::vector<std::vector<uint8_t>> replyFrom(devicesim::ForensicSearch& device, size_t index,
                                              bool faceSearch = false) {
    std::vector<uint8_t> payload;
    std::vector<std::vector<uint8_t>> notices;
    // The device fills in the reply and its notifications in one call. Only the reply is passed on
    // here, so that a test can deliver the notifications later or mix them with those of another
    // search.
    const uint32_t error = device.handle(requests[index].command, requests[index].payload.data(),
                                         requests[index].payload.size(), payload, notices, faceSearch);
    reply(index, error, payload);
    return notices;
  }
  void answerWith(devicesim::ForensicSearch& device, size_t index, bool faceSearch = false) {
    for (const auto& n : replyFrom(device, index, faceSearch)) notify(n);
  }

  static constexpr uint32_t SESSION = 0x51;
  std::vector<Request> requests;
  std::vector<void*> unregistered;
  xcmplus::MessageCallback subscriber = nullptr;
  void* subscriberContext = nullptr;
  std::vector<uint32_t> subscribedIds;
};

// One report with its results copied out. report.results still holds the pointer the callback was
// given; the tests read the vector instead, so they do not rely on that memory lasting beyond the
// callback.
struct Seen {
  ForensicSearchEventReport report;
  std::vector<ForensicSearchResult> results;
};

class XcmVcaSearchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
    controller = XcmVcaSearchController::create(utils::defaultHeap(), queue, &client);
    controller->setResultCallback(
        [](void* context, const ForensicSearchEventReport& r) {
          static_cast<std::vector<Seen>*>(context)->push_back(
              {r, std::vector<ForensicSearchResult>(r.results, r.results + r.resultCount)});
        },
        &seen);
  }
  void TearDown() override {
    // The controller goes first because it was given the queue and may still have reports in it. A
    // test that ended with a null controller also comes through here, so destroy has to accept
    // null.
    XcmVcaSearchController::destroy(controller);
    sys::destroyTaskQueueManaged(queue);
  }
  // Goes through connecting (0) to connected (1). The step through 0 subscribes to the result
  // messages and drops searches left from before, which lets a test call this again for each case.
  void connect() {
    controller->onSessionStateChanged(1, 0);
    controller->onSessionStateChanged(1, 1);
  }
  void run() { sys::processTasks(queue, sys::UNLIMITED_BUDGET); }

  sys::TaskQueueManaged* queue = nullptr;
  FakeSearchClient client;
  XcmVcaSearchController* controller = nullptr;
  std::vector<Seen> seen;
};

// Builds the fixed 16 bytes of a notification and appends rest. Kind 0 carries result entries,
// kind 1 a progress code in its first extra byte. The count is written as given, so it can promise
// more entries than rest holds. The constant 4 ahead of the kind is what the controller reports as
// a zone offset of 3600 seconds.
std::vector<uint8_t> notice(uint32_t id, uint8_t count, bool final, uint32_t deviceTime, uint8_t kind,
                            std::vector<uint8_t> rest = {}) {
  xcmplus::XcmOutputStream out;
  out.writeU32(id).writeU16(0).writeU8(count).writeU8(final).writeU32(deviceTime).writeU8(4).writeU8(kind).writeU16(0);
  std::vector<uint8_t> bytes(out.data(), out.data() + out.size());
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// Builds one result entry of 20 bytes: the time in seconds and milliseconds, class, kind, duration
// in milliseconds, then a value of 77 and the data bytes 1, 2, 3, 4. Numbers are written high byte
// first, so data[0] is 1.
std::vector<uint8_t> entry(uint32_t seconds, uint16_t ms, uint8_t classId, uint8_t kind, uint32_t duration) {
  xcmplus::XcmOutputStream out;
  out.writeU32(seconds).writeU16(ms).writeU8(classId).writeU8(kind).writeU32(duration).writeU32(77).writeU32(0x01020304);
  return {out.data(), out.data() + out.size()};
}

TEST_F(XcmVcaSearchControllerTest, RequestPayloadsAreByteExact) {
  connect();
  // The times are given in reverse; the request carries the lower one first.
  controller->startSearch(200, 100, "person");
  controller->startSearch(5, 5, nullptr);
  // Longer than the request allows: 1023 characters and the closing zero make up the 1024 bytes
  // checked below.
  const std::string longText(2000, 'x');
  controller->startSearch(1, 2, longText.c_str());
  controller->onSessionStateChanged(1, 0);
  controller->startSearch(3, 4, longText.c_str());   // queued, then sent on connection
  controller->onSessionStateChanged(1, 1);
  ASSERT_EQ(client.requests.size(), 4u);
  // The 20 fixed bytes start with 100 and 200, the two times in order. The length in bytes 12 and
  // 13 is 7: six letters and the closing zero.
  const std::vector<uint8_t> person = {0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 0, 0, 7, 1, 0, 0, 0, 0, 0,
                                       'p', 'e', 'r', 's', 'o', 'n', 0};
  EXPECT_EQ(client.requests[0].command, XcmVcaSearchController::CMD_SEARCH);
  EXPECT_EQ(client.requests[0].payload, person);
  // No text means a length of 0 and no closing zero either, so just the 20 fixed bytes remain.
  const std::vector<uint8_t> empty = {0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(client.requests[1].payload, empty);
  for (size_t i : {2u, 3u}) {
    const auto& p = client.requests[i].payload;
    ASSERT_EQ(p.size(), 20u + 1024u) << i;
    EXPECT_EQ(p[12] << 8 | p[13], 1024) << i;
    EXPECT_EQ(p.back(), 0) << i;
    EXPECT_EQ(p[p.size() - 2], 'x') << i;
  }
}

TEST_F(XcmVcaSearchControllerTest, RequestsWaitForTheConnection) {
  controller->onSessionStateChanged(1, 0);
  // The subscription is made while still connecting, so it is in place before the first request
  // goes out.
  EXPECT_EQ(client.subscribedIds, std::vector<uint32_t>{XcmVcaSearchController::MSG_RESULTS});
  controller->startSearch(10, 20, "a");
  controller->startSearch(30, 40, "b");
  EXPECT_TRUE(client.requests.empty());
  // Counts the searches being tracked, not their results: both count while their requests still
  // wait.
  EXPECT_EQ(controller->getResultCount(), 2u);
  controller->onSessionStateChanged(2, 1);   // not a device session: nothing is sent
  EXPECT_TRUE(client.requests.empty());
  controller->onSessionStateChanged(1, 1);
  ASSERT_EQ(client.requests.size(), 2u);
  EXPECT_EQ(client.requests[1].payload[3], 30);
  controller->onSessionStateChanged(1, 1);
  EXPECT_EQ(client.requests.size(), 2u) << "sent once";
  controller->onSessionStateChanged(1, 2);
  EXPECT_EQ(controller->getResultCount(), 0u);
  EXPECT_EQ(client.subscriber, nullptr);
}

// A connection attempt forgets the running searches with their queued requests: no request
// goes out for a search that is not tracked, so every search sent gets its id, progress and stop.
TEST_F(XcmVcaSearchControllerTest, AConnectionAttemptForgetsQueuedSearchesWithTheirRequests) {
  controller->onSessionStateChanged(1, 0);
  controller->startSearch(1, 2, "forgotten");
  controller->onSessionStateChanged(1, 0);   // one more attempt
  EXPECT_EQ(controller->getResultCount(), 0u);
  controller->startSearch(100, 200, "queued");
  controller->onSessionStateChanged(1, 1);
  ASSERT_EQ(client.requests.size(), 1u) << "only the tracked search is sent";
  EXPECT_EQ(client.requests[0].payload[3], 100);
  client.reply(0, 0, {0, 0, 0, 9});
  client.notify(notice(9, 0, false, 150, 1, {3}));
  run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].report.searchId, 9u);
  // Device time 150 in a search from 100 to 200 is (150 - 100) / 100 = 0.5.
  EXPECT_FLOAT_EQ(seen[1].report.progress, 0.5f);
  controller->stopSearch();
  ASSERT_EQ(client.requests.size(), 2u);
  EXPECT_EQ(client.requests[1].command, XcmVcaSearchController::CMD_STOP);
  EXPECT_EQ(client.requests[1].payload, (std::vector<uint8_t>{0, 0, 0, 9}));
}

TEST_F(XcmVcaSearchControllerTest, SearchOverDevicesimRecordingReportsItsIntervals) {
  devicesim::ForensicSearch device;
  connect();
  const uint32_t start = 1700000000, end = start + 95;
  controller->startSearch(end, start, "");
  client.answerWith(device, 0);
  run();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].report.type, ForensicSearchEventReport::TYPE_ACCEPTED);
  const uint32_t id = seen[0].report.searchId;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(seen[1].report.type, ForensicSearchEventReport::TYPE_PROGRESS);
  EXPECT_EQ(seen[1].report.code, devicesim::ForensicSearch::PROGRESS_STARTED);
  std::vector<ForensicSearchResult> results;
  float lastProgress = 0;
  for (const Seen& s : seen) {
    EXPECT_EQ(s.report.searchId, id);
    EXPECT_GE(s.report.progress, lastProgress);
    lastProgress = s.report.progress;
    results.insert(results.end(), s.results.begin(), s.results.end());
  }
  EXPECT_EQ(seen.back().report.type, ForensicSearchEventReport::TYPE_LAST_RESULTS);
  EXPECT_FLOAT_EQ(seen.back().report.progress, 1.0f);
  EXPECT_EQ(controller->getResultCount(), 0u);
  // Every interval is one where devicesim's visitor stood in the picture, and each such second is
  // in one.
  std::vector<bool> covered(end - start, false);
  for (const ForensicSearchResult& r : results) {
    EXPECT_EQ(r.classId, devicesim::VcaScene::VISITOR_CLASS);
    EXPECT_EQ(r.kind, 1);
    // Result times are in ticks of 90 per millisecond, so 90000 steps one second and t / 90 gives
    // milliseconds. The index into covered is the second counted from the start of the search.
    for (uint64_t t = r.start; t < r.end; t += 90000) {
      const uint64_t ms = t / 90;
      EXPECT_TRUE(devicesim::VcaScene::visitorPresent(ms)) << ms;
      covered[ms / 1000 - start] = true;
    }
  }
  for (uint32_t s = start; s < end; ++s) {
    // Widened before multiplying, as 1700000000 * 1000 does not fit in 32 bits. Comparing for
    // equality also catches a second that the results missed, not just one they wrongly include.
    EXPECT_EQ(covered[s - start], devicesim::VcaScene::visitorPresent(uint64_t{s} * 1000)) << s;
  }
}

TEST_F(XcmVcaSearchControllerTest, FaceSearchOnlyOnADeviceThatSearchesFaces) {
  const struct {
    const char* script;
    bool faceDevice;
    size_t results;  // the visitor's stays in 1700000000..+30
    uint8_t kind;
  } cases[] = {
      {"external Event #1 := BestFace;", true, 3, devicesim::ForensicSearch::FACE_KIND},
      {"external Event #1 := BestFace;", false, 0, 0},  // refused
      {"", true, 3, 1},                                   // other criteria as before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.faceDevice ? " on a face camera" : ""));
    seen.clear();
    // Emptied so that index 0 is this case's request. The controller is shared by the cases, and
    // connect() makes it forget what the previous one left.
    client.requests.clear();
    devicesim::ForensicSearch device;
    connect();
    const uint32_t start = 1700000000;
    controller->startSearch(start, start + 30, c.script);
    ASSERT_EQ(client.requests.size(), 1u);
    client.answerWith(device, 0, c.faceDevice);
    run();
    ASSERT_FALSE(seen.empty());
    std::vector<ForensicSearchResult> results;
    for (const Seen& s : seen) results.insert(results.end(), s.results.begin(), s.results.end());
    // The refusal is an error reply, which shows up as a failure report without results. It has
    // already ended the search, so there is nothing to stop.
    if (c.results == 0) {
      EXPECT_EQ(seen.back().report.type, ForensicSearchEventReport::TYPE_FAILURE);
      EXPECT_TRUE(results.empty());
      continue;
    }
    ASSERT_EQ(results.size(), c.results);
    for (const ForensicSearchResult& r : results) {
      EXPECT_EQ(r.kind, c.kind);
      EXPECT_EQ(r.classId, devicesim::VcaScene::VISITOR_CLASS);
      if (c.kind == devicesim::ForensicSearch::FACE_KIND) {
        // The visitor's box, left < right and top < bottom, inside the picture.
        EXPECT_LT(r.data[0], r.data[2]);
        EXPECT_LT(r.data[1], r.data[3]);
      }
    }
    controller->stopSearch();
    run();
  }
}

TEST_F(XcmVcaSearchControllerTest, BackToBackSearchesGetTheirOwnIds) {
  devicesim::ForensicSearch device;
  connect();
  controller->startSearch(1000, 2000, "");
  controller->startSearch(5000, 5100, "");
  // Both replies arrive before any notification, so two searches run at once with ids 1 and 2, the
  // numbers a new device gives out first. The device's own notifications, which end the searches,
  // are kept for later.
  const auto first = client.replyFrom(device, 0);
  const auto second = client.replyFrom(device, 1);
  // A notice of each while both run: each against its own span.
  client.notify(notice(1, 0, false, 1500, 0));
  client.notify(notice(2, 0, false, 5050, 0));
  for (const auto& n : first) client.notify(n);
  for (const auto& n : second) client.notify(n);
  run();
  std::vector<Seen> accepted, halfway;
  for (const Seen& s : seen) {
    if (s.report.type == ForensicSearchEventReport::TYPE_ACCEPTED) accepted.push_back(s);
    // Picks the two hand-made notices by their device times. 1500 is halfway through 1000 to 2000
    // and 5050 halfway through 5000 to 5100; measured against the other search's span, neither
    // would give 0.5.
    if (s.report.deviceTime == 1500 || s.report.deviceTime == 5050) halfway.push_back(s);
  }
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_NE(accepted[0].report.searchId, accepted[1].report.searchId);
  ASSERT_EQ(halfway.size(), 2u);
  EXPECT_FLOAT_EQ(halfway[0].report.progress, 0.5f);
  EXPECT_FLOAT_EQ(halfway[1].report.progress, 0.5f);
  EXPECT_EQ(controller->getResultCount(), 0u) << "both ended with their final results";
}

TEST_F(XcmVcaSearchControllerTest, NotificationsAndFailures) {
  connect();
  controller->startSearch(100, 200, "");
  client.reply(0, 0, {0, 0, 0, 9});
  // Four entries are announced. The first is complete, the second is skipped for its class 255,
  // the third has kind 0x10, whose low four bits are 0 and are reported as 1, and the fourth is
  // one byte short. Two results are left.
  const auto results = notice(9, 4, false, 150, 0,
                              [] {
                                std::vector<uint8_t> v;
                                for (const auto& e : {entry(120, 500, 3, 0x12, 2000), entry(121, 0, 255, 1, 1),
                                                      entry(130, 0, 4, 0x10, 0), entry(140, 0, 5, 7, 1)})
                                  v.insert(v.end(), e.begin(), e.end());
                                v.pop_back();   // the fourth entry is cut
                                return v;
                              }());
  client.notify(results);
  client.notify(notice(9, 0, false, 160, 1, {9}));   // progress code 9: ignored
  client.notify(notice(9, 0, false, 170, 1, {3}));
  client.notify(notice(9, 0, false, 170, 2));        // another kind: ignored
  client.notify(notice(9, 0, false, 170, 1, {3}), 0x52);   // another session: ignored
  // One byte less than the fixed part of a notification, so it gives no report.
  client.notify(std::vector<uint8_t>(15, 0));
  run();
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_EQ(seen[1].report.resultCount, 2u) << "class 255 and the cut entry are not counted";
  EXPECT_EQ(seen[1].report.zoneOffset, 3600);
  EXPECT_FLOAT_EQ(seen[1].report.progress, 0.5f);
  const ForensicSearchResult& r = seen[1].results[0];
  // 120 seconds and 500 ms are 120500 ms, or 10845000 ticks; the end lies 2000 ms or 180000 ticks
  // later.
  EXPECT_EQ(r.start, (120u * 1000 + 500) * 90);
  EXPECT_EQ(r.end, r.start + 2000u * 90);
  EXPECT_EQ(r.kind, 2);
  EXPECT_EQ(r.classId, 3);
  EXPECT_EQ(r.value, 77u);
  EXPECT_EQ(r.data[0], 1);
  EXPECT_EQ(seen[1].results[1].kind, 1) << "kind & 15 of 0 is 1";
  EXPECT_EQ(seen[2].report.type, ForensicSearchEventReport::TYPE_PROGRESS);
  EXPECT_EQ(seen[2].report.code, 3u);

  // Failures end the search that waits for its id.
  const struct {
    uint32_t error;
    std::vector<uint8_t> payload;
    uint32_t code;
  } failures[] = {{240, {7}, 7}, {12, {7}, 255}, {240, {}, 255}};
  // The code is the first payload byte only when the error is 240 and that byte is there: 240 with
  // 7 gives 7. Error 12, or 240 with no payload, gives 255.
  for (const auto& f : failures) {
    seen.clear();
    controller->startSearch(1, 1, "");
    client.reply(client.requests.size() - 1, f.error, f.payload);
    run();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].report.type, ForensicSearchEventReport::TYPE_FAILURE);
    EXPECT_EQ(seen[0].report.code, f.code);
    EXPECT_FLOAT_EQ(seen[0].report.progress, 1.0f);
    EXPECT_EQ(controller->getResultCount(), 1u) << "search 9 still runs";
  }
}

TEST_F(XcmVcaSearchControllerTest, StopSendsAStopPerSearchAndLateRepliesAreHarmless) {
  connect();
  controller->startSearch(1, 2, "");
  controller->startSearch(3, 4, "");
  client.reply(0, 0, {0, 0, 0, 4});
  run();
  controller->stopSearch();
  ASSERT_EQ(client.requests.size(), 4u);
  EXPECT_EQ(client.requests[2].command, XcmVcaSearchController::CMD_STOP);
  EXPECT_EQ(client.requests[2].payload, (std::vector<uint8_t>{0, 0, 0, 4}));
  // The second search has had no reply yet, so its stop goes out with id 0.
  EXPECT_EQ(client.requests[3].payload, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(controller->getResultCount(), 0u);
  client.reply(1, 0, {0, 0, 0, 5});   // the reply to a stopped search
  client.notify(notice(5, 0, true, 4, 0));
  run();
  // The late messages are still reported with id 5, but they do not bring the stopped search back
  // into the count.
  EXPECT_EQ(seen.back().report.searchId, 5u);
  EXPECT_EQ(controller->getResultCount(), 0u);
}

TEST_F(XcmVcaSearchControllerTest, DestructionDropsQueuedReportsAndCallbacks) {
  connect();
  controller->startSearch(1, 2, "");
  client.notify(notice(0, 1, false, 1, 0, entry(1, 0, 1, 1, 1)));   // a queued report with results
  XcmVcaSearchController::destroy(controller);
  EXPECT_EQ(client.unregistered.size(), 1u);
  EXPECT_EQ(client.subscriber, nullptr);
  controller = XcmVcaSearchController::create(utils::defaultHeap(), queue, &client);
  // The queue outlives the old controller, so a report left in it would run now. The new
  // controller was given no result callback, so seen could only be filled through the old one.
  run();
  EXPECT_TRUE(seen.empty());
}

// The owner may close the session, and with it the controller, from inside a report: a report
// with results, its last results and a failure each end the controller safely.
TEST_F(XcmVcaSearchControllerTest, TheResultCallbackMayDestroyTheController) {
  struct Case {
    const char* name;
    std::function<void(FakeSearchClient&)> report;
  };
  const Case cases[] = {
      {"results", [](FakeSearchClient& c) { c.notify(notice(0, 1, false, 1, 0, entry(1, 0, 1, 1, 1))); }},
      {"last results", [](FakeSearchClient& c) { c.notify(notice(0, 1, true, 2, 0, entry(1, 0, 1, 1, 1))); }},
      {"failure", [](FakeSearchClient& c) { c.reply(0, 240, {7}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the second and third round the callback has already destroyed the controller and the
    // pointer is null, so destroy is called with null here.
    XcmVcaSearchController::destroy(controller);
    controller = XcmVcaSearchController::create(utils::defaultHeap(), queue, &client);
    // Index 0 has to be this round's search, which the failure case answers.
    client.requests.clear();
    struct Owner {
      XcmVcaSearchController** controller;
      int reports = 0;
    } owner{&controller};
    controller->setResultCallback(
        [](void* context, const ForensicSearchEventReport&) {
          auto* o = static_cast<Owner*>(context);
          ++o->reports;
          // Runs inside the queued report, so the controller must not touch its own members once
          // the callback has returned. The fixture's pointer is then set to null, so that neither
          // the next round nor TearDown destroys the controller twice.
          XcmVcaSearchController::destroy(*o->controller);
          *o->controller = nullptr;
        },
        &owner);
    connect();
    controller->startSearch(1, 2, "");
    c.report(client);
    run();
    EXPECT_EQ(owner.reports, 1);
    EXPECT_EQ(controller, nullptr);
  }
}

// The search adapter over a protocol client with a video session of a simulated camera.
class StreamerSearchClient : public video::IVcaSearchClient {
 public:
  explicit StreamerSearchClient(xcmplus::RtpStreamer& streamer) : streamer_(streamer) {}
  uint16_t sendSessionRequest(uint32_t timeoutMs, uint32_t command, const xcmplus::XcmOutputStream& payload,
                              xcmplus::MessageCallback callback, void* context, uint64_t user) override {
    // Session id and line are read from the streamer for each request, so it goes to the session
    // that is current when it is sent. A null callback is replaced by noResponse, so the streamer
    // is handed a function in either case.
    return streamer_.sendRequest(timeoutMs, command, streamer_.getSessionId(), streamer_.getLine(), payload,
                                 callback ? callback : &xcmplus::XcmClient::noResponse, context, user);
  }
  void unregisterCallback(xcmplus::MessageCallback callback, void* context) override {
    streamer_.unregisterCallback(callback, context);
  }
  bool subscribeMessages(xcmplus::MessageCallback callback, void* context, const uint32_t* ids,
                         uint32_t count) override {
    streamer_.subscribeMessageCallback(callback, context, ids, count, nullptr);
    return true;
  }
  // Only the context is known here, so it alone has to identify the subscription.
  void unsubscribeMessages(void* context) override { streamer_.unregisterCallback(nullptr, context); }
  uint32_t getSessionId() const override { return streamer_.getSessionId(); }

 private:
  xcmplus::RtpStreamer& streamer_;
};

TEST(XcmVcaSearchControllerDeviceTest, SearchAgainstASimulatedCamera) {
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, utils::defaultHeap());
  std::vector<Seen> seen;
  {
    // The inner block ends the streamer before the queue is destroyed and the simulator stopped.
    xcmplus::RtpStreamer streamer(sim.url(0, "live", "live", false).c_str(), 1);
    // Atomic because the wait below only sleeps, so the count has to be raised by another thread.
    std::atomic<int> connected{0};
    streamer.connectVideo(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097,
                          [](void* c, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {
                            ++*static_cast<std::atomic<int>*>(c);
                          },
                          &connected);
    for (int i = 0; i < 5000 && !connected; ++i) sys::sleepMs(1);
    ASSERT_TRUE(connected);
    StreamerSearchClient client(streamer);
    XcmVcaSearchController* controller = XcmVcaSearchController::create(utils::defaultHeap(), queue, &client);
    controller->setResultCallback(
        [](void* context, const ForensicSearchEventReport& r) {
          static_cast<std::vector<Seen>*>(context)->push_back(
              {r, std::vector<ForensicSearchResult>(r.results, r.results + r.resultCount)});
        },
        &seen);
    controller->onSessionStateChanged(1, 0);
    const uint32_t start = 1800000003;
    controller->startSearch(start, start + 400, "person");   // waits for the connection
    controller->onSessionStateChanged(1, 1);
    // The reports run on this thread, so seen needs no lock. The queue is not run again after the
    // loop, so the count may reach 0 only once the last report has been delivered; otherwise the
    // check on seen.back() would fail.
    for (int i = 0; i < 5000 && controller->getResultCount() > 0; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      sys::sleepMs(1);
    }
    EXPECT_EQ(controller->getResultCount(), 0u);
    // The controller goes while the client and the streamer it calls are still there.
    XcmVcaSearchController::destroy(controller);
    streamer.disconnectVideo();
  }
  sys::destroyTaskQueueManaged(queue);
  sim.stop();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().report.type, ForensicSearchEventReport::TYPE_ACCEPTED);
  EXPECT_EQ(seen.back().report.type, ForensicSearchEventReport::TYPE_LAST_RESULTS);
  EXPECT_FLOAT_EQ(seen.back().report.progress, 1.0f);
  size_t results = 0;
  for (const Seen& s : seen) results += s.results.size();
  // A stay of the visitor in every 10 seconds: 1800000003..004, then 40 more up to ..403.
  EXPECT_EQ(results, 41u);
}

}  // namespace
