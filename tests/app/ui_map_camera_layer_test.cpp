/*
 * Exercises a map layer that draws camera pins, through two maps whose layers share one pin model
 * and one storage. A test first places cameras, rebuilds the pins and lays a map out at a chosen
 * zoom, because counts and view positions are read from the last layout. It then sends pointer or
 * key events to the first map and checks three results: the callbacks fired, the layer's own pins
 * and the stored pins. Both pin lists are addressed by the same index.
 */
#include "app/session/ui_map_camera_layer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "camera_pin_fixture.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_key_code.h"

namespace {

using app::kNoPin;
using pintest::CameraPinFixture;
using pintest::mercator;

class UIMapCameraLayerTest : public CameraPinFixture {
 protected:
  UIMapView& map() { return *maps_[0]; }
  app::UIMapCameraLayer& layer() { return *layers_[0]; }
  // Returns a copy of the position, so a test can keep it as a gesture's start point while later
  // layouts change the pins.
  UIPoint viewOf(uint64_t pin) { return layer().getPins()[pin].viewPosition; }
};

TEST_F(UIMapCameraLayerTest, CloseCamerasGroupBelowZoomNineteen) {
  // The grouping distance is 2 r + 1 = 45 px at r 22.
  camera(0, 0);
  camera(30, 0);
  camera(300, 0);
  rebuild();
  // At zoom 19 the first two cameras still stand only 30 apart, under the 45 px distance, yet no
  // group forms: the zoom level switches grouping off, not the spacing.
  struct Case {
    int64_t zoom;
    uint64_t groups;
    uint64_t drawn;
  } cases[] = {{18, 1, 1}, {19, 0, 3}, {10, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    relayout(0, c.zoom);
    EXPECT_EQ(layer().getGroupCount(), c.groups);
    EXPECT_EQ(layer().drawnCount(), c.drawn);
  }
  // A layer without grouping draws every pin at any zoom.
  app::UIMapCameraLayer flat(utils::defaultHeap(), model_.get(), false);
  // The second map's own layer leaves both the map and the model first, so the ungrouped layer
  // stands there alone.
  maps_[1]->removeLayer(layers_[1].get());
  model_->unregisterLayer(layers_[1].get());
  maps_[1]->addLayer(&flat);
  const UIRect& viewport = maps_[1]->getViewport();
  flat.update(maps_[1].get(), &maps_[1]->getVisibleRect(), &viewport, 10);
  EXPECT_EQ(flat.drawnCount(), 3u);
  model_->unregisterLayer(&flat);
}

TEST_F(UIMapCameraLayerTest, PinsJustOutsideTheViewAreCulledByTheOutset) {
  // Offsets count from the view's centre, with edges at 500 and 300. The outset is 150 px to the
  // left, right and positive dy, but only 100 px towards negative dy, so -399 is laid out and -401
  // is not.
  struct Case {
    float dx, dy;
    bool laidOut;
  } cases[] = {{-500 - 149, 0, true}, {-500 - 151, 0, false}, {500 + 149, 0, true}, {500 + 151, 0, false},
               {0, -300 - 99, true},  {0, -300 - 101, false}, {0, 300 + 149, true}, {0, 300 + 151, false}};
  for (const auto& c : cases) camera(c.dx, c.dy);
  rebuild();
  // Zoom 19 keeps grouping off. Each pair of cases lies 2 px apart and could otherwise merge,
  // which would hide the single pins looked for below.
  relayout(0, 19);
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool drawn = false;
    // Searches the whole drawn list by pin index, since culled pins make an entry's position
    // differ from its case number.
    for (uint64_t k = 0; k < layer().drawnCount(); ++k) drawn |= layer().drawnEntries()[k].pinIndex == i;
    EXPECT_EQ(drawn, cases[i].laidOut) << i;
  }
}

TEST_F(UIMapCameraLayerTest, TapsReachTheCallbackOnlyOutsideEditingAndGroupTapsZoomIn) {
  camera(0, 0);
  camera(20, 0);
  camera(-300, 0);
  rebuild();
  relayout(0, 17);
  std::vector<uint8_t> tapped;
  // The last id byte numbers the cameras from 1, so the pin at index 2 reports 3.
  layer().onPinTapped = [&](const app::CameraPinLocation& location) { tapped.push_back(location.id.bytes[15]); };
  const UIPoint single = viewOf(2);
  press(map(), single);
  release(map(), single);
  EXPECT_EQ(tapped, std::vector<uint8_t>{3});
  // A group: the map zooms to the group's area grown by a quarter.
  ASSERT_EQ(layer().getGroupCount(), 1u);
  // Copied before the tap, because the zoom it starts can regroup the pins while the expected area
  // is still needed.
  const UIMapPinGroup group = layer().getGroups()[0];
  UIMapViewMapRect area{{group.minX, group.minY, 0}, {group.maxX, group.maxY, 0}};
  UIMapView::inflateMapRect(&area, 0.25f);
  UIMapViewRectF64 expected;
  map().fitRectToView(&expected, area);
  press(map(), group.centre);
  release(map(), group.centre);
  EXPECT_EQ(map().getTargetMapRect(), expected);
  EXPECT_EQ(tapped.size(), 1u);
  // Editing: no taps.
  home();
  layer().setEditing(true);
  relayout(0, 19);
  press(map(), viewOf(2));
  release(map(), viewOf(2));
  EXPECT_EQ(tapped.size(), 1u);
}

TEST_F(UIMapCameraLayerTest, TheEditablePinMovesPastEightPixelsAndEscapePutsItBack) {
  camera(-300, 0);
  rebuild();
  app::CameraPinLocation editable;
  editable.id.bytes[0] = 0xE0;
  const UIMapViewPoint at = mercator(kLatitude, kLongitude);
  editable.mapX = at.x;
  editable.mapY = at.y;
  const uint64_t index = model_->addPinLocation(editable, true);
  for (auto& l : layers_) l->setEditing(true);
  home(19);
  std::vector<UIMapViewPoint> moves;
  layer().onPinMoved = [&](const UIMapViewPoint& p) { moves.push_back(p); };
  const UIPoint start = viewOf(index);
  press(map(), start);
  // 5 px stays under the threshold, so the press is not yet a drag; the next move, about 41 px
  // from the start, begins one and reports once.
  moveTo(map(), {start.x + 5, start.y});
  EXPECT_FALSE(layer().isDragging());
  EXPECT_TRUE(moves.empty());
  moveTo(map(), {start.x + 40, start.y + 10});
  EXPECT_TRUE(layer().isDragging());
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_GT(moves[0].x, at.x);
  EXPECT_TRUE(key(map(), UIK_Escape));
  EXPECT_FALSE(layer().isDragging());
  release(map(), {start.x + 40, start.y + 10});
  // Compared exactly: Escape restores the original coordinate, and the release that follows must
  // not commit the abandoned drag.
  EXPECT_EQ(storage_.pins_[index].mapX, at.x);
  EXPECT_EQ(layer().getPins()[index].x, at.x);
  // A finished drag stores the new place in this layer and the storage.
  relayout(0, 19);
  // The old start point still hits the pin because Escape put it back there.
  press(map(), start);
  moveTo(map(), {start.x + 40, start.y});
  release(map(), {start.x + 40, start.y});
  EXPECT_GT(storage_.pins_[index].mapX, at.x);
  EXPECT_EQ(layer().getPins()[index].x, storage_.pins_[index].mapX);
  // Delete and Backspace go to the owner while editing.
  int deletes = 0;
  layer().onDeleteKey = [&](const UIInputEvent*) { ++deletes; };
  EXPECT_TRUE(key(map(), UIK_Delete));
  EXPECT_TRUE(key(map(), UIK_Backspace));
  EXPECT_EQ(deletes, 2);
}

TEST_F(UIMapCameraLayerTest, TheHeadingHandleTurnsTheEditablePin) {
  app::CameraPinLocation editable;
  editable.id.bytes[0] = 0xE1;
  const UIMapViewPoint at = mercator(kLatitude, kLongitude);
  editable.mapX = at.x;
  editable.mapY = at.y;
  const uint64_t index = model_->addPinLocation(editable, true);
  layer().setEditing(true);
  relayout(0, 19);
  std::vector<float> azimuths;
  layer().onHeadingChanged = [&](float azimuth) { azimuths.push_back(azimuth); };
  const UIPoint pin = viewOf(index);
  const float ring = layer().sizes().ringRadius;
  // The handle is gripped one ring radius to the right of the pin and dragged to the same distance
  // below it, a quarter turn.
  press(map(), {pin.x + ring, pin.y});
  moveTo(map(), {pin.x, pin.y + ring});
  ASSERT_EQ(azimuths.size(), 1u);
  // The callback's azimuth has the opposite sign to the stored heading: the same turn gives -pi/2
  // here and +pi/2 in storage.
  EXPECT_NEAR(azimuths[0], -std::numbers::pi_v<float> / 2.0f, 0.02f);
  EXPECT_NEAR(storage_.pins_[index].heading, std::numbers::pi_v<float> / 2.0f, 0.02f);
  release(map(), {pin.x, pin.y + ring});
  EXPECT_FALSE(layer().isDragging());
}

TEST_F(UIMapCameraLayerTest, DraggingAPinOutsideEditingStartsADragOutAfterThirtyPixels) {
  camera(0, 0);
  rebuild();
  relayout(0, 19);
  std::vector<uint8_t> dragged;
  layer().onPinDragOut = [&](UIEventRecognizer*, const UIInputEvent*, const app::CameraPinLocation& location,
                              const app::PinAtlasRef&) { dragged.push_back(location.id.bytes[15]); };
  const UIPoint pin = viewOf(0);
  // Through the map's own dispatch, which runs its recognizers first.
  const auto send = [&](uint32_t type, UIPoint p, uint32_t phase) {
    time_ += 160000;
    UIInputEvent form = pointer(type, p, phase, time_);
    UIEvent event(form);
    map().dispatchEvent(event, false);
  };
  send(UET_PointerDown, pin, 1);
  send(UET_PointerDrag, {pin.x + 20, pin.y}, 2);
  EXPECT_TRUE(dragged.empty());
  const double before = storage_.pins_[0].mapX;
  // 31 px from the press crosses the limit that 20 px did not. The pin's stored place must stay as
  // it was, since this gesture hands the camera out and does not move it.
  send(UET_PointerDrag, {pin.x + 31, pin.y}, 2);
  EXPECT_EQ(dragged, std::vector<uint8_t>{1});
  send(UET_PointerUp, {pin.x + 31, pin.y}, 3);
  EXPECT_EQ(storage_.pins_[0].mapX, before);
}

TEST_F(UIMapCameraLayerTest, TheEditablePinTakesNoPartInTheBoundingRectangle) {
  app::CameraPinLocation editable;
  editable.id.bytes[0] = 0xE2;
  editable.mapX = 0.3;
  editable.mapY = 0.4;
  model_->addPinLocation(editable, true);
  UIMapViewRectF64 bounds;
  layer().getBoundingRect(&bounds);
  EXPECT_EQ(bounds, UIMapViewRectF64::empty());
  camera(0, 0);
  rebuild();
  layer().getBoundingRect(&bounds);
  // Left and right coincide on the one camera; counting the editable pin at 0.3 as well would
  // spread them apart.
  EXPECT_EQ(bounds.left, storage_.pins_[0].mapX);
  EXPECT_EQ(bounds.right, storage_.pins_[0].mapX);
}

TEST_F(UIMapCameraLayerTest, FocusingACameraPulsesEveryLayerAndZoomsTheSourceMap) {
  camera(0, 0);
  camera(20, 0);
  camera(-300, 0);
  rebuild();
  relayout(0, 17);
  relayout(1, 17);
  // The second camera is 20 from the first, so at zoom 17 both fall into one group. Passing the
  // first layer as the source makes its map alone animate.
  model_->focusPin(cameras_[1]->id_, &layer());
  // The source layer pulses the pin itself, the others the group it stands in.
  EXPECT_TRUE(layer().isPulseRunning());
  EXPECT_EQ(layer().pulsePin(), 1u);
  EXPECT_EQ(layer().pulseGroup(), kNoPin);
  EXPECT_EQ(layers_[1]->pulseGroup(), 0u);
  EXPECT_TRUE(map().isAnimating());
  EXPECT_FALSE(maps_[1]->isAnimating());
  // An unknown camera starts nothing.
  model_->focusPin(sys::UUID{}, nullptr);
  // The unknown id also ends the pulse that the previous call left on this layer.
  EXPECT_FALSE(layers_[1]->isPulseRunning());
}

}  // namespace
