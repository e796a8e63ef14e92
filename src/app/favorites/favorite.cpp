#include "app/favorites/favorite.h"

#include <cstring>

FavoritePane& FavoritePane::operator=(const FavoritePane& other) {
  if (this == &other) return *this;
  kind = other.kind;
  deviceId = other.deviceId;
  cell = other.cell;
  streamModeCode = other.streamModeCode;
  streamSpeed = other.streamSpeed;
  streamId = other.streamId;
  // A layout whose entries find no room keeps the default layout rather than a partial one.
  if (!viewLayout.copyFrom(other.viewLayout)) {
    viewLayout.entries.clear();
    viewLayout.mountType = 3;
    viewLayout.flags = 0;
  }
  showVca = other.showVca;
  std::memcpy(mapBounds, other.mapBounds, sizeof mapBounds);
  return *this;
}

void Favorite::setName(const char16_t* text) {
  size_t n = 0;
  if (text) {
    while (n < FAVORITE_NAME_UNITS - 1 && text[n]) {
      name[n] = text[n];
      ++n;
    }
  }
  name[n] = 0;
}
