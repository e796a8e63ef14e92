#pragma once

#include <cstdint>

namespace video {

// The seconds a recorded export covers and how far the replay has come through them.
// Not thread-safe: the session's protocol thread drives it.
class ExportSpan {
 public:
  ExportSpan(uint32_t start, uint32_t end, uint32_t position);

  // The recording search's answers: where the recording at or after the span's start begins,
  // and where the recording at or before its end stops. The span ends 2 s before the recording.
  void applyRecording(uint32_t recordingStart, uint32_t recordingEnd);

  // The replay's position: false once the span is complete, else the progress in percent.
  bool onPosition(uint32_t position, uint32_t& percent);

  uint32_t effectiveStart() const { return effectiveStart_; }
  uint32_t effectiveEnd() const { return effectiveEnd_; }
  // Where the replay starts, and after onPosition where it was last.
  uint32_t position() const { return position_; }

 private:
  uint32_t effectiveStart_;
  uint32_t effectiveEnd_;
  uint32_t position_;
};

}  // namespace video
