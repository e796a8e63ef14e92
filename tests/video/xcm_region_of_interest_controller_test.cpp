/*
 * Tests when a region of interest goes out to the camera as a request, and how each reply changes
 * what the next setRegion does. The fixture starts a session and reports it connected, so a test
 * begins ready to send; the fake adapter records the requests and the test answers them by index.
 * A request stays in flight until it is answered or the connection changes, and its outcome
 * decides whether later changes are sent, held or refused.
 */
#include "video/region/xcm_region_of_interest_controller.h"

#include <gtest/gtest.h>

#include "fake_session_device.h"
#include "foundation/utils/heap.h"
#include "fake_xcm_adapter.h"
#include "video/session/stream_setting.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t REGION = video::XcmRegionOfInterestController::REGION_COMMAND;
// Points to no object: the address is only handed to onSessionStarted, so code these tests reach
// must not dereference it.
auto* const SESSION = reinterpret_cast<video::IVideoSession*>(0x1000);

// Builds a region from whole steps of 1/32768, the resolution of the 16-bit request fields: 16384
// gives 0.5 and is sent as 0x4000. The divisor is a power of two, so the values are exact in a
// float and the threshold tests do not depend on rounding.
video::RegionOfInterest units(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return {{x / 32768.0f, y / 32768.0f, w / 32768.0f, h / 32768.0f}};
}

class RegionOfInterestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roi_.onSessionStarted(setting_, SESSION);
    roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connected);
  }
  size_t sent() const { return adapter_.count(REGION); }

  // Declared before roi_, which is given a pointer to it: members are destroyed in reverse order,
  // so the adapter outlives the controller.
  FakeXcmAdapter adapter_;
  FakeSessionDevice camera_{2};
  video::StreamSetting setting_;
  video::XcmRegionOfInterestController roi_{utils::defaultHeap(), &adapter_};
};

}  // namespace

TEST_F(RegionOfInterestTest, RequestCarriesFractionsOnTheRegionsLine) {
  EXPECT_TRUE(roi_.setRegion(5, {{0.5f, 0.25f, 0.125f, 1.0f}}, false));
  ASSERT_EQ(sent(), 1u);
  const FakeXcmAdapter::Request& r = adapter_.requests_[0];
  EXPECT_EQ(r.line, 6);
  EXPECT_EQ(r.sessionId, adapter_.sessionId_);
  EXPECT_EQ(r.timeoutMs, 0u);
  // Each fraction is multiplied by 32768 and written high byte first: 0.5 is 16384 or 0x4000, and
  // 1.0 is 0x8000, which still fits in 16 unsigned bits.
  EXPECT_EQ(r.payload, (Bytes{0x40, 0x00, 0x20, 0x00, 0x10, 0x00, 0x80, 0x00}));
  EXPECT_EQ(roi_.entry(5).state, video::XcmRegionOfInterestController::RS_InFlight);
  EXPECT_FLOAT_EQ(roi_.getRegion(5).values[1], 0.25f);
}

// A value must move by more than 2/32768 before the region goes out again.
TEST_F(RegionOfInterestTest, SmallMovesAreNotSent) {
  ASSERT_TRUE(roi_.setRegion(0, units(16384, 16384, 8192, 8192), false));
  adapter_.reply(0, 0);
  const struct {
    video::RegionOfInterest region;
    bool sends;
  } cases[] = {
      {units(16386, 16384, 8192, 8192), false},
      {units(16384, 16382, 8192, 8192), false},
      {units(16384, 16384, 8194, 9000), false},   // the fourth value never counts
      {units(16387, 16384, 8192, 8192), true},
      {units(16387, 16384, 8189, 8192), true},
  };
  // A move of 2 stays quiet and one of 3 goes out: x goes from 16384 to 16387 in the fourth case,
  // the width from 8192 to 8189 in the fifth.
  for (const auto& c : cases) {
    const size_t before = sent();
    EXPECT_TRUE(roi_.setRegion(0, c.region, false));
    EXPECT_EQ(sent(), before + (c.sends ? 1 : 0));
    if (c.sends) {
      adapter_.reply(sent() - 1, 0);
    }
  }
}

TEST_F(RegionOfInterestTest, ChangeInFlightGoesOutWithTheReply) {
  ASSERT_TRUE(roi_.setRegion(3, units(1000, 1000, 5000, 5000), false));
  // Accepted but held back, since a region has one request in flight at a time.
  ASSERT_TRUE(roi_.setRegion(3, units(2000, 2000, 6000, 6000), false));
  EXPECT_EQ(sent(), 1u);
  adapter_.reply(0, 0);
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(adapter_.requests_[1].payload, (Bytes{0x07, 0xD0, 0x07, 0xD0, 0x17, 0x70, 0x17, 0x70}));
  // An unchanged region after the second reply sends nothing more.
  adapter_.reply(1, 0);
  EXPECT_EQ(sent(), 2u);
}

