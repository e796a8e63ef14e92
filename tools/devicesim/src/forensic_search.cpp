/*
 * Answers forensic searches from the repeating VCA scene. handle() checks the request, reads its
 * task script, works out when the scene's visitor was present in the asked span and produces
 * everything in one call: the reply carries the search id, and notices receives a progress notice
 * followed by one or more result notices, in sending order. It keeps nothing of a search but the
 * next id, so a stop request only has its size checked.
 */
#include "devicesim/forensic_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "devicesim/vca_scene.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

// Start, end, 4 skipped bytes, the criteria length and 6 more skipped bytes: 4 + 4 + 4 + 2 + 6.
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

// Writes the 16 bytes that open both kinds of notice; progress notices pass a count of 0 and are
// not final.
void putNoticeHeader(xcmplus::XcmOutputStream& out, uint32_t searchId, uint8_t count, bool final,
                     uint32_t deviceTime, uint8_t kind) {
  out.writeU32(searchId).writeU16(0).writeU8(count).writeU8(final ? 1 : 0).writeU32(deviceTime);
  out.writeU8(0).writeU8(kind).writeU16(0);
}

// What the search reads of a task script: an "InsideField #n" state with the field it names, in
// the script's coordinate space. Any other criterion matches the visitor wherever it stands.
struct TaskScript {
  bool insideField = false;
  bool face = false;
  uint32_t width = 0, height = 0;
  std::vector<std::pair<double, double>> field;
};

// False when the script names a field state without a usable field.
bool readScript(const std::string& text, TaskScript* out) {
  out->face = text.find("BestFace") != std::string::npos;
  const size_t state = text.find("InsideField #");
  if (state == std::string::npos) {
    return true;
  }
  out->insideField = true;
  unsigned id = 0;
  const size_t resolution = text.find("Resolution := {");
  // The npos test has to come before the second sscanf, which uses resolution as an offset. Sizes
  // above 0xFFFF are refused because visitorMatches() narrows them to 16 bits.
  if (std::sscanf(text.c_str() + state, "InsideField #%u", &id) != 1 || resolution == std::string::npos ||
      std::sscanf(text.c_str() + resolution, "Resolution := { Min(0,0) Max(%u,%u)", &out->width, &out->height) != 2 ||
      out->width == 0 || out->height == 0 || out->width > 0xFFFF || out->height > 0xFFFF) {
    return false;
  }
  // The brace is part of the searched text, so that field 1 is not found in "Field #12 := {".
  const std::string name = "Field #" + std::to_string(id) + " := {";
  const size_t field = text.find(name);
  if (field == std::string::npos) {
    return false;
  }
  const size_t end = text.find('}', field);
  // A failed find() gives npos, the largest size_t, so the comparison with end also stops the loop
  // when no point is left.
  for (size_t at = text.find("Point(", field); at < end; at = text.find("Point(", at + 1)) {
    double x, y;
    if (std::sscanf(text.c_str() + at, "Point(%lf , %lf)", &x, &y) != 2) {
      return false;
    }
    out->field.emplace_back(x, y);
  }
  return out->field.size() >= 3;
}

// Even-odd rule, the edge from the last point to the first included.
bool insidePolygon(const std::vector<std::pair<double, double>>& polygon, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto& [xi, yi] = polygon[i];
    const auto& [xj, yj] = polygon[j];
    // The first test holds only when the edge's ends differ in y, so the division is never by
    // zero. For the point (5, 5) in a square from (0, 0) to (10, 10), only the edge at x = 10
    // flips the result, which leaves it inside.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) {
      inside = !inside;
    }
  }
  return inside;
}

// Whether the visitor stands where the script looks for it.
bool visitorMatches(const TaskScript& script) {
  if (!script.insideField) {
    return true;
  }
  // The scene is laid out in the script's own resolution, so the visitor's box and the field share
  // one coordinate space; the centre of the box decides.
  const VcaSceneFrame frame = VcaScene::frame(static_cast<uint16_t>(script.width),
                                              static_cast<uint16_t>(script.height), 0, 1, 0);
  for (const VcaSceneObject& o : frame.objects) {
    if (o.id == VcaScene::VISITOR_ID) {
      return insidePolygon(script.field, o.x + o.width / 2.0, o.y + o.height / 2.0);
    }
  }
  return false;
}

