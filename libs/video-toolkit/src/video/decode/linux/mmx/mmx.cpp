#include "mmx.h"

#include <limits>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"

namespace plxbase {

const Time Time::Min{std::numeric_limits<int64_t>::min(), 0};
const Time Time::Max{std::numeric_limits<int64_t>::max(), 0};

Time Time::SystemTime() { return FromCounter(sys::performanceCounter()); }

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
