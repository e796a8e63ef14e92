/*
 * Copies favorites out by checked index and appends up to a cap: a seventeenth add is dropped
 * without notice.
 */
#include "app/lobby/favorite_list.h"

#include "foundation/platform/fatal_assert.h"

Favorite FavoriteList::getFavorite(int index) const {
  FATAL_ASSERT(index >= 0 && static_cast<size_t>(index) < favorites_.size());
  return favorites_[static_cast<size_t>(index)];
}

void FavoriteList::addFavorite(const Favorite& favorite) {
  if (favorites_.size() < CAPACITY) favorites_.push_back(favorite);
}
