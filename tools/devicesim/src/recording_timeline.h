#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// The recording a simulated camera keeps, in seconds since 2000-01-01: one segment from
// RECORDED_BEFORE seconds before the simulator started up to GAP_START before it, a gap of
// GAP_LENGTH seconds, and the running segment up to now, so the last hour has segments and a
// gap. splitRecording ends the running segment and starts the next. Answers the recording list
// (0x09010c30), the detail query (0x091f0c30) and makes the live message (0x091d0c30).
// Any thread; guarded by mutex_.
class RecordingTimeline {
 public:
  static constexpr uint32_t LIST_COMMAND = 0x09010c30;
  static constexpr uint32_t DETAIL_COMMAND = 0x091f0c30;
  static constexpr uint32_t LIVE_MESSAGE = 0x091d0c30;
  static constexpr uint32_t RECORDED_BEFORE = 5400;
  static constexpr uint32_t GAP_START = 1800;
  static constexpr uint32_t GAP_LENGTH = 300;
  static constexpr uint32_t SEGMENT_FLAGS = 0x8;   // continuous recording on track 1
  static constexpr uint32_t DETAIL_MARKER = 0xEEEEEEEE;
  static constexpr uint32_t MAX_DETAIL_ENTRIES = 64;

  // Motion events: every EVENT_PERIOD seconds of a segment, from EVENT_OFFSET on, EVENT_LENGTH
  // seconds long, starting EVENT_MILLISECONDS into their first second.
  static constexpr uint32_t EVENT_PERIOD = 600;
  static constexpr uint32_t EVENT_OFFSET = 100;
  static constexpr uint32_t EVENT_LENGTH = 30;
  static constexpr uint16_t EVENT_MILLISECONDS = 500;
  static constexpr uint32_t MOTION_TRACK_MASK = 2;

  RecordingTimeline(uint32_t startedAt, bool motionEvents);

  // The motion events of the segments up to now, oldest first.
  std::vector<MotionEvent> motionEvents(uint32_t now) const;
  // The box of the bar that moves across the replay pictures.
  static uint32_t movingBarBox();

  // The segments, oldest first; the running one ends at now.
  std::vector<RecordedSegment> segments(uint32_t now) const;
  void split(uint32_t now);
  // False when the payload is too short.
  bool list(const uint8_t* payload, size_t size, uint32_t now, std::vector<uint8_t>& reply) const;
  bool details(const uint8_t* payload, size_t size, uint32_t now, std::vector<uint8_t>& reply) const;
  // {u32 start of the running segment, u32 now, u32 flags, u32 its sequence}.
  std::vector<uint8_t> liveMessage(uint32_t now) const;

 private:
  std::vector<MotionEvent> eventsOf(const RecordedSegment& segment) const;

  bool motionEvents_;
  mutable std::mutex mutex_;
  std::vector<RecordedSegment> closed_;   // guarded by mutex_
  RecordedSegment running_;               // end unused; guarded by mutex_
};

}  // namespace devicesim
