/*
 * Models a camera's recording as closed segments plus a running one and serialises answers about
 * it. Queries work on the copy that segments() takes under the mutex, with the running segment
 * ended at the caller's now; liveMessage reads the running segment directly under the lock. Motion
 * events are not stored but computed from segment times, so they stay the same from query to query
 * while the running segment gains more. After construction only split changes the segments.
 */
#include "recording_timeline.h"

#include <algorithm>

#include "devicesim/colour_bars.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

RecordingTimeline::RecordingTimeline(uint32_t startedAt, bool motionEvents) : motionEvents_(motionEvents) {
  // Started at 10000, the closed segment covers 4600 to 8200 and the running one begins at 8500.
  closed_.push_back(RecordedSegment{startedAt - RECORDED_BEFORE, startedAt - GAP_START,
                                    SEGMENT_FLAGS, 1});
  running_ = RecordedSegment{startedAt - GAP_START + GAP_LENGTH, 0, SEGMENT_FLAGS, 2};
}

std::vector<RecordedSegment> RecordingTimeline::segments(uint32_t now) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedSegment> all = closed_;
  RecordedSegment running = running_;
  // A now before the start gives a segment of no length instead of one that ends before it starts.
  running.end = std::max(now, running.start);
  all.push_back(running);
  return all;
}

void RecordingTimeline::split(uint32_t now) {
  std::lock_guard lock(mutex_);
  RecordedSegment ended = running_;
  ended.end = std::max(now, running_.start);
  closed_.push_back(ended);
  // Starting one second later keeps segments from sharing a second: a split at 9000 makes the next
  // start at 9001.
  running_ = RecordedSegment{ended.end + 1, 0, SEGMENT_FLAGS, ended.sequence + 1};
}

uint32_t RecordingTimeline::movingBarBox() {
  // The replay pictures keep the bar just left of the middle, one tenth wide, above the colour bars.
  const ColourBarsLayout bars = colourBarsLayout(1920, 1080);
  // The box edges are in 255ths of the picture, so the row is scaled to match; 127 to 153 is about
  // a tenth of the width.
  const uint32_t bottom = bars.top * 255 / 1080;
  return 127u << 24 | 0u << 16 | 153u << 8 | bottom;
}

std::vector<MotionEvent> RecordingTimeline::eventsOf(const RecordedSegment& segment) const {
  std::vector<MotionEvent> out;
  if (!motionEvents_) return out;
  // An event must end before its segment does. The segment 4600 to 8200 has six, from 4700 to
  // 7700; one at 8300 would lie outside.
  for (uint32_t t = segment.start + EVENT_OFFSET; t + EVENT_LENGTH < segment.end; t += EVENT_PERIOD) {
    out.push_back({t, EVENT_MILLISECONDS, t + EVENT_LENGTH, movingBarBox()});
  }
  return out;
}

std::vector<MotionEvent> RecordingTimeline::motionEvents(uint32_t now) const {
  std::vector<MotionEvent> out;
  for (const RecordedSegment& s : segments(now)) {
    const std::vector<MotionEvent> events = eventsOf(s);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

bool RecordingTimeline::list(const uint8_t* payload, size_t size, uint32_t now,
                             std::vector<uint8_t>& reply) const {
  xcmplus::XcmInputStream in(payload, size);
  if (in.unread() < 16) {
    return false;
  }
  const uint32_t from = in.readU32();
  const bool forward = in.readU32() != 0;
  const uint32_t maximum = in.readU32();
  std::vector<RecordedSegment> all = segments(now);
  std::vector<RecordedSegment> picked;
  // A segment that runs across from is picked in both directions. Forward gives the oldest first,
  // backward the newest first, and a maximum of 0 gives an empty reply that still counts as
  // answered.
  if (forward) {
    for (const RecordedSegment& s : all) {
      if (s.end >= from && picked.size() < maximum) {
        picked.push_back(s);
      }
    }
  } else {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->start < from && picked.size() < maximum) {
        picked.push_back(*it);
      }
    }
  }
  xcmplus::XcmOutputStream out;
  for (const RecordedSegment& s : picked) {
    out.writeU32(s.start).writeU32(s.end).writeU32(s.flags).writeU32(s.sequence);
  }
  reply.assign(out.data(), out.data() + out.size());
  return true;
}

bool RecordingTimeline::details(const uint8_t* payload, size_t size, uint32_t now,
                                std::vector<uint8_t>& reply) const {
  xcmplus::XcmInputStream in(payload, size);
  if (in.unread() < 4) {
    return false;
  }
  const uint32_t high = in.readU32();
  // The marker selects the long entries and may be followed by a lower bound. Without it low stays
  // 0, so only the entry limit ends the walk into the past.
  const bool longEntries = in.unread() >= 4 && in.readU32() == DETAIL_MARKER;
  const uint32_t low = longEntries && in.unread() >= 4 ? in.readU32() : 0;
  std::vector<RecordedSegment> all = segments(now);
  xcmplus::XcmOutputStream out;
  uint32_t entries = 0;
  auto entry = [&](uint32_t value, uint32_t time, uint16_t milliseconds, uint32_t mask) {
    if (longEntries) {
      out.writeU32(value).writeU32(time).writeU16(milliseconds).writeU16(0).writeU32(mask);
    } else {
      out.writeU32(time).writeU32(mask);
    }
  };
  // Newest first: where track 1 stops, the motion events inside it (where track 2 stops, then
  // where it starts with the box and the milliseconds), then where track 1 starts.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->end < low || it->start > high) {
      continue;
    }
    const uint32_t from = std::max(it->start, low), to = std::min(it->end, high);
    std::vector<MotionEvent> events;
    for (const MotionEvent& e : eventsOf(*it)) {
      // Events cut by the edge of the range are left out whole, and short entries have no room for
      // a box.
      if (longEntries && e.start > from && e.end < to) events.push_back(e);
    }
    // Tested before anything is written, so a segment appears whole or not at all. Six events need
    // 14 entries: four such segments make 56, and a fifth would pass 64.
    if (entries + 2 + 2 * events.size() > MAX_DETAIL_ENTRIES) break;
    entry(it->sequence, to, 0, 0);
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
      entry(it->sequence, e->end, 0, 1);
      entry(e->box, e->start, e->milliseconds, 1 | MOTION_TRACK_MASK);
    }
    entry(it->sequence, from, 0, 1);
    entries += static_cast<uint32_t>(2 + 2 * events.size());
  }
  reply.assign(out.data(), out.data() + out.size());
  return true;
}

// Same field order as one entry of the list reply.
std::vector<uint8_t> RecordingTimeline::liveMessage(uint32_t now) const {
  std::lock_guard lock(mutex_);
  xcmplus::XcmOutputStream out;
  out.writeU32(running_.start).writeU32(std::max(now, running_.start)).writeU32(running_.flags);
  out.writeU32(running_.sequence);
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

}  // namespace devicesim
