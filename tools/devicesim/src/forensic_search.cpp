#include "devicesim/forensic_search.h"

#include <algorithm>

#include "devicesim/vca_scene.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

constexpr size_t REQUEST_HEADER = 20;
constexpr uint8_t KIND_RESULTS = 0;
constexpr uint8_t KIND_PROGRESS = 1;
constexpr uint8_t RESULT_KIND_OBJECT = 1;

struct Interval {
  uint32_t start;
  uint32_t duration;
};

std::vector<uint8_t> bytesOf(const xcmplus::XcmOutputStream& out) {
  return {out.data(), out.data() + out.size()};
}

void putNoticeHeader(xcmplus::XcmOutputStream& out, uint32_t searchId, uint8_t count, bool final,
                     uint32_t deviceTime, uint8_t kind) {
  out.writeU32(searchId).writeU16(0).writeU8(count).writeU8(final ? 1 : 0).writeU32(deviceTime);
  out.writeU8(0).writeU8(kind).writeU16(0);
}

}  // namespace

uint32_t ForensicSearch::handle(uint32_t command, const uint8_t* payload, size_t size,
                                std::vector<uint8_t>& reply, std::vector<std::vector<uint8_t>>& notices) {
  if (command == CMD_STOP) {
    return size >= 4 ? 0 : xcmplus::protocol::ERROR_REFUSED;
  }
  if (size < REQUEST_HEADER) {
    return xcmplus::protocol::ERROR_REFUSED;
  }
  xcmplus::XcmInputStream in(payload, size);
  const uint32_t start = in.readU32();
  const uint32_t end = in.readU32();
  in.skip(4);
  const uint16_t criteriaLength = in.readU16();
  if (end < start || criteriaLength > in.unread() - 6) {
    return xcmplus::protocol::ERROR_REFUSED;
  }
  const uint32_t searchId = nextId_++;
  xcmplus::XcmOutputStream accepted;
  accepted.writeU32(searchId);
  reply = bytesOf(accepted);

  xcmplus::XcmOutputStream progress;
  putNoticeHeader(progress, searchId, 0, false, start, KIND_PROGRESS);
  progress.writeU8(PROGRESS_STARTED);
  notices.push_back(bytesOf(progress));

  // The visitor's stays that overlap the span, cut to it.
  std::vector<Interval> found;
  const uint32_t period = VcaScene::SCENE_PERIOD;
  for (uint64_t t = start / period * uint64_t{period}; t <= end && found.size() < MAX_RESULTS; t += period) {
    const uint64_t from = std::max<uint64_t>(t, start);
    const uint64_t to = std::min<uint64_t>(t + VcaScene::VISITOR_SECONDS, end);
    if (from < to) {
      found.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
    }
  }
  size_t next = 0;
  do {
    const size_t count = std::min<size_t>(MAX_ENTRIES, found.size() - next);
    const bool final = next + count == found.size();
    const uint32_t deviceTime = final ? end : found[next + count - 1].start + found[next + count - 1].duration;
    xcmplus::XcmOutputStream out;
    putNoticeHeader(out, searchId, static_cast<uint8_t>(count), final, deviceTime, KIND_RESULTS);
    for (size_t i = next; i < next + count; ++i) {
      out.writeU32(found[i].start).writeU16(0).writeU8(VcaScene::VISITOR_CLASS).writeU8(RESULT_KIND_OBJECT);
      out.writeU32(found[i].duration * 1000).writeU32(VcaScene::VISITOR_ID).writeU32(0);
    }
    notices.push_back(bytesOf(out));
    next += count;
  } while (next < found.size());
  return 0;
}

}  // namespace devicesim
