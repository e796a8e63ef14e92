/*
 * Runs the video feed controller against a fake client that stores each request until the test
 * answers it. One stream mode request becomes a chain of commands, and each answer triggers the
 * next, so the tests decide when a chain advances, ends or fails. They check the commands sent,
 * the completion callbacks and the mode reported afterwards. The index of the first unanswered
 * request is shared between the helper and the tests and has to be kept in step with the client's
 * list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_xcm_client.h"
#include "foundation/utils/heap.h"
#include "video/feed/base_xcm_video_feed_controller.h"
#include "video/session/stream_setting.h"

using namespace video;

namespace {

class TestFeed final : public BaseXcmVideoFeedController {
 public:
  explicit TestFeed(IXcmClient* client) : BaseXcmVideoFeedController(utils::defaultHeap(), nullptr, client) {}
  bool acceptsMode(uint16_t mode) const override { return mode != StreamMode::Mode_Jpeg; }
  // Does nothing, so in these tests a chain moves on only when a request is answered.
  void update(utils::IHeap*, uint64_t) override {}
};

struct Completions {
  struct Call {
    StreamMode mode;
    int32_t result;
  };
  std::vector<Call> calls;
  // A plain function with a context pointer, so the object has to outlive every request that
  // carries it. The mode is copied into the log because it arrives by reference.
  static void callback(void* context, const StreamMode& mode, int32_t result) {
    static_cast<Completions*>(context)->calls.push_back({mode, result});
  }
};

StreamMode mode2(float tweak) { return StreamMode{StreamMode::Mode_2, tweak, 0}; }

class FeedChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamSetting setting;
    // The session is started before its state changes. Tests that loop over errors send
    // SC_Connecting again to get back to a feed without a mode or a running request.
    feed.onSessionStarted(setting, nullptr);
    feed.onSessionStateChanged(VideoSessionInfo{nullptr, nullptr, 0}, SC_Connecting);
  }
  // Answers every request from the first unanswered one with success, collecting (command, value).
  std::vector<std::pair<uint32_t, uint32_t>> answerAll() {
    std::vector<std::pair<uint32_t, uint32_t>> sent;
    // The size is read again each round because an answer can append the next request. One call
    // therefore runs a whole chain, and also the waiting one that starts after it.
    while (answered < client.requests.size()) {
      const size_t i = answered++;
      sent.emplace_back(client.requests[i].command, client.valueOf(i));
      client.answer(i, 0);
    }
    return sent;
  }

  // Declared before the feed, which holds its address, and so destroyed after it.
  FakeXcmClient client;
  TestFeed feed{&client};
  Completions done;
  size_t answered = 0;
};

TEST(FeedLevels, LevelsAndGradesOfTheParameter) {
  const struct {
    float tweak;
    // The level does not grow evenly: 0.5 gives 383, far below 1005, the middle between 10 and
    // 2000. The grade falls as the level rises.
    uint32_t level, grade;
  } cases[] = {{0.0f, 10, 4}, {0.2f, 57, 2}, {0.25f, 87, 2}, {0.5f, 383, 1}, {1.0f, 2000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tweak);
    EXPECT_EQ(BaseXcmVideoFeedController::levelOf(c.tweak), c.level);
    EXPECT_EQ(BaseXcmVideoFeedController::gradeOf(c.level), c.grade);
  }
}

TEST_F(FeedChainTest, FirstRequestQueriesThenRunsTheWholeChain) {
  ASSERT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
  // The third command carries the level (383 for 0.5) and the fourth the grade of that level (1).
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x0b4e0831, 1}, {0x06080831, 3}, {0x06120831, 383}, {0x06060831, 1}, {0x06000831, 0}};
  EXPECT_EQ(answerAll(), expected);
  ASSERT_EQ(done.calls.size(), 1u);
  EXPECT_EQ(done.calls[0].result, 1);
  StreamMode current;
  feed.getStreamMode(&current);
  EXPECT_EQ(current.mode, StreamMode::Mode_2);
  EXPECT_FLOAT_EQ(current.tweakParam, 0.5f);

  // The same level again sends nothing and reports nothing.
  EXPECT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
  EXPECT_EQ(client.requests.size(), answered);
  EXPECT_EQ(done.calls.size(), 1u);

  // Down across the threshold: every step, with the known query skipped.
  ASSERT_TRUE(feed.requestStreamMode(mode2(0.2f), &Completions::callback, &done));
  const std::vector<std::pair<uint32_t, uint32_t>> down = {
      {0x06080831, 1}, {0x06120831, 57}, {0x06060831, 2}, {0x06000831, 0}};
  EXPECT_EQ(answerAll(), down);
  // Same grade, other level: the grade step is left out.
  ASSERT_TRUE(feed.requestStreamMode(mode2(0.25f), &Completions::callback, &done));
  // 0.2 and 0.25 give levels 57 and 87, both grade 2, so only the level and the closing command
  // are sent.
  const std::vector<std::pair<uint32_t, uint32_t>> level = {{0x06120831, 87}, {0x06000831, 0}};
  EXPECT_EQ(answerAll(), level);
  // Three chains ran to the end; the repeated 0.5 in between added no completion.
  EXPECT_EQ(done.calls.size(), 3u);
}

TEST_F(FeedChainTest, OnlyTheNewestWaitingRequestStartsAfterTheFirst) {
  ASSERT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
  // False means the request was not started. It waits in a single slot, so 0.2 replaces 0.25,
  // which never gets a callback.
  EXPECT_FALSE(feed.requestStreamMode(mode2(0.25f), &Completions::callback, &done));
  EXPECT_FALSE(feed.requestStreamMode(mode2(0.2f), &Completions::callback, &done));
  answerAll();
  ASSERT_EQ(done.calls.size(), 2u);
  EXPECT_FLOAT_EQ(done.calls[0].mode.tweakParam, 0.5f);
  EXPECT_FLOAT_EQ(done.calls[1].mode.tweakParam, 0.2f);
  StreamMode current;
  feed.getStreamMode(&current);
  EXPECT_FLOAT_EQ(current.tweakParam, 0.2f);
}

// A request that fails does not hold up the one that waited behind it: that one starts, and so
// does every later request once it is done.
TEST_F(FeedChainTest, TheWaitingRequestStartsAfterAFailure) {
  for (uint32_t error : {64u, 112u}) {
    SCOPED_TRACE(error);
    done.calls.clear();
    feed.onSessionStateChanged(VideoSessionInfo{nullptr, nullptr, 0}, SC_Connecting);
    // Skips what the previous round sent, so the answers below go to this round's requests.
    answered = client.requests.size();
    ASSERT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
    EXPECT_FALSE(feed.requestStreamMode(mode2(0.2f), &Completions::callback, &done));
    client.answer(answered++, error);
    // The waiting request must have been sent from within the failing answer, without any further
    // call.
    ASSERT_GT(client.requests.size(), answered);
    answerAll();
    StreamMode current;
    feed.getStreamMode(&current);
    EXPECT_EQ(current.mode, StreamMode::Mode_2);
    EXPECT_FLOAT_EQ(current.tweakParam, 0.2f);
    ASSERT_TRUE(feed.requestStreamMode(mode2(0.25f), &Completions::callback, &done));
    answerAll();
    feed.getStreamMode(&current);
    EXPECT_FLOAT_EQ(current.tweakParam, 0.25f);
  }
}

TEST_F(FeedChainTest, ErrorsEndTheRequestAndOnlyBusyIsReported) {
  const struct {
    uint32_t error;
    // Only 112 reaches the callback, with result -2 and a tweak of -1 in place of the requested
    // 0.5.
    size_t completions;
  } cases[] = {{112, 1}, {64, 0}, {257, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    done.calls.clear();
    feed.onSessionStateChanged(VideoSessionInfo{nullptr, nullptr, 0}, SC_Connecting);
    ASSERT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
    client.answer(answered++, c.error);
    ASSERT_EQ(done.calls.size(), c.completions);
    if (c.completions) {
      EXPECT_EQ(done.calls[0].result, -2);
      EXPECT_FLOAT_EQ(done.calls[0].mode.tweakParam, -1.0f);
    }
    StreamMode current;
    feed.getStreamMode(&current);
    EXPECT_EQ(current.mode, 0);
    // The slot is free again: the next request starts at once.
    EXPECT_TRUE(feed.requestStreamMode(mode2(0.5f), &Completions::callback, &done));
    // The request just sent is left unanswered. Moving past it makes the next row answer its own
    // request, after SC_Connecting has freed the slot again.
    answered = client.requests.size();
  }
}

TEST_F(FeedChainTest, ModesThatNeedNoCommands) {
  StreamMode fast{StreamMode::Mode_8000, 0.3f, 0};
  ASSERT_TRUE(feed.requestStreamMode(fast, &Completions::callback, &done));
  ASSERT_TRUE(feed.requestStreamMode(StreamMode{StreamMode::Mode_Jpeg, 0.5f, 0}, &Completions::callback, &done));
  ASSERT_TRUE(feed.requestStreamMode(mode2(-1.0f), &Completions::callback, &done));
  // The only one turned down: it returns false and makes no callback, so three completions remain
  // for four calls.
  EXPECT_FALSE(feed.requestStreamMode(StreamMode{0x10, 0.5f, 0}, &Completions::callback, &done));
  EXPECT_TRUE(client.requests.empty());
  ASSERT_EQ(done.calls.size(), 3u);
  // The requested 0.3 is not kept: this mode is reported with 1.0 and Flag_2 set.
  EXPECT_FLOAT_EQ(done.calls[0].mode.tweakParam, 1.0f);
  EXPECT_TRUE(done.calls[0].mode.hasFlag(StreamMode::Flag_2));
  StreamMode current;
  feed.getStreamMode(&current);
  // The two requests accepted after it also completed, but did not replace the current mode.
  EXPECT_EQ(current.mode, StreamMode::Mode_8000);
}

}  // namespace
