#pragma once

#include <cstdint>

#include "app/session/camera_pin_location.h"

namespace app {

// The pin locations of every camera of the session, the same indices in the model and every
// layer. Owned by the session's site data; the model only points to it. Main thread only.
struct CameraPinStorage {
  CameraPinStorage() { init(); }

  // Every record unknown, none in use.
  void init();
  // The index of the record with the same id (left unchanged), else the index of a new copy,
  // kNoPin when all records are in use.
  uint64_t add(const CameraPinLocation& location);
  uint64_t find(const sys::UUID& id) const;
  // Null at or past pinsLength_.
  CameraPinLocation* at(uint64_t index) { return index < pinsLength_ ? &pins_[index] : nullptr; }
  const CameraPinLocation* at(uint64_t index) const { return index < pinsLength_ ? &pins_[index] : nullptr; }

  CameraPinLocation pins_[CAMERALAYER_MAX_NUM_CAMERA_PINS];
  uint64_t pinsLength_ = 0;
};

}  // namespace app
