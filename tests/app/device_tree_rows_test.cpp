// The device tree's rows on the real table: expansion, categories, editing, removals and the
// model's own row changes.
#include <algorithm>

#include "app/devicetree/category_tree_cell.h"
#include "app/devicetree/favorite_data.h"
#include "device_tree_fixture.h"
#include "ui/label.h"

namespace {

// Adds a ready-made site and a filter for the operation log. The tests act through the controller
// or the favorite manager, then check three things against each other: the logged operations, the
// rows of the model's tree and the table's row count.
class DeviceTreeRowsTest : public DeviceTreeTest {
 protected:
  // Cameras > Lobby (three cameras), and one camera outside any group.
  void lobbySite() {
    group(1, 0);
    group(2, 1, u"Lobby");
    camera(2, 1, u"Camera 1");
    camera(2, 2, u"Camera 2");
    camera(2, 3, u"Camera 3");
    // Gate sits directly in group 1, the one with parent 0, so collapsing Lobby leaves its row in
    // place. Tests use the numbers: 1 to 3 are in Lobby, 4 is Gate.
    camera(1, 4, u"Gate");
    start();
  }
  void collapse(tree::Data* item) {
    // toggleExpansion would open a group that is already collapsed, hence the check. The log is
    // cleared last, so that the collapse itself does not show up in it.
    if (node(item)->isExpanded()) controller_->toggleExpansion(node(item));
    settle();
    ops_.clear();
  }
  // Picks the entries of one operation in the order they were logged, so a comparison checks their
  // order as well as their number.
  std::vector<std::string> only(char what) {
    std::vector<std::string> out;
    for (const std::string& entry : ops_) {
      if (entry[0] == what) out.push_back(entry);
    }
    return out;
  }
};

TEST_F(DeviceTreeRowsTest, SelectingACollapsedGroupInsertsItsDevicesAndAgainDeletesThemFromTheLast) {
  lobbySite();
  tree::GroupData* lobby = groupItem(2);
  collapse(lobby);
  const int32_t row = rowOf(lobby);
  const uint64_t rowsBefore = table_->getNumberOfRows();

  controller_->didSelectRow(static_cast<uint64_t>(row));
  // Rows go in from the top, each at its final position: with Lobby at row 1 the inserts are at 2,
  // 3 and 4.
  EXPECT_EQ(only('i'), (std::vector<std::string>{op('i', row + 1, 4), op('i', row + 2, 4), op('i', row + 3, 4)}));
  EXPECT_EQ(ops_.front(), "b");
  EXPECT_TRUE(node(lobby)->isExpanded());
  EXPECT_EQ(table_->getNumberOfRows(), rowsBefore + 3);
  EXPECT_EQ(rowOf(deviceItem(3)), row + 3);
  // Selecting a group's row only toggles it; the row must not stay selected afterwards.
  EXPECT_FALSE(anySelected());
  settle();

  ops_.clear();
  controller_->didSelectRow(static_cast<uint64_t>(row));
  // Deleting from the last row up keeps the remaining row numbers valid: with Lobby at row 1 the
  // deletes are 4, 3, 2, and none of them moves a row still to be deleted.
  EXPECT_EQ(only('d'), (std::vector<std::string>{op('d', row + 3, 3), op('d', row + 2, 3), op('d', row + 1, 3)}));
  EXPECT_FALSE(node(lobby)->isExpanded());
  EXPECT_EQ(rowOf(deviceItem(1)), -1);
  EXPECT_EQ(table_->getNumberOfRows(), rowsBefore);
  EXPECT_FALSE(anySelected());
}

TEST_F(DeviceTreeRowsTest, AGroupWithoutRowsBelowChangesNothing) {
  group(1, 0);
  group(2, 1, u"Empty");
  camera(1, 1, u"Gate");
  start();
  const int32_t row = rowOf(groupItem(2));
  const bool expanded = node(groupItem(2))->isExpanded();
  controller_->didSelectRow(static_cast<uint64_t>(row));
  EXPECT_TRUE(only('i').empty());
  EXPECT_TRUE(only('d').empty());
  // With nothing to show or hide, the expanded flag must keep its value as well, not just the
  // rows.
  EXPECT_EQ(node(groupItem(2))->isExpanded(), expanded);
  EXPECT_FALSE(anySelected());
}

TEST_F(DeviceTreeRowsTest, CamerasCollapsedAndExpandedBringsBackAnOpenGroupsDevices) {
  lobbySite();
  tree::GroupData* lobby = groupItem(2);
  if (!node(lobby)->isExpanded()) controller_->toggleExpansion(node(lobby));
  settle();
  const std::vector<tree::Data*> before = rows();
  ops_.clear();

  const uint64_t cameras = static_cast<uint64_t>(rowOf(model_->cameras()));
  // Counts the rows strictly between the two category rows: Cameras at 0 and Favorites at 6 give
  // 5. This needs Cameras to be listed before Favorites, since the difference is cast to an
  // unsigned type.
  const size_t below = static_cast<size_t>(rowOf(model_->favorites()) - rowOf(model_->cameras()) - 1);
  ASSERT_GE(below, 5u);  // Lobby, its three cameras and Gate at least
  controller_->didSelectRow(cameras);
  EXPECT_EQ(only('d').size(), below);
  EXPECT_EQ(rowOf(deviceItem(2)), -1);
  settle();
  ops_.clear();
  controller_->didSelectRow(cameras);
  // The same number of rows returns only if Lobby kept its expanded state while its parent was
  // collapsed; otherwise its three cameras would be missing.
  EXPECT_EQ(only('i').size(), below);
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(node(lobby)->isExpanded());
  // The hint of the category's cell follows.
  settle();
  auto* cell = dynamic_cast<CategoryTreeCell*>(table_->getVisibleCell(cameras));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->getHintLabel()->getText(), u"Hide");
}

