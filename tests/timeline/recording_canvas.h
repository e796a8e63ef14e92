#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "timeline/timeline_canvas.h"

namespace timeline_test {

// A canvas that logs every call with the colour and draw flags in force, and keeps its own text
// and bitmap records so that tests can count what is alive.
class RecordingCanvas : public Timeline::TimelineCanvas {
 public:
  struct Text : Timeline::TextObject {
    std::u16string text;
  };
  struct BitmapRecord : Timeline::BitmapObject {
    float width;
    float height;
  };

  ~RecordingCanvas() override;

  bool setColorRGBA(uint32_t argb) override;
  void drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) override;
  void drawLine(uint64_t time0, float y0, uint64_t time1, float y1) override;
  void drawVerticalLine(uint64_t time, float y, float length) override;
  Timeline::BitmapObject* registerBitmap(const Timeline::Bitmap& bitmap,
                                         const Timeline::BitmapParameters& parameters) override;
  bool unregisterBitmap(Timeline::BitmapObject* bitmap) override;
  void drawBitmap(Timeline::BitmapObject* bitmap, uint64_t time, float y, float scale, uint32_t anchor,
                  float radius) override;
  UISize bitmapSize(Timeline::BitmapObject* bitmap) override;
  Timeline::TextObject* createText(const char16_t* text, uint32_t length, Timeline::FontObject* font) override;
  void drawTextObject(Timeline::TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) override;
  void releaseText(Timeline::TextObject* text) override;
  void drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y,
                Timeline::FontObject* style, uint32_t anchor) override;
  void setCompactMode(uint32_t mode) override;
  void beginDraw() override;
  void endDraw() override;
  bool setClipRect(const UIRect& rect) override;
  void drawItem(float y, float scale, Timeline::TimelineItem* item) override;

  // Calls whose log line starts with the prefix.
  std::vector<std::string> calls(const std::string& prefix) const;
  static std::string utf8(const std::u16string& text);

  std::vector<std::string> log;
  int liveTexts = 0;
  int liveBitmaps = 0;
  bool logItems = false;  // drawItem and the frame calls are logged only when set

 private:
  void add(const std::string& line);
};

}  // namespace timeline_test
