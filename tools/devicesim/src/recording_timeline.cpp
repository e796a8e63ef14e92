#include "recording_timeline.h"

namespace devicesim {

RecordingTimeline::RecordingTimeline(double startEpochMs)
    : beginMs_(startEpochMs - RECORDED_BEFORE * 1000.0),
      gapBeginMs_(startEpochMs - GAP_AGO * 1000.0),
      gapEndMs_(startEpochMs - (GAP_AGO - GAP_LENGTH) * 1000.0) {}

double RecordingTimeline::recorded(double positionMs, bool reverse) const {
  if (positionMs < beginMs_) return beginMs_;
  if (positionMs >= gapBeginMs_ && positionMs < gapEndMs_) return reverse ? gapBeginMs_ - 1 : gapEndMs_;
  return positionMs;
}

}  // namespace devicesim
