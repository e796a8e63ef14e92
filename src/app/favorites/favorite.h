#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/uuid.h"
#include "ui/grid_cell_rect.h"
#include "video/view/view_layout.h"

constexpr uint32_t FAVORITE_NAME_UNITS = 65;  // 64 characters and a terminator

// One cell of the video wall as a favorite keeps it: a video pane (kind 0 with a camera), an empty
// cell (kind 0 without one) or a map pane (kind 1). Copies are deep.
struct FavoritePane {
  FavoritePane() = default;
  FavoritePane(const FavoritePane& other) { *this = other; }
  FavoritePane& operator=(const FavoritePane& other);

  uint32_t kind = 0;
  sys::UUID deviceId{};
  UIGridCellRect cell{0, 0, 0, 0};
  uint16_t streamModeCode = 0;
  float streamSpeed = 1.0f;
  uint16_t streamId = 1;
  video::ViewLayout viewLayout;
  uint8_t showVca = 0;
  double mapBounds[4] = {};
};

// A named arrangement of the video wall. The panes live on the default heap. A value type.
struct Favorite {
  // Copies at most 64 characters of name (null: the empty name).
  void setName(const char16_t* name);

  char16_t name[FAVORITE_NAME_UNITS] = {};
  std::vector<FavoritePane> panes;
};
