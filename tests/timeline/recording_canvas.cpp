/*
 * Turns canvas calls into lines of text in log, which tests search with calls(). Drawing calls
 * pass through add(), which appends the colour and draw flags in force; frame, clip and item lines
 * skip it and appear only while logItems is set. Bitmaps and texts are heap records handed out as
 * base pointers and counted as live until given back.
 */
#include "recording_canvas.h"

#include <cstdio>

#include "timeline/timeline_item.h"

namespace timeline_test {

// Cleared here because virtual calls made from the base destructor would no longer reach this
// class's overrides.
RecordingCanvas::~RecordingCanvas() { clearTextCache(); }

std::string RecordingCanvas::utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

void RecordingCanvas::add(const std::string& line) {
  char state[48];
  // The suffix needs at most 30 characters (3 + 8 + 3 + 16), so it fits the buffer whole.
  std::snprintf(state, sizeof state, " c=%08X f=%llx", colour(), static_cast<unsigned long long>(drawFlags()));
  log.push_back(line + state);
}

std::vector<std::string> RecordingCanvas::calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    // A plain prefix match: "text" also finds "textObject" lines, "text " with the space does not,
    // and an empty prefix returns the whole log.
    if (line.compare(0, prefix.size(), prefix) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

bool RecordingCanvas::setColorRGBA(uint32_t argb) {
  char line[32];
  std::snprintf(line, sizeof line, "setColorRGBA %08X", argb);
  log.emplace_back(line);
  return TimelineCanvas::setColorRGBA(argb);
}

void RecordingCanvas::drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) {
  // Floats print with six decimals (13 becomes 13.000000), and filled prints as a number, not a
  // character; expected strings must match that.
  add("rect " + std::to_string(start) + " " + std::to_string(end) + " " + std::to_string(y) + " " +
      std::to_string(height) + " " + std::to_string(filled));
}

void RecordingCanvas::drawLine(uint64_t time0, float y0, uint64_t time1, float y1) {
  add("line " + std::to_string(time0) + " " + std::to_string(y0) + " " + std::to_string(time1) + " " +
      std::to_string(y1));
}

void RecordingCanvas::drawVerticalLine(uint64_t time, float y, float length) {
  add("vline " + std::to_string(time) + " " + std::to_string(y) + " " + std::to_string(length));
}

Timeline::BitmapObject* RecordingCanvas::registerBitmap(const Timeline::Bitmap& bitmap,
                                                        const Timeline::BitmapParameters& parameters) {
  ++liveBitmaps;
  auto* record = new BitmapRecord;
  // The record holds the scaled size, the log line the unscaled one: width 100 at scale 0.5 is
  // stored as 50 and logged as 100.
  record->width = static_cast<float>(bitmap.width) * parameters.scale;
  record->height = static_cast<float>(bitmap.height) * parameters.scale;
  add("registerBitmap " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height));
  return record;
}

bool RecordingCanvas::unregisterBitmap(Timeline::BitmapObject* bitmap) {
  add("unregisterBitmap");
  if (bitmap != nullptr) {
    --liveBitmaps;
    // Only records from registerBitmap() may come here; one a test declares itself can be drawn
    // but must not be deleted.
    delete static_cast<BitmapRecord*>(bitmap);
  }
  return true;
}

void RecordingCanvas::drawBitmap(Timeline::BitmapObject* bitmap, uint64_t time, float y, float,
                                 uint32_t anchor, float radius) {
  const auto* record = static_cast<BitmapRecord*>(bitmap);
  // The width leads the line so that tests can tell bitmaps apart; null logs as 0.000000.
  add("bitmap " + std::to_string(record != nullptr ? record->width : 0.0f) + " " + std::to_string(time) + " " +
      std::to_string(y) + " " + std::to_string(anchor) + " " + std::to_string(radius));
}

UISize RecordingCanvas::bitmapSize(Timeline::BitmapObject* bitmap) {
  const auto* record = static_cast<BitmapRecord*>(bitmap);
  return record != nullptr ? UISize{record->width, record->height} : UISize{};
}

Timeline::TextObject* RecordingCanvas::createText(const char16_t* text, uint32_t length, Timeline::FontObject*) {
  ++liveTexts;
  auto* t = new Text;
  // Copies exactly length units, so the text needs no terminator.
  t->text.assign(text, length);
  add("createText " + utf8(t->text));
  return t;
}

void RecordingCanvas::drawTextObject(Timeline::TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) {
  add("textObject " + utf8(static_cast<Text*>(text)->text) + " " + std::to_string(x) + " " + std::to_string(dx) +
      " " + std::to_string(y) + " " + std::to_string(anchor));
}

void RecordingCanvas::releaseText(Timeline::TextObject* text) {
  // Logged first, since the line reads the text deleted below.
  add("releaseText " + utf8(static_cast<Text*>(text)->text));
  --liveTexts;
  delete static_cast<Text*>(text);
}

void RecordingCanvas::drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y,
                               Timeline::FontObject*, uint32_t anchor) {
  add("text " + utf8(std::u16string(text, length)) + " " + std::to_string(x) + " " + std::to_string(dx) + " " +
      std::to_string(y) + " " + std::to_string(anchor));
}

void RecordingCanvas::setCompactMode(uint32_t mode) { log.push_back("setCompactMode " + std::to_string(mode)); }

void RecordingCanvas::beginDraw() {
  if (logItems) {
    log.emplace_back("beginDraw");
  }
}

void RecordingCanvas::endDraw() {
  if (logItems) {
    log.emplace_back("endDraw");
  }
  // Runs even when logItems is off, as that switch affects only the log.
  TimelineCanvas::endDraw();
}

bool RecordingCanvas::setClipRect(const UIRect& rect) {
  if (logItems) {
    log.push_back("clip " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                  std::to_string(rect.right) + " " + std::to_string(rect.bottom));
  }
  // Nothing is clipped, so calls outside the rectangle are still logged.
  return true;
}

void RecordingCanvas::drawItem(float y, float scale, Timeline::TimelineItem* item) {
  if (logItems) {
    // Written before the base call, so anything logged during that call follows this line; a null
    // item shows as -1.
    log.push_back("drawItem " + std::to_string(item != nullptr ? item->order() : -1) + " " + std::to_string(y));
  }
  TimelineCanvas::drawItem(y, scale, item);
}

}  // namespace timeline_test
