/*
 * Sets up the scene that the camera pin tests share: one pin model over fake devices, and three
 * equal map views, each with a layer fed by that model. A test places cameras by pixel offset from
 * the centre, calls rebuild to turn them into pins, and relayout before it looks at what a layer
 * shows. Time stands still unless a test advances the shared clock, so animations can be checked
 * at exact moments. Input helpers send pointer and key events straight to a map.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/session/camera_pin_model.h"
#include "app/session/camera_pin_storage.h"
#include "app/session/ui_map_camera_layer.h"
#include "fake_pin_devices.h"
#include "foundation/platform/counter.h"
#include "foundation/utils/heap.h"
#include "map_view_fixture.h"

namespace pintest {

// The frame clock of the layers under test, in performance-counter ticks.
inline uint64_t gNow = 1'000'000'000;
// A plain function, because the layers take its address. The clock is not set back between tests,
// so only differences of time mean anything.
inline uint64_t testClock() { return gNow; }
inline void advanceMs(uint64_t ms) { gNow += sys::msToCounter(ms); }

// Normalized Web-Mercator position of a place in degrees.
inline UIMapViewPoint mercator(double latitude, double longitude) {
  // Both axes run from 0 to 1, with y growing southwards. The equator gives log(0 + 1) = 0 and so
  // y = 0.5; longitude 0 gives x = 0.5.
  const double phi = latitude * std::numbers::pi / 180.0;
  return {(longitude + 180.0) / 360.0, (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0, 0};
}

// A pin model over a fake device manager with three map views of 1000 x 600 showing the same
// part of a city, each with its own camera layer, against the tile proxy on loopback.
class CameraPinFixture : public maptest::MapViewFixture {
 protected:
  static constexpr double kLatitude = 52.52;
  static constexpr double kLongitude = 13.40;
  static constexpr float kWidth = 1000.0f;
  static constexpr float kHeight = 600.0f;
  // The maps show this much of the world's width.
  static constexpr double kSpan = 0.0001;

  void SetUp() override {
    MapViewFixture::SetUp();
    // After a failed base setup model_ stays null and the lists empty, which TearDown allows for.
    if (HasFatalFailure()) return;
    model_ = std::make_unique<app::CameraPinModel>(&devices_, &storage_);
    for (int i = 0; i < 3; ++i) {
      maps_.push_back(std::make_shared<UIMapView>(renderer, provider_.get(), UIPoint{0, 0}, UISize{kWidth, kHeight}));
      maps_.back()->updateLayout(false);
      layers_.push_back(std::make_unique<app::UIMapCameraLayer>(utils::defaultHeap(), model_.get(), true));
      layers_.back()->setClock(&testClock);
      // The map gets a bare pointer; layers_ keeps the ownership.
      maps_.back()->addLayer(layers_.back().get());
    }
    home();
  }
  void TearDown() override {
    // The layers leave the model and go first, then the maps; the model goes last because the
    // layers point to it.
    for (auto& layer : layers_) {
      if (model_) model_->unregisterLayer(layer.get());
    }
    layers_.clear();
    maps_.clear();
    model_.reset();
    MapViewFixture::TearDown();
  }

  // A camera dx, dy pixels from the maps' centre, facing east unless turned.
  FakeDevice& camera(float dx, float dy) {
    const UIMapViewPoint centre = mercator(kLatitude, kLongitude);
    // One pixel is 0.0001 / 1000 = 1e-7 of the world's width.
    const double perPixel = kSpan / kWidth;
    const double x = centre.x + dx * perPixel;
    const double y = centre.y + dy * perPixel;
    const double longitude = x * 360.0 - 180.0;
    // The inverse of mercator(), so that the pin made from these degrees lands on the wanted
    // pixel.
    const double latitude = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y))) * 180.0 / std::numbers::pi;
    // Numbers start at 1, which leaves 0 free to mean no camera. Each device has its own
    // allocation, so returned references stay valid while the list grows.
    cameras_.push_back(std::make_unique<FakeDevice>(static_cast<uint8_t>(cameras_.size() + 1)));
    cameras_.back()->placeAt(latitude, longitude);
    cameras_.back()->orient(2, 0.0f);
    devices_.devices.push_back(cameras_.back().get());
    return *cameras_.back();
  }
  std::vector<video::Device*> deviceList() const { return devices_.devices; }
  void rebuild() {
    const std::vector<video::Device*> list = deviceList();
    model_->rebuild(list);
  }

  // Every map shows the test's part of the city and every layer is laid out at the zoom.
  void home(int64_t zoom = 17) {
    const UIMapViewPoint centre = mercator(kLatitude, kLongitude);
    const double left = centre.x - kSpan / 2.0;
    // The view is 600 / 1000 as high as it is wide, so its top lies 0.00003 above the centre.
    const double top = centre.y - kSpan * kHeight / kWidth / 2.0;
    const double w = 1.0 / kSpan;
    // The rectangle places the whole world in units of the view's width: with w = 10000 the world
    // is 10000 views wide, shifted so that left and top fall on 0.
    const UIMapViewRectF64 rect{-left * w, -top * w, -left * w + w, -top * w + w};
    for (size_t i = 0; i < maps_.size(); ++i) {
      maps_[i]->setViewRect(&rect, false, nullptr);
      relayout(i, zoom);
    }
  }
  void relayout(size_t i, int64_t zoom) {
    const UIRect& viewport = maps_[i]->getViewport();
    layers_[i]->update(maps_[i].get(), &maps_[i]->getVisibleRect(), &viewport, zoom);
  }
  UIPoint centre() const { return {kWidth / 2.0f, kHeight / 2.0f}; }

  static UIInputEvent pointer(uint32_t type, UIPoint p, uint32_t phase, uint64_t time) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_None;
    UITouchPoint& t = e.pointer.touches[0];
    t.id = 1;
    t.phase = phase;
    t.x = static_cast<int16_t>(p.x);
    t.y = static_cast<int16_t>(p.y);
    t.tapCount = 1;
    t.time = time;
    // Keeps the unsigned subtraction from wrapping for times up to 160000.
    t.previousTime = time > 160000 ? time - 160000 : 0;
    return e;
  }
  void press(UIMapView& map, UIPoint p) {
    const UIInputEvent e = pointer(UET_PointerDown, p, 1, time_);
    map.onPointerDown(&e);
  }
  void moveTo(UIMapView& map, UIPoint p) {
    // The same step as in pointer(), so previousTime equals the time of the event before.
    time_ += 160000;
    const UIInputEvent e = pointer(UET_PointerDrag, p, 2, time_);
    map.onPointerDrag(&e);
  }
  void release(UIMapView& map, UIPoint p) {
    time_ += 160000;
    const UIInputEvent e = pointer(UET_PointerUp, p, 3, time_);
    map.onPointerUp(&e);
  }
  bool key(UIMapView& map, uint32_t code) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    return map.onKeyDown(&e);
  }

  // Devices and storage are declared before the model that points to them, so they outlive it.
  FakeDeviceManager devices_;
  app::CameraPinStorage storage_;
  std::unique_ptr<app::CameraPinModel> model_;
  std::vector<std::unique_ptr<FakeDevice>> cameras_;
  std::vector<std::shared_ptr<UIMapView>> maps_;
  std::vector<std::unique_ptr<app::UIMapCameraLayer>> layers_;
};

}  // namespace pintest