TEST_F(DeviceTreeRowsTest, HiddenFavoritesHaveNoRowsAndComeBackFadingIn) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  settle();
  // Takes the section from the category's place among the root's children, so the test holds
  // whichever category comes first.
  const uint64_t section = model_->root().getIndexOfNode(node(model_->favorites())) == 0 ? 0 : 1;
  const uint64_t shown = controller_->numberOfRowsInSection(section);
  EXPECT_EQ(shown, 3u);  // the category and its two favorites
  const int32_t first = rowOf(model_->favorites());
  ops_.clear();

  controller_->setCategoryHidden(1, 1);
  EXPECT_EQ(controller_->numberOfRowsInSection(section), 0u);
  // The category's own row goes last: with Favorites at row 3 the deletes are 5, 4, 3. Showing it
  // again inserts in the opposite order, 3, 4, 5.
  EXPECT_EQ(only('d'), (std::vector<std::string>{op('d', first + 2, 0), op('d', first + 1, 0), op('d', first, 0)}));
  controller_->setCategoryHidden(1, 1);  // already hidden
  // The log was not cleared in between, so a count still at three shows that the second call
  // deleted nothing.
  EXPECT_EQ(only('d').size(), 3u);
  settle();

  ops_.clear();
  controller_->setCategoryHidden(1, 0);
  EXPECT_EQ(only('i'), (std::vector<std::string>{op('i', first, 0), op('i', first + 1, 0), op('i', first + 2, 0)}));
  EXPECT_EQ(controller_->numberOfRowsInSection(section), shown);
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
}

TEST_F(DeviceTreeRowsTest, AFavoriteAddedWhileFavoritesAreHiddenStaysHiddenWithThem) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  settle();
  const uint64_t section = model_->root().getIndexOfNode(node(model_->favorites())) == 0 ? 0 : 1;
  // Hidden open and hidden collapsed: either way the new favorite gets no row of its own, and
  // comes back with its category, once.
  for (bool collapsed : {false, true}) {
    SCOPED_TRACE(collapsed ? "collapsed" : "open");
    TreeNode* category = node(model_->favorites());
    // Toggles only when the state differs from the wanted one. In the first pass collapsed is
    // false, so a closed category is opened; in the second it is true, so an open one is closed.
    if (category->isExpanded() == collapsed) controller_->toggleExpansion(category);
    settle();
    controller_->setCategoryHidden(1, 1);
    settle();
    // Taken after hiding, so that any row the new favorite wrongly got would raise the count.
    const size_t listed = model_->root().listedCount();
    ASSERT_TRUE(favorites_.addFavorite(collapsed ? u"Pier" : u"Dock"));
    settle();
    EXPECT_EQ(model_->root().listedCount(), listed);
    EXPECT_EQ(controller_->numberOfRowsInSection(section), 0u);
    EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
    controller_->setCategoryHidden(1, 0);
    settle();
    EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
    // In the second pass the category comes back collapsed and its favorites have no rows until it
    // is opened, which the check below needs.
    if (!node(model_->favorites())->isExpanded()) controller_->toggleExpansion(node(model_->favorites()));
    settle();
    EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
    for (size_t k = 0; k < model_->itemCount(); ++k) {
      tree::Data* item = model_->item(k);
      if (item->dataType == tree::CT_Favorite) {
        EXPECT_GE(rowOf(item), 0);
      }
    }
    EXPECT_EQ(rowOf(model_->info()), -1);  // "no favorites" only without favorites
  }
  // One of several favorites removed while they are hidden: the others remain, and so the
  // information row stays away.
  controller_->setCategoryHidden(1, 1);
  settle();
  favorites_.removeFavorite(favorites_.handleAt(0));
  settle();
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
  controller_->setCategoryHidden(1, 0);
  settle();
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
  EXPECT_EQ(rowOf(model_->info()), -1);
  // One row for the category plus one for each favorite: Yard, Dock and Pier less the removed one
  // leave two, so three rows.
  EXPECT_EQ(controller_->numberOfRowsInSection(section), 1u + favorites_.getNumFavorites());
}

