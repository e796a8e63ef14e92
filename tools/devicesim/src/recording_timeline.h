#pragma once

#include <cstdint>

namespace devicesim {

// What every camera has recorded: the test pattern from RECORDED_BEFORE seconds before the
// simulator started up to the present, with one gap of GAP_LENGTH seconds that starts GAP_AGO
// seconds before the start, so that the timeline has two segments. Times are milliseconds since
// 1970. Immutable after construction; any thread.
class RecordingTimeline {
 public:
  static constexpr uint32_t RECORDED_BEFORE = 4000;
  static constexpr uint32_t GAP_AGO = 1800;
  static constexpr uint32_t GAP_LENGTH = 300;

  explicit RecordingTimeline(double startEpochMs);

  double beginMs() const { return beginMs_; }
  double gapBeginMs() const { return gapBeginMs_; }
  double gapEndMs() const { return gapEndMs_; }
  // A position moved out of the gap (forward to its end, or back to its start when playing in
  // reverse) and not before the beginning.
  double recorded(double positionMs, bool reverse) const;

 private:
  double beginMs_;
  double gapBeginMs_;
  double gapEndMs_;
};

}  // namespace devicesim
