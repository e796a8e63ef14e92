#include "mmx.h"

#include <ctime>
#include <limits>

#include "foundation/platform/fatal_assert.h"

namespace plxbase {

const Time Time::Min{std::numeric_limits<int64_t>::min(), 0};
const Time Time::Max{std::numeric_limits<int64_t>::max(), 0};

namespace {

// The zone's offset from UTC, in seconds, and the UTC minute it was looked up in. localtime_r
// takes the C library's zone lock, and every decode thread reads the wall clock twice per picture:
// a thread preempted holding the lock stalled the pictures of the other streams behind it.
// Offsets change only on whole minutes, so one lookup serves a thread for a minute; a zone set
// meanwhile (TZ and tzset) applies from the next one.
thread_local int64_t t_zoneMinute = -1;
thread_local int64_t t_zoneOffset = 0;

int64_t zoneOffsetSeconds(time_t seconds) {
  const int64_t minute = static_cast<int64_t>(seconds) / 60;
  if (minute != t_zoneMinute) {
    tm local;
    localtime_r(&seconds, &local);
    t_zoneOffset = local.tm_gmtoff;
    t_zoneMinute = minute;
  }
  return t_zoneOffset;
}

}  // namespace

// Local wall time since 2000-01-01, as the system's 90 kHz wall-clock ticks count it.
Time Time::SystemTime() {
  constexpr int64_t UNIX_SECONDS_AT_2000 = 946684800;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) + zoneOffsetSeconds(now.tv_sec) - UNIX_SECONDS_AT_2000;
  return {seconds * 10000000 + now.tv_nsec / 100, 0};
}

}  // namespace plxbase

namespace mmx {

void Init(LogSink, rhi::Device* device) {
  // Software decoding only: the graphics device is processor memory here.
  FATAL_ASSERT_MSG(device == nullptr, "software decoding only");
}

void Uninit() {}

void SetLogFilter(const char16_t*) {}

std::shared_ptr<Cursor> CreateCursor(const plxbase::Time& at) { return std::make_shared<Cursor>(Cursor{at}); }

std::shared_ptr<Stream> DecodedFramesForwarder::AddStream(const std::shared_ptr<RtpSource>& source,
                                                          const std::shared_ptr<Cursor>&, VideoFrameCallback onVideo,
                                                          SGFrameCallback) {
  source->setSink(std::move(onVideo));
  return std::make_shared<Stream>(Stream{source});
}

void DecodedFramesForwarder::RemoveStream(const std::shared_ptr<Stream>& stream) {
  if (stream && stream->source) stream->source->setSink(nullptr);
}

std::shared_ptr<DecodedFramesForwarder> CreateDecodedFramesForwarder(const DecodedFramesForwarderProperties&) {
  return std::make_shared<DecodedFramesForwarder>();
}

}  // namespace mmx
