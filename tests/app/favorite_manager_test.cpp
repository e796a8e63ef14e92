/*
 * Exercises the favorites list: unique names, selection by handle, the working copy of the
 * selected favorite, and loading from and storing to the user data. Each test starts with an empty
 * manager and its own user data. Favorites are reached by index, which shifts when an earlier one
 * is removed, or by handle, which stays with its favorite until the list is loaded again. Where
 * notifications matter, a recording delegate turns them into strings, so one comparison covers
 * both their content and their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/favorites/favorite_manager.h"
#include "app/favorites/i_favorite_delegate.h"
#include "app/lobby/lobby_user_data.h"
#include "scratch_home.h"

namespace {

// Keeps its own copies of the names, so they can be compared after the callback has returned. A
// removal adds to calls but not to names, so the two lists stop lining up by index after one.
struct RecordingDelegate : IFavoriteDelegate {
  void favoriteAdded(const char16_t* name, const uint32_t& handle, bool initial) override {
    calls.push_back(std::string(initial ? "added initial " : "added ") + std::to_string(handle));
    names.push_back(name);
  }
  void favoriteChanged(const char16_t* name, const uint32_t& handle) override {
    calls.push_back("changed " + std::to_string(handle));
    names.push_back(name);
  }
  void favoriteRemoved(const char16_t*, const uint32_t& handle) override { calls.push_back("removed " + std::to_string(handle)); }
  std::vector<std::string> calls;
  std::vector<std::u16string> names;
};

// Gives a marker text when nothing is selected, so a lost selection shows up as a failed
// comparison and not as a null access.
std::u16string currentName(FavoriteManager& manager) {
  Favorite* current = manager.getCurrentFavorite();
  return current ? std::u16string(current->name) : u"<none>";
}

class FavoriteManagerTest : public ScratchHome {
 protected:
  // The base set-up goes first because the user data is built on the inherited io_.
  void SetUp() override {
    ScratchHome::SetUp();
    data_ = std::make_unique<LobbyUserData>(io_);
  }
  // A failed ASSERT leaves this helper but not the calling test, which goes on with fewer
  // favorites than it asked for.
  void addNamed(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) ASSERT_TRUE(manager_.addFavorite(name));
  }
  std::u16string nameAt(int index) const { return manager_.favoriteAt(index).name; }

  std::unique_ptr<LobbyUserData> data_;
  FavoriteManager manager_;
};

// A taken name gets the first free number. A number already at its end is replaced, not stacked:
// "Entrance (1)" leads to "Entrance (2)". It counts as a number only with digits, a space before
// it and some text before that, hence "(3) (1)". Names hold 64 units: 70 are cut to 64 when the
// result is free, but a taken 64-unit name is refused, since " (1)" no longer fits and the base is
// not shortened.
TEST_F(FavoriteManagerTest, UniqueNames) {
  const std::u16string base60(60, u'b');
  const std::u16string name64(64, u'n');
  struct Case {
    std::vector<std::u16string> existing;
    std::u16string added;
    bool ok;
    std::u16string result;
  };
  const std::vector<Case> cases = {
      {{}, u"Entrance (3)", true, u"Entrance (3)"},
      {{u"Entrance"}, u"Entrance", true, u"Entrance (1)"},
      {{u"Entrance", u"Entrance (1)"}, u"Entrance", true, u"Entrance (2)"},
      {{u"Entrance", u"Entrance (1)"}, u"Entrance (1)", true, u"Entrance (2)"},
      {{u"(3)"}, u"(3)", true, u"(3) (1)"},
      {{u"Entrance(3)"}, u"Entrance(3)", true, u"Entrance(3) (1)"},
      {{u"Entrance ()"}, u"Entrance ()", true, u"Entrance () (1)"},
      {{std::u16string(64, u'x')}, std::u16string(70, u'x'), false, u""},
      {{name64}, name64, false, u""},
      {{}, std::u16string(70, u'c'), true, std::u16string(64, u'c')},
  };
  for (const Case& c : cases) {
    FavoriteManager manager;
    for (const std::u16string& name : c.existing) ASSERT_TRUE(manager.addFavorite(name.c_str()));
    char16_t out[FAVORITE_NAME_UNITS];
    const bool ok = manager.makeUniqueName(c.added.c_str(), out);
    EXPECT_EQ(ok, c.ok) << std::string(c.added.begin(), c.added.end());
    // The buffer starts uninitialized, so it is read only after a success.
    if (c.ok) {
      EXPECT_EQ(std::u16string(out), c.result);
    }
  }
  // A 60-character base takes (1) to (9) and fails at (10).
  FavoriteManager manager;
  // The first add keeps the plain name and the next nine take (1) to (9), so index 9 holds " (9)".
  // That makes 60 + 4 = 64 units; " (10)" would need 65. With ten entries the list is still below
  // its limit of 16, so the refusal below comes from the name.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(manager.addFavorite(base60.c_str()));
  EXPECT_EQ(std::u16string(manager.favoriteAt(9).name), base60 + u" (9)");
  EXPECT_FALSE(manager.addFavorite(base60.c_str()));
  EXPECT_EQ(manager.getNumFavorites(), 10);
}

TEST_F(FavoriteManagerTest, ARefusedAddLeavesTheWorkingCopy) {
  const std::u16string name64(64, u'n');
  // The 64-unit name has no room for a number, so adding it again must fail, and the failure must
  // not disturb the selected favorite.
  addNamed({u"Shown", name64.c_str()});
  ASSERT_TRUE(manager_.selectFavorite(manager_.handleAt(0)));
  EXPECT_FALSE(manager_.addFavorite(name64.c_str()));
  EXPECT_EQ(currentName(manager_), u"Shown");
  EXPECT_TRUE(manager_.isCurrentFavorite(manager_.handleAt(0)));
}

TEST_F(FavoriteManagerTest, RenamingToAnotherNameGetsANumberAndOwnNameStays) {
  addNamed({u"Gate", u"Yard"});
  ASSERT_TRUE(manager_.selectFavorite(manager_.handleAt(1)));
  // Edits the working copy; the list entry changes only through the update below.
  manager_.getCurrentFavorite()->setName(u"Gate");
  manager_.markCurrentModified(false);
  manager_.updateCurrentFavorite();
  EXPECT_EQ(nameAt(1), u"Gate (1)");
  EXPECT_EQ(currentName(manager_), u"Gate (1)");
  // The second update finds "Gate (1)" in the list as the favorite's own entry. If that counted as
  // taken, each save would raise the number.
  manager_.markCurrentModified(false);
  manager_.updateCurrentFavorite();
  EXPECT_EQ(nameAt(1), u"Gate (1)");
}

TEST_F(FavoriteManagerTest, SelectionSurvivesRemovalOfAnEarlierFavoriteAndHandlesAreNotReused) {
  RecordingDelegate delegate;
  manager_.setDelegate(&delegate);
  addNamed({u"A", u"B", u"C"});
  const uint32_t c = manager_.handleAt(2);
  ASSERT_TRUE(manager_.selectFavorite(c));
  // Removing A shifts C from index 2 to index 1 while its handle stays 2, so a selection kept by
  // index would now point past C.
  manager_.removeFavorite(manager_.handleAt(0));
  EXPECT_TRUE(manager_.isCurrentFavorite(c));
  EXPECT_EQ(currentName(manager_), u"C");
  manager_.removeFavorite(12345);  // unknown: nothing
  EXPECT_EQ(manager_.getNumFavorites(), 2);
  ASSERT_TRUE(manager_.addFavorite(u"D"));
  // D sits at index 2 but gets handle 3: the freed handle 0 is not given out again, so an old
  // handle cannot come to mean another favorite.
  EXPECT_EQ(manager_.handleAt(2), 3u);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"added 0", "added 1", "added 2", "removed 0", "added 3"}));
  manager_.removeCurrentFavorite();
  EXPECT_EQ(manager_.getCurrentFavorite(), nullptr);
  // The same delegate again reports nothing.
  delegate.calls.clear();
  // B and D are still in the list, so a replay of the existing favorites would show up in calls.
  manager_.setDelegate(&delegate);
  EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(FavoriteManagerTest, LoadKeepsSixteenWithHandlesFromZeroAndStoringTwiceWritesOnce) {
  // Fills the stored list directly, past the manager's limit, with the names "Fa" to "Ft".
  std::vector<Favorite>& stored = data_->getFavorites().favorites();
  for (int i = 0; i < 20; ++i) {
    Favorite f;
    f.setName((u"F" + std::u16string(1, static_cast<char16_t>(u'a' + i))).c_str());
    stored.push_back(f);
  }
  RecordingDelegate delegate;
  manager_.setDelegate(&delegate);
  manager_.loadFromUserData(*data_);
  ASSERT_EQ(manager_.getNumFavorites(), 16);
  EXPECT_EQ(manager_.handleAt(0), 0u);
  EXPECT_EQ(manager_.handleAt(15), 15u);
  EXPECT_EQ(delegate.calls.size(), 16u);
  EXPECT_EQ(delegate.calls[0], "added initial 0");
  // The file's surplus does not trip the count check: the list is rewritten.
  manager_.storeToUserData(*data_);
  EXPECT_EQ(data_->getFavorites().getNumFavorites(), 16);
  // Unchanged: the second store leaves the user data's list alone.
  data_->getFavorites().favorites()[0].setName(u"edited in place");
  // The edit made in place serves as a marker: a second write would put "Fa" back over it.
  manager_.storeToUserData(*data_);
  EXPECT_EQ(std::u16string(data_->getFavorites().favorites()[0].name), u"edited in place");
  EXPECT_FALSE(manager_.addFavorite(u"seventeenth"));
  // Loading replaces the list and starts the handles at 0 again; without the restart the first
  // would be 16.
  manager_.loadFromUserData(*data_);
  EXPECT_EQ(manager_.handleAt(0), 0u);
}

}  // namespace
