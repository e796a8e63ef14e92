#pragma once

#include <cstdint>
#include <vector>

#include "app/favorites/favorite.h"

// The favorites of a site's user data, in stored order. Adding keeps at most 16; the reader keeps
// at most 16 as well.
class FavoriteList {
 public:
  static constexpr uint32_t CAPACITY = 16;

  int getNumFavorites() const { return static_cast<int>(favorites_.size()); }
  // A copy; the index must be below the count.
  Favorite getFavorite(int index) const;
  // Appends a copy; nothing when 16 are held.
  void addFavorite(const Favorite& favorite);
  void clear() { favorites_.clear(); }

  // The reader's and writer's access.
  std::vector<Favorite>& favorites() { return favorites_; }
  const std::vector<Favorite>& favorites() const { return favorites_; }

 private:
  std::vector<Favorite> favorites_;
};
