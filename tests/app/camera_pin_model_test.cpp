/*
 * Checks that the pin model, its storage and the registered layers agree after each kind of
 * change. Changes reach the model either by direct calls or as device events emitted by the fake
 * manager, and the model passes them on to its layers. Removing a pin moves the last one into the
 * free slot, so the focused and editable indices have to follow; most expectations here concern
 * that. The limits on pins and layers, and the making of a pin from a device's details, are tested
 * as well.
 */
#include "app/session/camera_pin_model.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>

#include "camera_pin_fixture.h"

namespace {

using app::kNoPin;
using pintest::CameraPinFixture;
using pintest::FakeDevice;
using pintest::FakeDeviceManager;

class CameraPinModelTest : public CameraPinFixture {
 protected:
  // Every layer holds pin i at storage record i, with the model's indices.
  void expectInStep() {
    const uint64_t n = storage_.pinsLength_;
    for (size_t l = 0; l < layers_.size(); ++l) {
      const app::UIMapCameraLayer& layer = *layers_[l];
      SCOPED_TRACE(testing::Message() << "layer " << l);
      // A wrong count ends this helper, so the loop below does not read past a layer's pins.
      ASSERT_EQ(layer.getPinCount(), n);
      for (uint64_t i = 0; i < n; ++i) {
        // getPins needs a layer that is not const; the cast only serves reading.
        const ::UIMapPin& pin = const_cast<app::UIMapCameraLayer&>(layer).getPins()[i];
        // Compared without tolerance: a layer holds the stored values themselves, not recomputed
        // ones.
        EXPECT_EQ(pin.x, storage_.pins_[i].mapX) << i;
        EXPECT_EQ(pin.y, storage_.pins_[i].mapY) << i;
        EXPECT_EQ(app::UIMapCameraLayer::pinIndexOf(pin), i);
      }
      EXPECT_EQ(layer.editableIndex(), model_->editablePinIndex());
      EXPECT_EQ(layer.focusedIndex(), model_->focusedPinIndex());
    }
    // An index left over from a removed pin would show here as one at or beyond the count.
    for (uint64_t index : {model_->editablePinIndex(), model_->focusedPinIndex()}) {
      EXPECT_TRUE(index == kNoPin || index < n);
    }
  }
  // The cameras and the editable pin are told apart by the last id byte alone. kNoPin lies beyond
  // every count and so gives 0, a number no camera has.
  uint8_t idAt(uint64_t index) const { return index < storage_.pinsLength_ ? storage_.pins_[index].id.bytes[15] : 0; }
};

// Runs one long chain of changes and compares model, storage and layers after each.
TEST_F(CameraPinModelTest, ModelAndLayersStayInStepThroughEveryChange) {
  for (int i = 0; i < 5; ++i) camera(40.0f * i, 0);
  app::CameraPinLocation editable;
  editable.id.bytes[15] = 99;
  editable.mapX = storage_.pins_[0].mapX;
  editable.mapY = storage_.pins_[0].mapY;
  // Each step starts from the state the one before left, so their order matters. By last id byte,
  // the pins are 1 2 3 4 5 after the first rebuild and 1 2 3 4 5 99 with the editable pin.
  // Removing slot 0 gives 99 2 3 4 5, and removing slot 1 then gives 99 5 3 4: both marked pins
  // have moved and their indices with them. The next rebuild brings the removed cameras back,
  // which makes 6.
  struct Step {
    const char* name;
    std::function<void()> run;
    uint8_t focused;   // the focused camera afterwards (0: none)
    uint8_t editable;  // the editable pin afterwards (0: none)
    uint64_t pins;
  } steps[] = {
      {"rebuild", [&] { rebuild(); }, 0, 0, 5},
      {"focus camera 5", [&] { model_->setFocusedPin(cameras_[4]->id_); }, 5, 0, 5},
      {"add the editable pin", [&] { model_->addPinLocation(editable, true); }, 5, 99, 6},
      {"remove the first: the editable (last) moves into slot 0", [&] { model_->removePinLocation(0); }, 5, 99, 5},
      {"remove another: the focused (last) moves into its slot", [&] { model_->removePinLocation(1); }, 5, 99, 4},
      {"rebuild keeps focused and editable", [&] { rebuild(); }, 5, 99, 6},
      {"remove the last: the editable", [&] { model_->removePinLocation(storage_.pinsLength_ - 1); }, 5, 0, 5},
      {"editable again", [&] { model_->addPinLocation(editable, true); }, 5, 99, 6},
      {"remove the focused", [&] { model_->removePinLocation(model_->focusedPinIndex()); }, 0, 99, 5},
      {"an index past the pins changes nothing", [&] { model_->removePinLocation(kNoPin); }, 0, 99, 5},
      {"focus camera 2", [&] { model_->setFocusedPin(cameras_[1]->id_); }, 2, 99, 5},
      {"details of camera 1 gathered again",
       [&] { devices_.emit({FakeDeviceManager::gathered(cameras_[0].get())}); }, 2, 99, 5},
      {"the focused camera destroyed takes the editable pin along",
       [&] { devices_.emit({FakeDeviceManager::destroyed(cameras_[1].get())}); }, 0, 0, 3},
      {"camera 3 destroyed", [&] { devices_.emit({FakeDeviceManager::destroyed(cameras_[2].get())}); }, 0, 0, 2},
      {"clear selection", [&] { model_->clearSelection(); }, 0, 0, 2},
      {"focus camera 4", [&] { model_->setFocusedPin(cameras_[3]->id_); }, 4, 0, 2},
      {"the focused camera's own pin made editable",
       [&] {
         // Taken as a copy, then added under an id that is already stored: no pin is added, the
         // existing one becomes editable as well as focused, and the count stays at 2.
         app::CameraPinLocation own = storage_.pins_[storage_.find(cameras_[3]->id_)];
         model_->addPinLocation(own, true);
       },
       4, 4, 2},
      {"removing that pin leaves neither index on the pin moved into its slot",
       [&] { model_->removePinLocation(model_->editablePinIndex()); }, 0, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    expectInStep();
    EXPECT_EQ(storage_.pinsLength_, step.pins);
    EXPECT_EQ(idAt(model_->focusedPinIndex()), step.focused);
    EXPECT_EQ(idAt(model_->editablePinIndex()), step.editable);
  }
  // A device with another type than expected gets no pin from its details.
  FakeDevice& other = camera(10, 10);
  other.expectedType_ = 4;
  devices_.emit({FakeDeviceManager::gathered(&other)});
  EXPECT_EQ(storage_.find(other.id_), kNoPin);
  rebuild();
  EXPECT_EQ(storage_.find(other.id_), kNoPin);
  // The rebuild goes by the device list, which still holds the five cameras, including those
  // reported as destroyed. They get their pins back, and the sixth device stays without one.
  EXPECT_EQ(storage_.pinsLength_, 5u);
  expectInStep();
}

// The camera whose place is being edited has its editable pin under its own id: details gathered
// again for it (it connected anew) leave that pin where the user put it, editable; the page's end
// gives the camera its own pin back.
TEST_F(CameraPinModelTest, DetailsGatheredAgainForTheCameraBeingPlacedKeepItsEditablePin) {
  for (int i = 0; i < 3; ++i) camera(40.0f * i, 0);
  rebuild();
  app::CameraPinLocation placed = storage_.pins_[storage_.find(cameras_[1]->id_)];
  // Ten times the width of the visible part, so a pin set back to the camera's real place could
  // not be mistaken for this one.
  placed.mapX += 0.001;
  placed.mapY += 0.001;
  // The camera's own pin has to go first: adding a location whose id is stored returns the
  // existing pin and would ignore the new place.
  model_->removePinLocation(storage_.find(placed.id));
  model_->addPinLocation(placed, true);
  ASSERT_EQ(idAt(model_->editablePinIndex()), 2);
  devices_.emit({FakeDeviceManager::gathered(cameras_[1].get())});
  expectInStep();
  // Still one pin for each camera; a second one under the same id would make 4.
  EXPECT_EQ(storage_.pinsLength_, 3u);
  ASSERT_EQ(idAt(model_->editablePinIndex()), 2);
  // Exactly the place given, not the one in the details that were just gathered.
  EXPECT_EQ(storage_.pins_[model_->editablePinIndex()].mapX, placed.mapX);
  EXPECT_EQ(storage_.pins_[model_->editablePinIndex()].mapY, placed.mapY);
  // Another camera's details still renew its pin.
  devices_.emit({FakeDeviceManager::gathered(cameras_[0].get())});
  expectInStep();
  EXPECT_NE(storage_.find(cameras_[0]->id_), kNoPin);
  EXPECT_EQ(idAt(model_->editablePinIndex()), 2);
}

// The tree's search rebuilds the pins from the cameras it lists while a camera's place is being
// edited (its editable pin under its own id, no camera focused): the pin being placed stays
// where the user put it, editable, and the camera gets no second pin from its details.
TEST_F(CameraPinModelTest, ARebuildWhileACameraIsBeingPlacedKeepsItsEditablePin) {
  for (int i = 0; i < 3; ++i) camera(40.0f * i, 0);
  rebuild();
  app::CameraPinLocation placed = storage_.pins_[storage_.find(cameras_[1]->id_)];
  placed.mapX += 0.001;
  placed.mapY += 0.001;
  model_->removePinLocation(storage_.find(placed.id));
  model_->addPinLocation(placed, true);
  // With no camera focused, the pin must be kept because it is editable, not because it belongs to
  // the focused camera.
  ASSERT_EQ(model_->focusedPinIndex(), kNoPin);
  rebuild();
  expectInStep();
  // The rebuild lists camera 2 as well, yet adds no pin beside the one being placed.
  EXPECT_EQ(storage_.pinsLength_, 3u);
  ASSERT_EQ(idAt(model_->editablePinIndex()), 2);
  EXPECT_EQ(storage_.pins_[model_->editablePinIndex()].mapX, placed.mapX);
  EXPECT_EQ(storage_.pins_[model_->editablePinIndex()].mapY, placed.mapY);
  // A pin dragged since goes where the drag left it.
  model_->setReferenceLocation({placed.mapX + 0.002, placed.mapY, 0});
  rebuild();
  expectInStep();
  ASSERT_EQ(idAt(model_->editablePinIndex()), 2);
  EXPECT_EQ(storage_.pins_[model_->editablePinIndex()].mapX, placed.mapX + 0.002);
  // The edit's end: no editable pin is kept.
  model_->clearSelection();
  rebuild();
  EXPECT_EQ(model_->editablePinIndex(), kNoPin);
  // Camera 2 has an ordinary pin again, so the count does not drop.
  EXPECT_EQ(storage_.pinsLength_, 3u);
  expectInStep();
}

TEST_F(CameraPinModelTest, TheFiveHundredThirteenthPinIsRefusedAndNoLayerChanges) {
  app::CameraPinLocation location;
  location.mapX = 0.5;
  location.mapY = 0.5;
  for (uint32_t i = 0; i < app::CAMERALAYER_MAX_NUM_CAMERA_PINS; ++i) {
    // The counter is spread over two id bytes, as one holds only 256 values: 300 becomes 44 and 1.
    // This makes 512 different ids.
    location.id.bytes[0] = static_cast<uint8_t>(i);
    location.id.bytes[1] = static_cast<uint8_t>(i >> 8);
    // New pins go to the end, so the index returned equals the number added before.
    ASSERT_EQ(model_->addPinLocation(location, false), i);
  }
  location.id.bytes[2] = 1;
  // Asked for as editable on purpose: a refused pin must not leave the editable index pointing at
  // anything.
  EXPECT_EQ(model_->addPinLocation(location, true), kNoPin);
  EXPECT_EQ(model_->editablePinIndex(), kNoPin);
  for (auto& layer : layers_) EXPECT_EQ(layer->getPinCount(), 512u);
  // A stored id gives its index and adds nothing.
  location.id.bytes[2] = 0;
  location.id.bytes[0] = 7;
  location.id.bytes[1] = 0;
  // The bytes 7, 0, 0 are the id made for i = 7. A known id is found even when the storage is
  // full.
  EXPECT_EQ(model_->addPinLocation(location, false), 7u);
  expectInStep();
}

TEST_F(CameraPinModelTest, PinsComeFromGatheredDetails) {
  constexpr float kPan = 0.5f;
  // The limits themselves are valid: 90 and 180 pass, while 0.0001 beyond is refused. The heading
  // is the pan with its sign turned, so 0.5 gives -0.5. Orientation 3 leads to another shape only
  // with a fisheye: tilt 0 gives shape 2 and keeps the heading, tilt 1.5 or -1.5 gives shape 4
  // with heading 0. Orientation 1 has no heading either.
  struct Case {
    const char* name;
    double latitude, longitude;
    uint32_t orientation;
    float tilt;
    bool fisheye;
    bool valid;
    uint32_t shape;
    float heading;
  } cases[] = {
      {"latitude 90 passes, at the map's edge", 90.0, 10.0, 2, 0, false, true, 0, -kPan},
      {"latitude beyond 90", 90.0001, 10.0, 2, 0, false, false, 0, 0},
      {"longitude 180", 10.0, 180.0, 2, 0, false, true, 0, -kPan},
      {"longitude beyond -180", 10.0, -180.0001, 2, 0, false, false, 0, 0},
      {"full orientation without fisheye", 10.0, 10.0, 3, 0, false, true, 0, -kPan},
      {"fisheye on a wall: half view", 10.0, 10.0, 3, 0.0f, true, true, 2, -kPan},
      {"fisheye on a ceiling: full view, no heading", 10.0, 10.0, 3, 1.5f, true, true, 4, 0},
      {"fisheye on the floor", 10.0, 10.0, 3, -1.5f, true, true, 4, 0},
      {"no orientation", 10.0, 10.0, 1, 0, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice device(1);
    device.placeAt(c.latitude, c.longitude);
    device.orient(c.orientation, kPan, c.tilt, 0.0f, c.fisheye);
    app::CameraPinLocation location;
    ASSERT_EQ(app::CameraPinModel::makePinLocation(&device, &location), c.valid);
    // After a refusal the location is not looked at.
    if (!c.valid) continue;
    EXPECT_EQ(location.shape, c.shape);
    EXPECT_FLOAT_EQ(location.heading, c.heading);
    EXPECT_TRUE(std::isfinite(location.mapX) && std::isfinite(location.mapY));
    // At latitude 90 the plain Mercator formula runs off towards infinity, so the result has to be
    // held within the map; 1e-9 allows for rounding.
    EXPECT_GE(location.mapY, -1e-9);
    EXPECT_LE(location.mapY, 1.0 + 1e-9);
  }
  FakeDevice unplaced(2);
  // Details have arrived but no place was ever set, which is not enough for a pin.
  unplaced.gathered_ = true;
  app::CameraPinLocation location;
  EXPECT_FALSE(app::CameraPinModel::makePinLocation(&unplaced, &location));
}

TEST_F(CameraPinModelTest, ATwelfthLayerIsRefusedAndADestroyedLayerUnregistersItself) {
  camera(0, 0);
  rebuild();
  std::vector<std::unique_ptr<app::UIMapCameraLayer>> more;
  std::vector<std::shared_ptr<UIMapView>> views;
  // Eight layers besides the fixture's three reach the limit of 11.
  for (int i = 0; i < 8; ++i) {
    views.push_back(std::make_shared<UIMapView>(renderer, provider_.get(), UIPoint{0, 0}, UISize{100, 100}));
    more.push_back(std::make_unique<app::UIMapCameraLayer>(utils::defaultHeap(), model_.get(), true));
    views.back()->addLayer(more.back().get());
  }
  EXPECT_EQ(model_->layerCount(), 11u);
  // A layer that joins late gets the pins already stored, without another rebuild.
  EXPECT_EQ(more.back()->getPinCount(), 1u);
  auto twelfth = std::make_unique<app::UIMapCameraLayer>(utils::defaultHeap(), model_.get(), true);
  views.push_back(std::make_shared<UIMapView>(renderer, provider_.get(), UIPoint{0, 0}, UISize{100, 100}));
  views.back()->addLayer(twelfth.get());
  // The map takes the layer, but the model does not, so it stays without pins even though one is
  // stored.
  EXPECT_FALSE(twelfth->isRegistered());
  EXPECT_EQ(twelfth->getPinCount(), 0u);
  EXPECT_EQ(model_->layerCount(), 11u);
  // A layer destroyed without its owner's unregistering leaves the model.
  more.front().reset();
  EXPECT_EQ(model_->layerCount(), 10u);
  // This change goes out to the remaining layers; a pointer kept to the destroyed one would be
  // used here.
  model_->removePinLocation(0);
  for (auto& layer : more) {
    // The first entry was reset above and is null.
    if (layer) {
      EXPECT_EQ(layer->getPinCount(), 0u);
    }
  }
  for (auto& layer : more) {
    if (layer) model_->unregisterLayer(layer.get());
  }
  // Ten less the seven just unregistered leaves the fixture's three. The twelfth was never
  // counted.
  EXPECT_EQ(model_->layerCount(), 3u);
}

}  // namespace
