#pragma once

#include <cstdint>
#include <vector>

#include "app/favorites/favorite.h"
#include "foundation/utils/uuid.h"
#include "video/view/view_layout.h"

// What a camera row of the device tree keeps between visits of its site. Copies are deep.
struct TreeDeviceState {
  TreeDeviceState() = default;
  TreeDeviceState(const TreeDeviceState& other) { *this = other; }
  TreeDeviceState& operator=(const TreeDeviceState& other);

  sys::UUID deviceId{};
  uint8_t infoOpen = 0;
  uint32_t siblingOrder = 0;
  video::ViewLayout viewLayout;
  uint8_t showVca = 0;
};

// Group ids and orders hold their low 8 bits.
struct TreeGroupState {
  uint8_t groupId = 0;
  uint8_t siblingOrder = 0;
  uint8_t expanded = 0;
};

struct TreeCategoryState {
  uint8_t category = 0;  // 0 "Cameras", 1 "Favorites"
  uint8_t siblingOrder = 0;
  uint8_t expanded = 0;
};

struct TreeFavoriteState {
  char16_t name[FAVORITE_NAME_UNITS] = {};
  uint8_t siblingOrder = 0;
};

// The device tree's state of one site: filled when the site is left, applied when its tree is
// built.
struct TreeState {
  void clear();

  std::vector<TreeDeviceState> deviceStates;
  std::vector<TreeGroupState> groupStates;
  std::vector<TreeCategoryState> categoryStates;
  std::vector<TreeFavoriteState> favoriteStates;
};
