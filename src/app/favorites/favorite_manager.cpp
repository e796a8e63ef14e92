/*
 * Keeps the favorites in data_ and edits only a separate working copy, current_, which
 * selectedIndex_ ties to its place in the list. Changes reach the list through
 * updateCurrentFavorite: the serializers fill the working copy, it is written back under a unique
 * name, and the result is copied into current_ again. That step acts only after
 * markCurrentModified, and adding or selecting a favorite clears the mark. The user data is
 * touched only by load and store, with listModified_ recording changes in between.
 */
#include "app/favorites/favorite_manager.h"

#include <algorithm>
#include <cstdio>

#include "app/favorites/i_favorite_delegate.h"
#include "app/favorites/i_favorite_serializer.h"
#include "app/lobby/lobby_user_data.h"
#include "foundation/platform/fatal_assert.h"

namespace {

constexpr size_t NAME_LIMIT = FAVORITE_NAME_UNITS - 1;

// Stops after 64 units and writes the terminator itself, so out needs room for 65. Null gives the
// empty name and length 0.
size_t copyName(char16_t* out, const char16_t* name) {
  size_t n = 0;
  if (name) {
    while (n < NAME_LIMIT && name[n]) {
      out[n] = name[n];
      ++n;
    }
  }
  out[n] = 0;
  return n;
}

bool sameName(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  while (a[i] && a[i] == b[i]) ++i;
  // The loop ends at the first difference or at the end of a; the two units are equal here only if
  // both names ended together.
  return a[i] == b[i];
}

// Length of the base of "<base> (<digits>)": the blank before "(" must not be the first character.
size_t baseLength(const char16_t* name, size_t length) {
  // The shortest numbered ending, " (1)", already takes four characters.
  if (length < 4 || name[length - 1] != u')') return length;
  size_t i = length - 1;
  size_t digits = 0;
  while (i > 0 && name[i - 1] >= u'0' && name[i - 1] <= u'9') {
    --i;
    ++digits;
  }
  // For "Wall (12)" the digit loop leaves i at 6, with "(" at 5 and the blank at 4, so the base
  // length is 4. " (1)" alone would leave an empty base and therefore counts as a plain name.
  if (digits == 0 || i < 2 || name[i - 1] != u'(' || name[i - 2] != u' ' || i - 2 == 0) return length;
  return i - 2;
}

}  // namespace

// With room for all 16 entries reserved, adding one never moves the others in memory.
FavoriteManager::FavoriteManager() { data_.reserve(MAX_FAVORITES); }

void FavoriteManager::loadFromUserData(LobbyUserData& userData) {
  data_.clear();
  nextHandle_ = 0;
  FavoriteList& list = userData.getFavorites();
  const int n = std::min(list.getNumFavorites(), static_cast<int>(MAX_FAVORITES));
  for (int i = 0; i < n; ++i) {
    // Entries take handles 0, 1, 2 and so on in list order; favorites added later continue from
    // there.
    Entry& entry = data_.emplace_back();
    entry.handle = nextHandle_++;
    entry.favorite = list.favorites()[static_cast<size_t>(i)];
    if (delegate_) delegate_->favoriteAdded(entry.favorite.name, entry.handle, true);
  }
  FATAL_ASSERT_MSG(!delegate_ || verifyHandleUniqueness(), "!delegate_ || verifyHandleUniqueness()");
  current_.favorite = Favorite();
  selectedIndex_ = -1;
  listModified_ = false;
}

void FavoriteManager::storeToUserData(LobbyUserData& userData) {
  FavoriteList& list = userData.getFavorites();
  // A list that differs in length (a file that held more than the manager keeps) is rewritten too.
  if (listModified_ || list.getNumFavorites() != static_cast<int>(data_.size())) {
    list.clear();
    for (const Entry& entry : data_) list.addFavorite(entry.favorite);
    listModified_ = false;
  }
  FATAL_ASSERT_MSG(list.getNumFavorites() == static_cast<int>(data_.size()),
                   "lobbyUserData->getFavorites().getNumFavorites() == data_.size()");
}

