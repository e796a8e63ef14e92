/*
 * Keeps the pins packed in the first pinsLength_ slots of a fixed array and finds them by a linear
 * search over ids.
 */
#include "app/session/camera_pin_storage.h"

#include "foundation/platform/fatal_assert.h"

namespace app {

void CameraPinStorage::init() {
  for (CameraPinLocation& pin : pins_) pin = CameraPinLocation{};
  pinsLength_ = 0;
}

uint64_t CameraPinStorage::add(const CameraPinLocation& location) {
  FATAL_ASSERT_MSG(pinsLength_ <= CAMERALAYER_MAX_NUM_CAMERA_PINS, "pinsLength_ <= CAMERALAYER_MAX_NUM_CAMERA_PINS");
  const uint64_t existing = find(location.id);
  if (existing != kNoPin) return existing;
  // Checked after the search, so a stored id is still found when all 512 slots are taken.
  if (pinsLength_ == CAMERALAYER_MAX_NUM_CAMERA_PINS) return kNoPin;
  pins_[pinsLength_] = location;
  return pinsLength_++;
}

uint64_t CameraPinStorage::find(const sys::UUID& id) const {
  for (uint64_t i = 0; i < pinsLength_; ++i) {
    if (sys::uuidEquals(pins_[i].id, id)) return i;
  }
  return kNoPin;
}

}  // namespace app