TEST_F(DeviceTreeRowsTest, AFavoriteAddedToACollapsedFavoritesWithNothingShownOpensIt) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  // Equal counts alone would miss an item listed twice in place of another, so each pair of rows
  // is also checked for different items.
  const auto inStep = [&](const char* what) {
    EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount()) << what;
    for (uint64_t r = 0; r < model_->root().listedCount(); ++r) {
      for (uint64_t other = r + 1; other < model_->root().listedCount(); ++other) {
        EXPECT_NE(model_->itemAtRow(static_cast<int32_t>(r)), model_->itemAtRow(static_cast<int32_t>(other))) << what;
      }
    }
  };
  const auto favorite = [&](const char16_t* name) -> tree::Data* {
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* item = model_->item(i);
      if (item->dataType == tree::CT_Favorite && static_cast<tree::FavoriteData*>(item)->name == name) return item;
    }
    return nullptr;
  };
  // Only the information row below a collapsed "Favorites": the first favorite opens it.
  collapse(model_->favorites());
  ASSERT_FALSE(node(model_->favorites())->isExpanded());
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  settle();
  EXPECT_TRUE(node(model_->favorites())->isExpanded());
  EXPECT_EQ(rowOf(favorite(u"Yard")), rowOf(model_->favorites()) + 1);
  inStep("first favorite");
  // Both toggles run without settling in between, so the category opens again straight after the
  // order to close it.
  controller_->toggleExpansion(node(model_->favorites()));
  controller_->toggleExpansion(node(model_->favorites()));
  settle();
  inStep("collapsed and opened again");
  // Its only favorite hidden by the search while collapsed: a new one that does not match opens
  // it without a row, and both come back with an empty search.
  collapse(model_->favorites());
  controller_->textChanged(u"cam", false);
  ASSERT_TRUE(favorites_.addFavorite(u"Pier"));
  settle();
  // The search text "cam" is not in "Pier", so the new favorite has no row although adding it
  // opens the category.
  EXPECT_EQ(rowOf(favorite(u"Pier")), -1);
  inStep("hidden by the search");
  controller_->textChanged(u"", false);
  settle();
  EXPECT_GE(rowOf(favorite(u"Pier")), 0);
  EXPECT_GE(rowOf(favorite(u"Yard")), 0);
  inStep("search cleared");
}

TEST_F(DeviceTreeRowsTest, WhileNotUpdatedExpandingAndHidingChangeTheTreeOnly) {
  lobbySite();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  ASSERT_TRUE(favorites_.addFavorite(u"Pier"));
  settle();
  // The sidebar hidden: the table is not told of the model's rows until it shows again.
  controller_->stopUpdates();
  // Leaves the table out of date in both directions: Pier or Yard goes, Dock comes, and then
  // another is removed, so that one favorite remains while the table has heard of none of it.
  favorites_.removeFavorite(favorites_.handleAt(1));
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  favorites_.removeFavorite(favorites_.handleAt(0));
  ops_.clear();
  // Lobby is toggled twice and ends as it began, while Favorites ends hidden. The order matters:
  // one toggle happens with the category hidden and one with it shown, and neither may reach the
  // table.
  controller_->setCategoryHidden(1, 1);
  controller_->toggleExpansion(node(groupItem(2)));
  controller_->setCategoryHidden(1, 0);
  controller_->toggleExpansion(node(groupItem(2)));
  controller_->setCategoryHidden(1, 1);
  EXPECT_TRUE(ops_.empty());
  controller_->startUpdates();
  layout();
  settle();
  // Starting the updates must bring the table level with the tree as it is now, without replaying
  // the single steps.
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
  EXPECT_EQ(rowOf(model_->favorites()), -1);
  controller_->setCategoryHidden(1, 0);
  settle();
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
  EXPECT_GE(rowOf(model_->favorites()), 0);
}