void FavoriteManager::setDelegate(IFavoriteDelegate* delegate) {
  // Setting the same delegate again must not announce the whole list twice.
  if (delegate == delegate_) return;
  delegate_ = delegate;
  if (!delegate_) return;
  for (const Entry& entry : data_) delegate_->favoriteAdded(entry.favorite.name, entry.handle, true);
  FATAL_ASSERT_MSG(verifyHandleUniqueness(), "verifyHandleUniqueness()");
}

void FavoriteManager::addSerializer(IFavoriteSerializer* serializer) {
  // A serializer registered twice would be run twice on each update and selection.
  if (std::find(serializers_.begin(), serializers_.end(), serializer) == serializers_.end()) {
    serializers_.push_back(serializer);
  }
}

void FavoriteManager::removeSerializer(IFavoriteSerializer* serializer) {
  std::erase(serializers_, serializer);
}

Favorite* FavoriteManager::getCurrentFavorite() { return selectedIndex_ >= 0 ? &current_.favorite : nullptr; }

bool FavoriteManager::isCurrentFavorite(uint32_t handle) const {
  // current_ keeps its last handle after the selection ends, so the handle counts only while an
  // index is set.
  return selectedIndex_ >= 0 && current_.handle == handle;
}

bool FavoriteManager::verifyHandleUniqueness() const {
  for (size_t i = 0; i < data_.size(); ++i) {
    for (size_t j = i + 1; j < data_.size(); ++j) {
      if (data_[i].handle == data_[j].handle) return false;
    }
  }
  return true;
}

bool FavoriteManager::makeUniqueName(const char16_t* name, char16_t out[FAVORITE_NAME_UNITS]) const {
  const Favorite* self = nullptr;
  for (const Entry& entry : data_) {
    // Compares addresses, not text: the entry is left out only when out is its own name buffer.
    if (entry.favorite.name == out) self = &entry.favorite;
  }
  return uniqueName(name, out, self);
}

bool FavoriteManager::uniqueName(const char16_t* name, char16_t out[FAVORITE_NAME_UNITS], const Favorite* self) const {
  char16_t base[FAVORITE_NAME_UNITS];
  // The base is copied before out is written, because name and out may be the same buffer.
  copyName(base, name);
  const size_t length = copyName(out, name);
  base[baseLength(base, length)] = 0;
  if (data_.empty()) return true;
  uint32_t counter = 0;
  // Each new candidate restarts the scan, since an entry already passed may hold it. With "Wall"
  // and "Wall (1)" in the list, "Wall" becomes "Wall (1)", then "Wall (2)". A taken "Wall (5)"
  // also counts from 1, as its base is "Wall". An entry can match only one number, so the loop
  // ends.
  for (size_t i = 0; i < data_.size();) {
    const char16_t* existing = data_[i].favorite.name;
    if (&data_[i].favorite == self || !sameName(existing, out)) {
      ++i;
      continue;
    }
    ++counter;
    // The longest suffix, with a ten-digit counter, needs 13 characters and a terminator.
    char suffix[16];
    const int suffixLength = std::snprintf(suffix, sizeof suffix, " (%u)", counter);
    size_t n = 0;
    while (base[n] && n < NAME_LIMIT) {
      out[n] = base[n];
      ++n;
    }
    bool fits = true;
    for (int k = 0; k < suffixLength; ++k) {
      // A base of 60 characters just takes " (1)"; with 61 the suffix is cut, out keeps the cut
      // text and the result is false.
      if (n == NAME_LIMIT) {
        fits = false;
        break;
      }
      out[n++] = static_cast<char16_t>(suffix[k]);
    }
    out[n] = 0;
    if (!fits) return false;
    i = 0;
  }
  return true;
}

