#pragma once

#include <cstdint>
#include <vector>

#include "app/favorites/favorite.h"
#include "foundation/utils/callback.h"

class IFavoriteDelegate;
class IFavoriteSerializer;
class LobbyUserData;

constexpr uint32_t MAX_FAVORITES = 16;

// The favorites of the open site (at most 16, each with a handle unique among them) and a working
// copy, the current favorite, that the favorite panel renames and the wall fills. Tells its
// delegate (the tree data model) of every change. Main thread only.
class FavoriteManager {
 public:
  using Notification = utils::Callback<void(const Favorite&, uint32_t)>;

  FavoriteManager();
  FavoriteManager(const FavoriteManager&) = delete;
  FavoriteManager& operator=(const FavoriteManager&) = delete;

  // Replaces the list with the first 16 favorites of the user data; handles start at 0 again.
  void loadFromUserData(LobbyUserData& userData);
  // Writes the list into the user data when it changed since the last load or store.
  void storeToUserData(LobbyUserData& userData);
  // Whether the list changed since the last load or store.
  bool isListModified() const { return listModified_; }
  // A new delegate is told of every favorite (initial); none detaches.
  void setDelegate(IFavoriteDelegate* delegate);
  void addSerializer(IFavoriteSerializer* serializer);
  void removeSerializer(IFavoriteSerializer* serializer);

  int getNumFavorites() const { return static_cast<int>(data_.size()); }
  // The working copy while a favorite is selected, else null.
  Favorite* getCurrentFavorite();
  bool isCurrentFavorite(uint32_t handle) const;
  // The handle of the favorite at index (in list order).
  uint32_t handleAt(int index) const { return data_[static_cast<size_t>(index)].handle; }
  const Favorite& favoriteAt(int index) const { return data_[static_cast<size_t>(index)].favorite; }

  bool selectFavorite(uint32_t handle);
  void revertCurrentFavorite();
  // Adds a favorite named uniquely after name and selects it; false with 16 favorites or when no
  // unique form of the name fits 64 characters (the working copy is then unchanged).
  bool addFavorite(const char16_t* name);
  void updateCurrentFavorite();
  void markCurrentModified(bool notify);
  // By handle; an unknown handle does nothing.
  void removeFavorite(uint32_t handle);
  void removeCurrentFavorite();

  // A name no favorite has, apart from the one whose own name field out is: name itself or
  // "<base> (n)". False when the numbered form would need more than 64 characters.
  bool makeUniqueName(const char16_t* name, char16_t out[FAVORITE_NAME_UNITS]) const;
  bool verifyHandleUniqueness() const;

  Notification onModified;
  Notification onRemoved;

 private:
  struct Entry {
    uint32_t handle = 0;
    Favorite favorite;
  };

  void removeAt(size_t index);
  // makeUniqueName with the entry whose favorite is self (or none) left out of the comparison.
  bool uniqueName(const char16_t* name, char16_t out[FAVORITE_NAME_UNITS], const Favorite* self) const;

  IFavoriteDelegate* delegate_ = nullptr;
  std::vector<Entry> data_;
  Entry current_;
  int32_t selectedIndex_ = -1;
  bool currentModified_ = false;
  bool listModified_ = false;
  std::vector<IFavoriteSerializer*> serializers_;
  uint32_t nextHandle_ = 0;
};
