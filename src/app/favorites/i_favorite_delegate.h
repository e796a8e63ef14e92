#pragma once

#include <cstdint>

// Told of every favorite the favorite manager lists, changes and removes; the handle identifies a
// favorite for as long as the list is loaded.
class IFavoriteDelegate {
 public:
  virtual ~IFavoriteDelegate() = default;
  // initial: the favorite existed before (a load, a new delegate); false for one just added.
  virtual void favoriteAdded(const char16_t* name, const uint32_t& handle, bool initial) = 0;
  virtual void favoriteChanged(const char16_t* name, const uint32_t& handle) = 0;
  virtual void favoriteRemoved(const char16_t* name, const uint32_t& handle) = 0;
};