bool FavoriteManager::addFavorite(const char16_t* name) {
  if (data_.size() >= MAX_FAVORITES) return false;
  // Worked out apart, so that a refused name leaves the working copy as it was.
  char16_t unique[FAVORITE_NAME_UNITS];
  if (!uniqueName(name, unique, nullptr)) return false;
  current_.favorite.setName(unique);
  current_.favorite.panes.clear();
  current_.handle = nextHandle_++;
  if (delegate_) {
    delegate_->favoriteAdded(current_.favorite.name, current_.handle, false);
    FATAL_ASSERT_MSG(verifyHandleUniqueness(), "verifyHandleUniqueness()");
  }
  // The index the entry gets from the push_back below. The delegate has been told by now, while
  // the list still had its old length.
  selectedIndex_ = static_cast<int32_t>(data_.size());
  data_.push_back(current_);
  // The new entry has no panes yet. To fill them from the serializers, the caller marks the
  // favorite modified and then updates it.
  currentModified_ = false;
  listModified_ = true;
  return true;
}

void FavoriteManager::markCurrentModified(bool notify) {
  if (selectedIndex_ < 0) return;
  currentModified_ = true;
  if (notify && onModified) onModified(current_.favorite, current_.handle);
}

void FavoriteManager::updateCurrentFavorite() {
  if (!currentModified_ || selectedIndex_ < 0) return;
  for (IFavoriteSerializer* serializer : serializers_) serializer->serialize(current_.favorite);
  Entry& entry = data_[static_cast<size_t>(selectedIndex_)];
  entry = current_;
  char16_t unique[FAVORITE_NAME_UNITS];
  // A name that has no unique numbered form keeps the cut attempt, as it always did.
  uniqueName(current_.favorite.name, unique, &entry.favorite);
  entry.favorite.setName(unique);
  if (delegate_) delegate_->favoriteChanged(entry.favorite.name, entry.handle);
  // Brings back the name as stored, so a rename to a taken "Lobby" shows as "Lobby (1)" in the
  // working copy too.
  current_ = entry;
  currentModified_ = false;
  listModified_ = true;
}

bool FavoriteManager::selectFavorite(uint32_t handle) {
  for (size_t i = 0; i < data_.size(); ++i) {
    if (data_[i].handle != handle) continue;
    // Replaces the working copy, so edits not yet stored are lost. An unknown handle never gets
    // here and leaves the selection as it was.
    current_ = data_[i];
    currentModified_ = false;
    selectedIndex_ = static_cast<int32_t>(i);
    for (IFavoriteSerializer* serializer : serializers_) serializer->deserialize(current_.favorite);
    return true;
  }
  return false;
}

void FavoriteManager::revertCurrentFavorite() {
  if (selectedIndex_ >= 0) current_ = data_[static_cast<size_t>(selectedIndex_)];
}

void FavoriteManager::removeAt(size_t index) {
  // The delegate and the callback may look at the list: the entry goes only after both.
  const Entry entry = data_[index];
  // selectedIndex_ is still unchanged during both calls, so isCurrentFavorite answers for the
  // entry being removed; callers adjust the selection afterwards.
  if (delegate_) delegate_->favoriteRemoved(entry.favorite.name, entry.handle);
  if (onRemoved) onRemoved(entry.favorite, entry.handle);
  data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(index));
  listModified_ = true;
}

void FavoriteManager::removeFavorite(uint32_t handle) {
  for (size_t i = 0; i < data_.size(); ++i) {
    if (data_[i].handle != handle) continue;
    removeAt(i);
    const auto removed = static_cast<int32_t>(i);
    if (selectedIndex_ == removed) {
      selectedIndex_ = -1;
      currentModified_ = false;
    } else if (selectedIndex_ > removed) {
      // Later entries moved down by one: with index 3 selected, removing index 1 leaves the same
      // favorite at 2.
      --selectedIndex_;
    }
    return;
  }
}

void FavoriteManager::removeCurrentFavorite() {
  if (selectedIndex_ < 0 || static_cast<size_t>(selectedIndex_) >= data_.size()) return;
  removeAt(static_cast<size_t>(selectedIndex_));
  selectedIndex_ = -1;
}