TEST_F(DeviceTreeRowsTest, NoSiteMeansNoRows) {
  // The test never calls start(), so the model has no lobby. The two sections exist all the same,
  // each with zero rows.
  EXPECT_EQ(controller_->numberOfRowsInSection(0), 0u);
  EXPECT_EQ(controller_->numberOfRowsInSection(1), 0u);
  EXPECT_EQ(controller_->numberOfSections(), 2u);
}

TEST_F(DeviceTreeRowsTest, EditingStylesFollowTheSiteContentLock) {
  lobbySite();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  tree::Data* favorite = nullptr;
  for (tree::Data* item : rows()) {
    if (item->dataType == tree::CT_Favorite) favorite = item;
  }
  ASSERT_NE(favorite, nullptr);
  struct Case {
    uint32_t locked;
    // Each row gives the lock value and then the expected style of each item. Style 2 is the one
    // commitEditingStyle removes with; 0 offers nothing. Lock 0 allows all but the category, lock
    // 1 leaves only favorites removable, and lock 2 leaves none.
    uint32_t device, group, favorite, category;
  } cases[] = {{0, 2, 2, 2, 0}, {1, 0, 0, 2, 0}, {2, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    controller_->setSiteContentLocked(c.locked);
    const auto style = [&](tree::Data* item) { return controller_->editingStyleForRow(static_cast<uint64_t>(rowOf(item))); };
    EXPECT_EQ(style(deviceItem(4)), c.device) << c.locked;
    EXPECT_EQ(style(groupItem(2)), c.group) << c.locked;
    EXPECT_EQ(style(favorite), c.favorite) << c.locked;
    EXPECT_EQ(style(model_->cameras()), c.category) << c.locked;
  }
  // The lock is still 2 here, from the last case: a category row counts as editable even though
  // its style is 0.
  EXPECT_TRUE(controller_->canEditRow(static_cast<uint64_t>(rowOf(model_->cameras()))));
}

TEST_F(DeviceTreeRowsTest, ConfirmingAFavoritesRemovalHandsItsHandleToTheOwner) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  std::vector<uint32_t> handles;
  // The controller only reports the handle. The removal runs through the favorite manager, whose
  // delegate is the model, and the row goes as a result of that.
  controller_->favoriteRemoveCallback_ = [&](uint32_t handle) {
    handles.push_back(handle);
    favorites_.removeFavorite(handle);
  };
  tree::Data* yard = nullptr;
  for (tree::Data* item : rows()) {
    if (item->dataType == tree::CT_Favorite && static_cast<tree::FavoriteData*>(item)->name == u"Yard") yard = item;
  }
  ASSERT_NE(yard, nullptr);
  // Read before the commit, because the model drops the item during the removal and yard must not
  // be used after it.
  const uint32_t handle = static_cast<tree::FavoriteData*>(yard)->handle;
  const size_t items = model_->itemCount();
  controller_->commitEditingStyle(1, static_cast<uint64_t>(rowOf(yard)));  // not the remove style
  EXPECT_TRUE(handles.empty());
  controller_->commitEditingStyle(2, static_cast<uint64_t>(rowOf(yard)));
  EXPECT_EQ(handles, std::vector<uint32_t>{handle});
  // The manager removed it, the model deleted the row; nothing else left the tree.
  EXPECT_EQ(model_->itemCount(), items - 1);
  EXPECT_EQ(favorites_.getNumFavorites(), 1);
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
}

TEST_F(DeviceTreeRowsTest, ModelRowsWithUpdatesOffWaitForTheNextStart) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  ops_.clear();
  controller_->stopUpdates();
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  EXPECT_TRUE(only('i').empty());
  // The table keeps its old count while the model already lists Dock; startUpdates alone closes
  // the gap, with no layout or settling in between.
  EXPECT_NE(table_->getNumberOfRows(), model_->root().listedCount());
  controller_->startUpdates();
  EXPECT_EQ(table_->getNumberOfRows(), model_->root().listedCount());
}

