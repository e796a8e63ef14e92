#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "video/decode/linux/mmx/mmx.h"

namespace {

constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t UNIX_SECONDS_AT_2000 = 946684800;

int64_t utcTicksSince2000() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<int64_t>(now.tv_sec) - UNIX_SECONDS_AT_2000) * TICKS_PER_SECOND + now.tv_nsec / 100;
}

// Sets TZ for the test's lifetime and restores the one before.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The local wall time of a thread that starts under the zone, read twice (the second from what
// the first looked up), against UTC and the zone's offset.
TEST(MmxSystemTime, IsLocalWallTimeOfTheZoneInForce) {
  struct ZoneCase {
    const char* zone;
    int64_t offsetSeconds;
  };
  const ZoneCase cases[] = {
      {"UTC0", 0}, {"XYZ-5:45", 5 * 3600 + 45 * 60}, {"ABC+3:30", -(3 * 3600 + 30 * 60)}, {"DEF-14", 14 * 3600}};
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.zone);
    const ZoneScope zone(c.zone);
    int64_t before = 0, first = 0, second = 0, after = 0;
    std::thread([&] {
      before = utcTicksSince2000();
      first = plxbase::Time::SystemTime().ticks;
      second = plxbase::Time::SystemTime().ticks;
      after = utcTicksSince2000();
    }).join();
    const int64_t offset = c.offsetSeconds * TICKS_PER_SECOND;
    EXPECT_GE(first, before + offset);
    EXPECT_LE(first, second);
    EXPECT_LE(second, after + offset);
  }
}

}  // namespace