// The visitor's box in 0..255 of the picture: left, top, right, bottom.
std::array<uint8_t, 4> visitorBox() {
  constexpr uint16_t W = 1024, H = 576;
  const VcaSceneFrame frame = VcaScene::frame(W, H, 0, 1, 0);
  for (const VcaSceneObject& o : frame.objects) {
    if (o.id == VcaScene::VISITOR_ID) {
      // Position 512 of 1024 becomes 127. The clamp keeps a box that reaches past the picture from
      // wrapping in 8 bits.
      auto scale = [](int64_t v, uint32_t size) { return static_cast<uint8_t>(std::clamp<int64_t>(v * 255 / size, 0, 255)); };
      return {scale(o.x, W), scale(o.y, H), scale(o.x + o.width, W), scale(o.y + o.height, H)};
    }
  }
  return {};
}

}  // namespace

uint32_t ForensicSearch::handle(uint32_t command, const uint8_t* payload, size_t size,
                                std::vector<uint8_t>& reply, std::vector<std::vector<uint8_t>>& notices,
                                bool faceSearch) {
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
  // At least 20 bytes came in and 14 are consumed, so the 6 still to be skipped can be subtracted
  // without going below zero.
  if (end < start || criteriaLength > in.unread() - 6) {
    return xcmplus::protocol::ERROR_REFUSED;
  }
  in.skip(6);
  // The script text and its terminator; a text without one is cut at the length.
  const char* text = reinterpret_cast<const char*>(in.current());
  TaskScript script;
  if (!readScript(std::string(text, strnlen(text, criteriaLength)), &script) || (script.face && !faceSearch)) {
    return xcmplus::protocol::ERROR_REFUSED;
  }
  // Taken only after the checks, so a refused request uses up no id.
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
  const bool matches = visitorMatches(script);
  // Starts at the beginning of the period that holds start, so a stay already under way is found;
  // were the period 60, a start of 130 would begin at 120. The 64-bit t cannot wrap when end is
  // near the u32 limit.
  for (uint64_t t = start / period * uint64_t{period}; matches && t <= end && found.size() < MAX_RESULTS;
       t += period) {
    const uint64_t from = std::max<uint64_t>(t, start);
    const uint64_t to = std::min<uint64_t>(t + VcaScene::VISITOR_SECONDS, end);
    // Drops a stay that was over by start or would only begin at end.
    if (from < to) {
      found.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
    }
  }
  const std::array<uint8_t, 4> face = visitorBox();
  size_t next = 0;
  // Runs at least once, so a search without results still sends a final notice with count 0.
  do {
    const size_t count = std::min<size_t>(MAX_ENTRIES, found.size() - next);
    const bool final = next + count == found.size();
    // A final notice carries the end of the span, the others the end of their last stay. final is
    // also true when nothing was found, which keeps the index off an empty list.
    const uint32_t deviceTime = final ? end : found[next + count - 1].start + found[next + count - 1].duration;
    xcmplus::XcmOutputStream out;
    putNoticeHeader(out, searchId, static_cast<uint8_t>(count), final, deviceTime, KIND_RESULTS);
    for (size_t i = next; i < next + count; ++i) {
      out.writeU32(found[i].start).writeU16(0).writeU8(VcaScene::VISITOR_CLASS);
      out.writeU8(script.face ? FACE_KIND : RESULT_KIND_OBJECT);
      // Seconds to milliseconds: a 20-second stay is written as 20000.
      out.writeU32(found[i].duration * 1000).writeU32(VcaScene::VISITOR_ID);
      if (script.face) {
        // The four box bytes take the place of the zero word, so an entry is 20 bytes either way.
        out.writeBytes(face.data(), face.size());
      } else {
        out.writeU32(0);
      }
    }
    notices.push_back(bytesOf(out));
    next += count;
  } while (next < found.size());
  return 0;
}

}  // namespace devicesim
