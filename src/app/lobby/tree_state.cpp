/*
 * Copies a row's saved state deeply, guarding against self-assignment; when the view layout can't
 * be copied, the row falls back to an empty layout with mount type 3.
 */
#include "app/lobby/tree_state.h"

TreeDeviceState& TreeDeviceState::operator=(const TreeDeviceState& other) {
  if (this == &other) return *this;
  deviceId = other.deviceId;
  infoOpen = other.infoOpen;
  siblingOrder = other.siblingOrder;
  if (!viewLayout.copyFrom(other.viewLayout)) {
    viewLayout.entries.clear();
    viewLayout.mountType = 3;
    viewLayout.flags = 0;
  }
  showVca = other.showVca;
  return *this;
}

void TreeState::clear() {
  deviceStates.clear();
  groupStates.clear();
  categoryStates.clear();
  favoriteStates.clear();
}
