#include "recording_timeline.h"

#include <algorithm>

#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

RecordingTimeline::RecordingTimeline(uint32_t startedAt) {
  closed_.push_back(RecordedSegment{startedAt - RECORDED_BEFORE, startedAt - GAP_START,
                                    SEGMENT_FLAGS, 1});
  running_ = RecordedSegment{startedAt - GAP_START + GAP_LENGTH, 0, SEGMENT_FLAGS, 2};
}

std::vector<RecordedSegment> RecordingTimeline::segments(uint32_t now) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedSegment> all = closed_;
  RecordedSegment running = running_;
  running.end = std::max(now, running.start);
  all.push_back(running);
  return all;
}

void RecordingTimeline::split(uint32_t now) {
  std::lock_guard lock(mutex_);
  RecordedSegment ended = running_;
  ended.end = std::max(now, running_.start);
  closed_.push_back(ended);
  running_ = RecordedSegment{ended.end + 1, 0, SEGMENT_FLAGS, ended.sequence + 1};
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
  const bool longEntries = in.unread() >= 4 && in.readU32() == DETAIL_MARKER;
  const uint32_t low = longEntries && in.unread() >= 4 ? in.readU32() : 0;
  std::vector<RecordedSegment> all = segments(now);
  xcmplus::XcmOutputStream out;
  uint32_t entries = 0;
  auto entry = [&](const RecordedSegment& s, uint32_t time, uint32_t mask) {
    if (longEntries) {
      out.writeU32(s.sequence).writeU32(time).writeU16(0).writeU16(0).writeU32(mask);
    } else {
      out.writeU32(time).writeU32(mask);
    }
  };
  // Newest first: where track 1 stops, then where it starts.
  for (auto it = all.rbegin(); it != all.rend() && entries + 2 <= MAX_DETAIL_ENTRIES; ++it) {
    if (it->end < low || it->start > high) {
      continue;
    }
    entry(*it, std::min(it->end, high), 0);
    entry(*it, std::max(it->start, low), 1);
    entries += 2;
  }
  reply.assign(out.data(), out.data() + out.size());
  return true;
}

std::vector<uint8_t> RecordingTimeline::liveMessage(uint32_t now) const {
  std::lock_guard lock(mutex_);
  xcmplus::XcmOutputStream out;
  out.writeU32(running_.start).writeU32(std::max(now, running_.start)).writeU32(running_.flags);
  out.writeU32(running_.sequence);
  return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

}  // namespace devicesim
