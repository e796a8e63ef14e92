#include "foundation/platform/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

sys::SystemTime at(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                   uint16_t second, uint16_t ms = 0) {
  return sys::SystemTime{year, month, 0, day, hour, minute, second, ms};
}

// Runs the test body in a time zone and restores the one before.
class WallClockZone : public ::testing::Test {
 protected:
  void useZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (old) oldZone_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST(WallClock, CalendarTicksRoundTrip) {
  const struct {
    sys::SystemTime time;
    uint64_t ticks;
    uint16_t dayOfWeek;
  } cases[] = {
      {at(2000, 1, 1, 0, 0, 0), 0, 6},
      {at(2000, 1, 1, 0, 0, 1), 90000, 6},
      {at(2000, 1, 2, 0, 0, 0), 7776000000ull, 0},
      {at(2000, 1, 1, 0, 0, 0, 1), 90, 6},
      {at(2000, 2, 29, 12, 0, 0), (59ull * 86400 + 12 * 3600) * 90000, 2},
      {at(2024, 3, 5, 14, 7, 31, 250), 0, 2},  // ticks checked by the round trip only
  };
  for (const auto& c : cases) {
    uint64_t ticks = 1;
    ASSERT_TRUE(sys::ticksFromSystemTime(c.time, &ticks)) << c.time.year;
    if (c.ticks || c.time.year == 2000) {
      EXPECT_EQ(ticks, c.ticks);
    }
    sys::SystemTime back{};
    ASSERT_TRUE(sys::ticksToSystemTime(ticks, &back));
    EXPECT_EQ(std::memcmp(&back.year, &c.time.year, 2), 0);
    EXPECT_EQ(back.month, c.time.month);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.hour, c.time.hour);
    EXPECT_EQ(back.minute, c.time.minute);
    EXPECT_EQ(back.second, c.time.second);
    EXPECT_EQ(back.milliseconds, c.time.milliseconds);
    EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
  }
}

