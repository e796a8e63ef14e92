/*
 * Stands in for a real timeline item in tests: it keeps the input it is handed and counts calls,
 * while its public fields let a test set what it draws and reports.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "timeline/timeline_canvas.h"
#include "timeline/timeline_item.h"

namespace timeline_test {

// An item of a given height that records its input and draws a script of canvas calls.
class ProbeItem : public Timeline::TimelineItem {
 public:
  struct Input {
    uint64_t time;
    float y;
    uint32_t flags;
    bool outside;
  };

  explicit ProbeItem(float height = 10.0f) : height_(height) {}

  float height() const override { return height_; }
  void draw(Timeline::TimelineCanvas* canvas) override {
    ++draws;
    if (script) {
      script(canvas);
    }
  }
  uint32_t handleInput(uint64_t time, float y, uint32_t flags, bool outside) override {
    inputs.push_back({time, y, flags, outside});
    // The added bits join the incoming ones: flags 1 with addFlags 4 returns 5, while inputs keeps
    // the 1.
    return flags | addFlags;
  }
  void releaseResources(Timeline::TimelineCanvas*) override { ++releases; }
  void onDetach(Timeline::TimelineEngine*) override { ++detaches; }
  bool isAnimating() const override { return animating; }

  float height_;
  // A plain function pointer, so a lambda put here cannot capture.
  void (*script)(Timeline::TimelineCanvas*) = nullptr;
  std::vector<Input> inputs;
  uint32_t addFlags = 0;
  bool animating = false;
  int draws = 0;
  int releases = 0;
  int detaches = 0;
};

}  // namespace timeline_test