TEST_F(DeviceTreeRowsTest, AFavoriteSlidesInAndIsScrolledToTheTop) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  tree::Data* yard = rows().back()->dataType == tree::CT_Favorite ? rows().back() : nullptr;
  for (tree::Data* item : rows()) {
    if (item->dataType == tree::CT_Favorite) yard = item;
  }
  ASSERT_NE(yard, nullptr);
  const int32_t row = rowOf(yard);
  const auto inserted = std::find(ops_.begin(), ops_.end(), op('i', row, 2));
  ASSERT_NE(inserted, ops_.end());
  // The search starts at the insert, not at the beginning of the log, so a scroll logged before
  // the row existed would not pass.
  EXPECT_NE(std::find(inserted, ops_.end(), op('s', row, 0)), ops_.end());
  // The hint row it replaced slid out.
  EXPECT_FALSE(only('d').empty());
  // The last character of a delete entry is its row kind, so "d 5 2" ends in '2'. This works for
  // kinds of a single digit.
  EXPECT_EQ(only('d').front().back(), '2');
}

TEST_F(DeviceTreeRowsTest, InEditingTheSelectionCannotBeLeft) {
  lobbySite();
  controller_->setEditing(true, false);
  const uint64_t row = static_cast<uint64_t>(rowOf(deviceItem(4)));
  controller_->didSelectRow(row);
  EXPECT_EQ(model_->selectedItem(), deviceItem(4));
  controller_->didDeselectRow(row);
  // A deselection during editing must leave both the selected item and its row in the model as
  // they were.
  EXPECT_EQ(model_->selectedItem(), deviceItem(4));
  EXPECT_EQ(model_->selectedRow(), static_cast<int32_t>(row));
  // Outside editing a tap on a device activates it.
  controller_->setEditing(false, false);
  std::vector<tree::Data*> activated;
  controller_->deviceActivatedCallback_ = [&](tree::Data* item) { activated.push_back(item); };
  controller_->onDeviceTapped(row);
  // Only the tap on Gate may arrive in the callback; the one on a group is ignored.
  controller_->onDeviceTapped(static_cast<uint64_t>(rowOf(groupItem(2))));  // not a device
  EXPECT_EQ(activated, std::vector<tree::Data*>{deviceItem(4)});
}

// While the table is not updated (the sidebar hidden) the model's rows change without it; a
// table made taller meanwhile (the window grows, and the hidden pane with it) shows no rows the
// model no longer has, and shows the model's rows when updates start again.
TEST_F(DeviceTreeRowsTest, ATableResizedWhileNotUpdatedAsksForNoRowsTheModelLost) {
  group(1, 0);
  camera(1, 1, u"Gate");
  start();
  for (const char16_t* name : {u"F1", u"F2", u"F3", u"F4", u"F5", u"F6", u"F7", u"F8", u"F9", u"F10"}) {
    ASSERT_TRUE(favorites_.addFavorite(name));
  }
  table_->setSize({250.0f, 120.0f});
  layout();
  settle();
  ASSERT_EQ(table_->getNumberOfRows(), rows().size());
  // Makes sure that more than four rows lie below the visible ones, so the taller table has reason
  // to ask for rows that are gone by then.
  ASSERT_LT(table_->getLastVisibleRow() + 4, table_->getNumberOfRows());
  controller_->stopUpdates();
  // Favorites removed from the workspace's panel meanwhile.
  while (favorites_.getNumFavorites() > 1) favorites_.removeFavorite(favorites_.handleAt(0));
  const size_t left = rows().size();
  // Grows the table while its own row count is still the old, larger one; the layout that follows
  // must cope with rows the model no longer has.
  table_->setSize({250.0f, 800.0f});
  layout();
  settle();
  controller_->startUpdates();
  layout();
  settle();
  EXPECT_EQ(rows().size(), left);
  ASSERT_EQ(table_->getNumberOfRows(), rows().size());
  for (uint64_t r = 0; r < rows().size(); ++r) {
    // At this height all remaining rows are expected on screen, so a missing cell means that the
    // table did not fill the row again.
    UITableViewCell* cell = table_->getVisibleCell(r);
    ASSERT_NE(cell, nullptr) << r;
    // Compares two yes-or-no answers, so it fails both for a favorite in another kind of cell and
    // for a favorite cell left on a row that is now something else.
    EXPECT_EQ(cell->getReuseIdentifier() == DeviceTreeController::RI_Favorite, rows()[r]->dataType == tree::CT_Favorite)
        << r;
  }
}

}  // namespace
