/*
 * Tests the timers of System: payload and repetition, cancelling, replacing, suspension and a
 * callback that throws. Setting a timer again with the same callback and context replaces it, and
 * zero for both times cancels it. A timer holds a plain context pointer, so each test cancels its
 * timers or waits them out before its Recorder goes away.
 */
#include "xcmplus/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "devicesim/simulator.h"
#include "recorder.h"
#include "xcmplus/xcm_output_stream.h"

using namespace xcmplus;

namespace {

TEST(SystemTest, TimerReturnsItsPayloadAndRepeats) {
  Recorder fired;
  XcmOutputStream payload;
  payload.writeU32(0xcafe);
  System::setTimer(10, 10, &Recorder::callback, &fired, payload);
  ASSERT_TRUE(fired.waitFor(3));
  System::setTimer(0, 0, &Recorder::callback, &fired, noPayload);
  size_t count = fired.count();
  // Five periods of the cancelled timer, in which no further call may arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fired.count(), count);
  for (const Recorded& r : fired.calls()) {
    EXPECT_EQ(r.payload, (std::vector<uint8_t>{0, 0, 0xca, 0xfe}));
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
}

TEST(SystemTest, CancelledAndReplacedTimersDoNotFire) {
  Recorder cancelled;
  System::setTimer(30, 0, &Recorder::callback, &cancelled, noPayload);
  System::setTimer(0, 0, &Recorder::callback, &cancelled, noPayload);
  Recorder unregistered;
  System::setTimer(30, 0, &Recorder::callback, &unregistered, noPayload);
  // With a null callback the context alone is enough to find the timer.
  System::unregisterCallback(nullptr, &unregistered);
  Recorder replaced;
  XcmOutputStream second;
  second.writeU8(2);
  System::setTimer(5000, 0, &Recorder::callback, &replaced, noPayload);
  System::setTimer(20, 0, &Recorder::callback, &replaced, second);
  ASSERT_TRUE(replaced.waitFor(1));
  // At least 20 + 40 ms have now passed, beyond the 30 ms at which the first two timers were due.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(cancelled.count(), 0u);
  EXPECT_EQ(unregistered.count(), 0u);
  ASSERT_EQ(replaced.count(), 1u);
  EXPECT_EQ(replaced.calls()[0].payload, std::vector<uint8_t>{2});
}

TEST(SystemTest, SuspendHoldsTimersUntilResumed) {
  Recorder fired;
  System::setSuspendState(2);
  System::setTimer(10, 0, &Recorder::callback, &fired, noPayload);
  // Well past the 10 ms of the timer, which is held back and not lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(fired.count(), 0u);
  System::setSuspendState(0);
  EXPECT_TRUE(fired.waitFor(1));
}

struct Thrower {
  std::atomic<int> calls{0};
  static void callback(void* context, const XcmHeader&, XcmInputStream& payload) {
    static_cast<Thrower*>(context)->calls++;
    payload.readU32();   // the payload is empty: throws
  }
};

TEST(SystemTest, ThrowingCallbackIsCaughtAndCounted) {
  Thrower thrower;
  // The counter is a running total over all tests, so only its growth is compared.
  uint64_t before = System::droppedCount();
  System::setTimer(5, 0, &Thrower::callback, &thrower, noPayload);
  Recorder after;
  // Due later than the throwing timer, so its call shows that timers still run after the
  // exception.
  System::setTimer(30, 0, &Recorder::callback, &after, noPayload);
  ASSERT_TRUE(after.waitFor(1));
  EXPECT_EQ(thrower.calls.load(), 1);
  EXPECT_GT(System::droppedCount(), before);
}

}  // namespace