TEST_F(RegionOfInterestTest, RefusalsBlockUntilReset) {
  // An error of 0 still counts as a refusal when the third 16-bit value of the reply is 0x8000,
  // the full width, though 4000 was asked for; 0x2000 passes. A reply of three bytes is too short
  // to be judged and refuses nothing.
  const struct {
    const char* name;
    uint32_t error;
    Bytes payload;
    bool refused;
  } cases[] = {
      {"timeout", 257, {}, false},
      {"connection", 263, {}, false},
      {"not refused", 176, {}, false},
      {"refused", 64, {}, true},
      {"device did not show it", 0, {0, 0, 0, 0, 0x80, 0x00, 0, 0}, true},
      {"device shows it", 0, {0, 0, 0, 0, 0x20, 0x00, 0, 0}, false},
      {"short reply", 0, {0, 0, 0x80}, false},
  };
  uint32_t step = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    step += 100;
    // The last argument, true, resets the entry, so a refusal in the previous row does not block
    // this one. Steps of 50 and 100 are well past the threshold of 2, which therefore never holds
    // these changes back.
    ASSERT_TRUE(roi_.setRegion(1, units(step, step, 4000, 4000), true));
    ASSERT_EQ(adapter_.requests_.back().line, 2);
    adapter_.reply(adapter_.requests_.size() - 1, c.error, c.payload);
    EXPECT_EQ(roi_.entry(1).refused != 0, c.refused);
    const size_t before = sent();
    EXPECT_EQ(roi_.setRegion(1, units(step + 50, step + 50, 4000, 4000), false), !c.refused);
    EXPECT_EQ(sent(), before + (c.refused ? 0 : 1));
    if (!c.refused) {
      // Answers the follow-up request, so that the entry is idle when the next row starts.
      adapter_.reply(adapter_.requests_.size() - 1, 0);
    }
  }
  // A reset lets the refused region out again.
  EXPECT_TRUE(roi_.setRegion(1, units(9000, 9000, 4000, 4000), true));
  EXPECT_EQ(roi_.entry(1).state, video::XcmRegionOfInterestController::RS_InFlight);
}

// A reply that comes after the stream changed or the session stopped answers a request the
// entries no longer hold: it neither refuses the region nor sends one.
TEST_F(RegionOfInterestTest, ALateReplyIsIgnored) {
  const struct {
    const char* name;
    uint32_t error;
    bool stop;
  } cases[] = {
      {"refusal after a reconnect", 64, false},
      {"success after a reconnect", 0, false},
      {"refusal after the stop", 64, true},
      {"success after the stop", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    roi_.onSessionStarted(setting_, SESSION);
    roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connected);
    ASSERT_TRUE(roi_.setRegion(4, units(1000, 1000, 5000, 5000), false));
    const size_t late = adapter_.requests_.size() - 1;
    if (c.stop) {
      roi_.onSessionStopped();
    } else {
      roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connecting);
      roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connected);
    }
    const size_t before = sent();
    adapter_.reply(late, c.error);
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(roi_.entry(4).refused, 0);
    if (!c.stop) {
      // The same values go out again because the reconnect cleared what had been sent; a late
      // success that was taken up would make them look unchanged.
      EXPECT_TRUE(roi_.setRegion(4, units(1000, 1000, 5000, 5000), false));
      EXPECT_EQ(sent(), before + 1);
    }
  }
}

TEST_F(RegionOfInterestTest, NothingIsSentWithoutWhatTheRequestNeeds) {
  // Index 64 is out of range: it is turned down and reads back as -1, just like an index that was
  // never set.
  EXPECT_FALSE(roi_.setRegion(64, units(1, 1, 1, 1), false));
  EXPECT_FLOAT_EQ(roi_.getRegion(64).values[2], -1.0f);
  EXPECT_FLOAT_EQ(roi_.getRegion(0).values[3], -1.0f);

  adapter_.sessionId_ = 0;
  EXPECT_FALSE(roi_.setRegion(0, units(100, 100, 100, 100), false));
  adapter_.sessionId_ = 7;

  FakeSessionDevice plain(0);
  roi_.onSessionStateChanged(video::VideoSessionInfo{&plain, &plain, 0}, video::SC_Connected);
  EXPECT_FALSE(roi_.setRegion(0, units(100, 100, 100, 100), false));

  // While connecting the entries are not usable: stored, not sent.
  roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connecting);
  EXPECT_TRUE(roi_.setRegion(0, units(100, 100, 100, 100), false));
  EXPECT_FLOAT_EQ(roi_.getRegion(0).values[0], 100 / 32768.0f);

  // No free reply slot: nothing is in flight, the next change tries again.
  roi_.onSessionStateChanged(video::VideoSessionInfo{&camera_, &camera_, 0}, video::SC_Connected);
  adapter_.refuseSends_ = true;
  roi_.setRegion(0, units(300, 300, 300, 300), false);
  EXPECT_EQ(roi_.entry(0).state, video::XcmRegionOfInterestController::RS_Idle);
  adapter_.refuseSends_ = false;
  // Goes out though the values match the previous call: a send that failed does not count as sent.
  EXPECT_TRUE(roi_.setRegion(0, units(300, 300, 300, 300), false));
  EXPECT_EQ(sent(), 1u);

  roi_.onSessionStopped();
  EXPECT_FALSE(roi_.setRegion(0, units(900, 900, 900, 900), false));
  EXPECT_EQ(sent(), 1u);
}