TEST(WallClock, InvalidRecordsAndTheTickMask) {
  uint64_t ticks = 42;
  for (const sys::SystemTime& bad : {at(2023, 2, 29, 0, 0, 0), at(2024, 13, 1, 0, 0, 0), at(2024, 4, 31, 0, 0, 0),
                                     at(2024, 1, 1, 24, 0, 0), at(1999, 12, 31, 23, 59, 59)}) {
    EXPECT_FALSE(sys::ticksFromSystemTime(bad, &ticks));
  }
  EXPECT_EQ(ticks, 42u);
  sys::SystemTime a{}, b{};
  ASSERT_TRUE(sys::ticksToSystemTime(7776000000ull, &a));
  ASSERT_TRUE(sys::ticksToSystemTime(7776000000ull | (1ull << 51) | (1ull << 63), &b));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(WallClock, FileTimeAndNtp) {
  EXPECT_EQ(sys::fileTimeToTicks(125911584000000000ull), 0u);
  EXPECT_EQ(sys::fileTimeToTicks(125911584000000000ull + 10000000ull), 90000u);
  EXPECT_EQ(sys::fileTimeToTicks(125911584000000000ull + 1999), 9u);  // truncates to 100 us
  EXPECT_EQ(sys::ticksToFileTime(90000), 125911584000000000ull + 10000000ull);

  EXPECT_EQ(sys::ntpToTicks(3155673600ull << 32), 0u);
  EXPECT_EQ(sys::ntpToTicks((3155673601ull << 32) | 0x80000000ull), 135000u);
  EXPECT_EQ(sys::ntpToTicks((3155673600ull + 86400) << 32), 7776000000ull);

  // The 32-bit seconds wrap on 2036-02-07 06:28:16 UTC; smaller values belong to the next era.
  const struct {
    uint64_t ntp;
    sys::SystemTime utc;
  } eras[] = {
      {0xFFFFFFFFull << 32, {2036, 2, 4, 7, 6, 28, 15, 0}},
      {1ull << 32, {2036, 2, 4, 7, 6, 28, 17, 0}},
      {0x7FFFFFFFull << 32, {2104, 2, 2, 26, 9, 42, 23, 0}},
  };
  for (const auto& era : eras) {
    sys::SystemTime time{};
    ASSERT_TRUE(sys::ticksToSystemTime(sys::ntpToTicks(era.ntp), &time));
    EXPECT_EQ(std::memcmp(&time, &era.utc, sizeof(time)), 0)
        << std::hex << era.ntp << std::dec << ": " << time.year << "-" << time.month << "-" << time.day
        << " " << time.hour << ":" << time.minute << ":" << time.second;
  }
}

// Against the fine system clock: std::time reads the coarse clock, which lags by up to a tick of
// the kernel and made the bound fail at the turn of a second.
TEST(WallClock, NowAgreesWithTheSystemClock) {
  const auto ticksSince2000 = [] {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return static_cast<uint64_t>(us - 946684800LL * 1000000) * 9 / 100;
  };
  const uint64_t before = ticksSince2000();
  const uint64_t now = sys::utcTimeNow();
  const uint64_t after = ticksSince2000() + 1;
  EXPECT_GE(now + 9, before);   // the file time's conversion keeps steps of 100 us (9 ticks)
  EXPECT_LE(now, after);
}

TEST_F(WallClockZone, BerlinAcrossSummerTime) {
  useZone("Europe/Berlin");
  // UTC instants around the spring and autumn changes of 2024, with the Berlin wall time.
  const struct {
    sys::SystemTime utc;
    uint16_t localHour;
    uint16_t localMinute;
  } cases[] = {
      {at(2024, 3, 31, 0, 59, 0), 1, 59},   // CET
      {at(2024, 3, 31, 1, 0, 0), 3, 0},     // CEST from here
      {at(2024, 10, 27, 0, 30, 0), 2, 30},  // first 02:30, still CEST
      {at(2024, 10, 27, 1, 30, 0), 2, 30},  // second 02:30, CET
      {at(2024, 7, 1, 12, 0, 0), 14, 0},
      {at(2024, 1, 1, 12, 0, 0), 13, 0},
  };
  for (const auto& c : cases) {
    uint64_t utcTicks;
    ASSERT_TRUE(sys::ticksFromSystemTime(c.utc, &utcTicks));
    sys::SystemTime local{};
    ASSERT_TRUE(sys::utcTicksToLocalSystemTime(utcTicks, &local));
    EXPECT_EQ(local.hour, c.localHour) << c.utc.month << "-" << c.utc.day << " " << c.utc.hour;
    EXPECT_EQ(local.minute, c.localMinute);
    if (c.utc.month == 10 && c.utc.hour < 2) continue;  // 02:30 occurs twice; either is right
    uint64_t back = 0;
    ASSERT_TRUE(sys::localSystemTimeToUtcTicks(local, &back));
    EXPECT_EQ(back, utcTicks) << c.utc.month << "-" << c.utc.day << " " << c.utc.hour;
  }
  // Local now is UTC now plus the zone's offset (one or two hours).
  const uint64_t utc = sys::utcTimeNow();
  const uint64_t local = sys::localTimeNow();
  const int64_t offset = static_cast<int64_t>(local) - static_cast<int64_t>(utc);
  EXPECT_TRUE(std::llabs(offset - 3600 * 90000) < 90000 || std::llabs(offset - 7200 * 90000) < 90000)
      << offset;
}

TEST_F(WallClockZone, CFormatting) {
  useZone("UTC");
  char text[64];
  const sys::SystemTime time = at(2024, 3, 5, 14, 7, 31, 42);
  uint64_t ticks;
  ASSERT_TRUE(sys::ticksFromSystemTime(time, &ticks));
  EXPECT_EQ(sys::formatLocalTicks(ticks, text, sizeof(text), "%Y-%m-%d__%H-%M-%S", false), 20u);
  EXPECT_STREQ(text, "2024-03-05__14-07-31");
  sys::formatLocalTicks(ticks, text, sizeof(text), nullptr, true);
  EXPECT_STREQ(text, "05.Mar'24 14:07:31.042");
  sys::formatUtcTicksAsLocal(ticks, text, sizeof(text), "%H:%M", false);
  EXPECT_STREQ(text, "14:07");
  // No room for the milliseconds: 5 characters must be left.
  EXPECT_EQ(sys::dateTimeExtToString(time, text, 9, "%H:%M", true), 5u);
  EXPECT_STREQ(text, "14:07");
  EXPECT_EQ(sys::dateTimeExtToString(time, text, 10, "%H:%M", true), 9u);
  EXPECT_STREQ(text, "14:07.042");
}

}  // namespace
