/*
 * Provides the common ground for map view tests: a fixture that joins a tile provider and renderer
 * to fake text, graphics and window services, and helpers that send pointer and wheel input to the
 * view. Tests call make to get a view, feed it events or records, and advance the manual clock,
 * which moves animations and the run loop without real waiting. A recording layer shows which
 * calls the view passes on.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/map/tile_attribution.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/tile_provider_fixture.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/map/i_ui_map_view_layer.h"
#include "ui/mapview_rhi.h"
#include "ui/text_field_selection_helper.h"

namespace maptest {

// The fake graphics context, which also takes PNG images (the tile proxy's logos) as bitmaps of
// their header's size.
class PngGraphicsContext : public uitest::FakeGraphicsContext {
 public:
  // A PNG has its width and height as big-endian numbers at bytes 16 and 20, so 24 bytes are
  // enough. The pixels are not decoded: the bitmap is filled with one grey. Other data goes to the
  // base class's own format.
  UINativeBitmap* loadImageFromMemory(const void* data, uint32_t size, uint32_t format) override {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The length is tested first, so the signature comparison does not read past the end of short
    // data.
    if (size < 24 || std::memcmp(bytes, SIGNATURE, 8) != 0) return FakeGraphicsContext::loadImageFromMemory(data, size, format);
    const auto be = [&](int at) {
      return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const uint32_t w = be(16), h = be(20);
    if (w == 0 || h == 0 || w > 4096 || h > 4096) return nullptr;
    std::vector<uint32_t> pixels(size_t{w} * h, 0xFF808080u);
    return createBitmap(w, h, w * 4, pixels.data(), 96.0f, 96.0f);
  }
};

// Bytes the fake graphics context decodes into a w x h bitmap.
inline std::vector<uint8_t> fakeImage(uint32_t w, uint32_t h) {
  // The layout is width and height in the machine's byte order, then four bytes for each pixel: 30
  // x 24 takes 8 + 2880 bytes.
  std::vector<uint8_t> bytes(8 + size_t{w} * h * 4, 0x7F);
  std::memcpy(bytes.data(), &w, 4);
  std::memcpy(bytes.data() + 4, &h, 4);
  return bytes;
}

// A layer with a fixed bounding rectangle that logs what reaches it and can take presses.
class RecordingLayer : public IUIMapViewLayer {
 public:
  void draw(UIMapView*, UIDrawContext*, const UIMapViewRectF64*) override { ++draws; }
  void getBoundingRect(UIMapViewRectF64* out) override { *out = bounds; }
  void update(UIMapView*, const UIMapViewRectF64*, const UIRect*, int64_t zoomLevel) override {
    ++updates;
    lastZoom = zoomLevel;
  }
  void onAttach(UIMapView*) override { log += "attach "; }
  void onDetach(UIMapView*) override { log += "detach "; }
  // The result tells the view whether the layer claims the press; a test sets capture beforehand.
  bool onPointerDown(const UIInputEvent*) override {
    log += "down ";
    return capture;
  }
  void onPointerDrag(const UIInputEvent* e) override {
    log += "drag ";
    lastX = e->pointer.touches[0].x;
    // The callback runs after the log and lastX are written, so it can already read the current
    // drag.
    if (onDrag) onDrag();
  }
  void onPointerUp(const UIInputEvent*) override { log += "up "; }
  void onPointerCancel(const UIInputEvent*) override { log += "cancel "; }

  UIMapViewRectF64 bounds = UIMapViewRectF64::empty();
  bool capture = false;
  std::string log;
  int draws = 0;
  int updates = 0;
  int64_t lastZoom = -1;
  int16_t lastX = 0;
  utils::Callback<void()> onDrag;
};

// A map view of W x H at the window's origin with the tile provider and renderer against the
// tile proxy, the fake text and graphics contexts, the fake view manager and a manual clock that
// drives animations and the run loop.
class MapViewFixture : public TileProviderFixture {
 protected:
  void SetUp() override {
    TileProviderFixture::SetUp();
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    setGraphicsContext(&graphics);
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);
    clock.addTicker([this](uint32_t elapsed, uint64_t time) { manager.runLoop.tick(elapsed, time); });
    // The provider must exist before the renderer, which is created with a pointer to it.
    create();
    renderer = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
    ASSERT_NE(renderer, nullptr);
  }
  // Takes things down from user to used. Animations are cancelled before the view they may be
  // moving is destroyed, the view goes before the renderer it points to, and the renderer before
  // the base class takes down the provider and device.
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    view.reset();
    manager.modalRequests.clear();
    manager.shownPopup.reset();
    manager.popupOwner.reset();
    UITextFieldSelectionHelper::releaseInstance();
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
    map::destroyTileRenderer(renderer);
    setGraphicsContext(nullptr);
    TileProviderFixture::TearDown();
  }

  // Replaces the fixture's view, so a reference from an earlier call must not be used afterwards.
  // The input helpers act on the latest view.
  UIMapView& make(float w = 1000, float h = 600) {
    view = std::make_shared<UIMapView>(renderer, provider_.get(), UIPoint{0, 0}, UISize{w, h});
    view->updateLayout(false);
    return *view;
  }
  // The division is cut to a whole number, so one more frame is added to cover the requested time:
  // 0.3 seconds take about 15 frames of 0.02 plus one.
  void settle(float seconds = 1.2f) { clock.advanceFrames(static_cast<int>(seconds / 0.02f) + 1, 0.02f); }

  static UIInputEvent touches(uint32_t type, std::initializer_list<UIPoint> points, uint16_t taps = 1,
                              uint64_t time = 0, uint32_t phase = 2) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = static_cast<int16_t>(points.size());
    e.pointer.deviceKind = UIInputEvent::DK_None;
    int i = 0;
    for (const UIPoint& p : points) {
      UITouchPoint& t = e.pointer.touches[i];
      // Ids follow the position in the list, so a finger keeps its id between calls as long as the
      // points are given in the same order.
      t.id = static_cast<uint64_t>(i + 1);
      t.phase = phase;
      t.x = static_cast<int16_t>(p.x);
      t.y = static_cast<int16_t>(p.y);
      t.tapCount = taps;
      t.time = time;
      // The times are unsigned, so an early time gives 0 instead of wrapping round to a huge
      // number.
      t.previousTime = time > 160000 ? time - 160000 : 0;
      ++i;
    }
    return e;
  }
  void down(std::initializer_list<UIPoint> points, uint16_t taps = 1) {
    const UIInputEvent e = touches(UET_PointerDown, points, taps, time_, 1);
    view->onPointerDown(&e);
  }
  void drag(std::initializer_list<UIPoint> points) {
    // The step equals the gap that touches puts between time and previousTime, so a drag's
    // previous time is exactly the time of the event before it.
    time_ += 160000;
    const UIInputEvent e = touches(UET_PointerDrag, points, 1, time_, 2);
    view->onPointerDrag(&e);
  }
  void up(std::initializer_list<UIPoint> points, uint16_t taps = 1, uint32_t phase = 3) {
    time_ += 160000;
    const UIInputEvent e = touches(UET_PointerUp, points, taps, time_, phase);
    view->onPointerUp(&e);
  }
  // Goes through onEvent, unlike the pointer helpers, so the result shows whether the view took
  // the event.
  bool wheel(float x, float y, float delta) {
    UIInputEvent e;
    e.type = UET_Wheel;
    e.wheel.source = 0;
    e.wheel.x = static_cast<int32_t>(x);
    e.wheel.y = static_cast<int32_t>(y);
    e.wheel.verticalDelta = delta;
    e.wheel.horizontalDelta = 0;
    e.wheel.modifiers = 0;
    return view->onEvent(&e);
  }

  // A record of the given type with a text and room for logos.
  static map::TileAttribution record(uint8_t type, const char16_t* text = u"(c) Maps", uint8_t anchor = 3) {
    map::TileAttribution a{};
    std::u16string s = text;
    // No terminator is copied: the record starts out zeroed, so zeros follow the text as long as
    // it is shorter than the field.
    std::copy(s.begin(), s.end(), a.record.text);
    a.record.type = type;
    a.record.insetX = 4;
    a.record.insetY = 2;
    a.record.foregroundColor = 0xFFFFFFFFu;
    a.record.backgroundColor = 0x00000080u;
    a.record.anchor = anchor;
    a.record.offsetX = 5;
    a.record.offsetY = 6;
    return a;
  }

  uitest::FakeTextContext text;
  PngGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock{UIAnimation::manager()};
  map::TileRenderer* renderer = nullptr;
  std::shared_ptr<UIMapView> view;
  uint64_t time_ = 1000000000;
};

}  // namespace maptest
