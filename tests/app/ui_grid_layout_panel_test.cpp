#include "app/session/ui_grid_layout_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/session/grid_layout_schematic_view.h"
#include "app/user_settings.h"
#include "overlay_scene.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/dropdown_list.h"
#include "ui/grid.h"
#include "ui/icon_button.h"

namespace {

// A layout of n single cells in a row.
SavedGridLayout row(int32_t n) {
  SavedGridLayout layout;
  layout.count = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; ++i) layout.cells[i] = {i, 0, i, 0};
  return layout;
}

struct GridLayoutPanelTest : uitest::OverlayScene {
  GridLayoutPanelTest() {
    char pattern[] = "/tmp/gridlayoutpanel_XXXXXX";
    folder_ = mkdtemp(pattern);
    settings_ = std::make_unique<UserSettings>((folder_ + "/user.settings").c_str());
    grid_ = std::make_shared<UIGrid>(UIPoint{0, 60}, UISize{800, 500});
    manager.contentLayer->addSubview(grid_);
    panel_ = std::make_shared<app::UIGridLayoutPanel>(grid_.get(), UIPoint{0, 0}, UISize{800, 44});
    manager.contentLayer->addSubview(panel_);
    panel_->onLayoutSelected = [this](const GridLayout& cells) { selected_.push_back(cells.size()); };
    layout();
  }
  ~GridLayoutPanelTest() override {
    // The grid's and the panel's animations end while their views live.
    UIAnimation::manager()->cancelAll();
    panel_->onLayoutSelected = {};
    std::filesystem::remove_all(folder_);
  }
  // Saved layouts of 1 .. n cells.
  void save(int32_t n) {
    std::vector<SavedGridLayout> layouts;
    for (int32_t i = 1; i <= n; ++i) layouts.push_back(row(i));
    settings_->setGridLayouts(layouts.data(), static_cast<uint32_t>(layouts.size()));
    panel_->loadLayouts(*settings_);
  }
  // The wall shows n cells in a row.
  void wall(int32_t n) {
    for (auto& view : views_) view->removeFromParent(false);
    views_.clear();
    grid_->setItemLayout({});
    for (int32_t i = 0; i < n; ++i) {
      views_.push_back(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}));
      grid_->addItem(views_.back(), {i, 0, i, 0});
    }
  }
  uint32_t rows() const { return panel_->selector()->getItemCount(); }
  // The number of cells of each layout row, in list order.
  std::vector<size_t> layoutSizes() const {
    std::vector<size_t> sizes;
    for (uint32_t i = 0; i < rows(); ++i) {
      if (auto* schematic = dynamic_cast<app::GridLayoutSchematicView*>(panel_->selector()->getItem(i))) {
        sizes.push_back(schematic->cells().size());
      }
    }
    return sizes;
  }
  size_t selectedCells() const { return panel_->selectedLayout() ? panel_->selectedLayout()->size() : 0; }
  void finishAnimations() {
    clock.advanceFrames(30, 0.1f);
    layout();
  }

  std::string folder_;
  std::unique_ptr<UserSettings> settings_;
  std::shared_ptr<UIGrid> grid_;
  std::shared_ptr<app::UIGridLayoutPanel> panel_;
  std::vector<std::shared_ptr<UIView>> views_;
  std::vector<size_t> selected_;
};

TEST_F(GridLayoutPanelTest, AWallLayoutEqualToASavedOneSelectsItAndAnotherBecomesThePendingRow) {
  save(3);
  EXPECT_EQ(selected_, std::vector<size_t>{1});
  panel_->setEditing(false, false);
  // Three layouts and the Edit row; a wall equal to the second layout selects it.
  wall(2);
  GridLayout cells;
  grid_->getLayout(cells);
  panel_->showLayout(cells);
  EXPECT_EQ(rows(), 4u);
  EXPECT_EQ(selectedCells(), 2u);
  EXPECT_EQ(panel_->pendingSchematic(), nullptr);
  wall(5);
  cells.clear();
  grid_->getLayout(cells);
  panel_->showLayout(cells);
  ASSERT_NE(panel_->pendingSchematic(), nullptr);
  EXPECT_TRUE(panel_->pendingSchematic()->isUnsaved());
  EXPECT_EQ(rows(), 5u);
  EXPECT_EQ(panel_->selector()->indexOfItem(panel_->pendingSchematic().get()), 3);
  EXPECT_EQ(panel_->selector()->getItem(4), panel_->editButton().get());
  EXPECT_FALSE(panel_->deleteButton()->isEnabled());
  // Picking a saved layout drops the pending row and tells the wall.
  selected_.clear();
  panel_->onLayoutPicked(panel_->schematicAt(0), true);
  EXPECT_EQ(panel_->pendingSchematic(), nullptr);
  EXPECT_EQ(rows(), 4u);
  EXPECT_EQ(selected_, std::vector<size_t>{1});
  cells.destroy();
}

TEST_F(GridLayoutPanelTest, SevenSavedAndAPendingOneDisableAddSaveAndDelete) {
  save(7);
  panel_->setEditing(true, false);
  wall(9);
  GridLayout cells;
  grid_->getLayout(cells);
  panel_->showLayout(cells);
  ASSERT_EQ(rows(), 8u);
  EXPECT_FALSE(panel_->addButton()->isEnabled());
  EXPECT_FALSE(panel_->saveButton()->isEnabled());
  EXPECT_FALSE(panel_->deleteButton()->isEnabled());
  // The pending layout cannot be added at eight rows.
  panel_->addLayout();
  EXPECT_TRUE(panel_->pendingSchematic()->isUnsaved());
  EXPECT_EQ(rows(), 8u);
  // Six saved and the pending one: Add saves it.
  save(6);
  panel_->showLayout(cells);
  EXPECT_TRUE(panel_->addButton()->isEnabled());
  panel_->addLayout();
  EXPECT_EQ(panel_->pendingSchematic(), nullptr);
  EXPECT_EQ(rows(), 7u);
  EXPECT_FALSE(panel_->schematicAt(6)->isUnsaved());
  EXPECT_TRUE(panel_->deleteButton()->isEnabled());
  finishAnimations();
  cells.destroy();
}

TEST_F(GridLayoutPanelTest, DeletingSelectsTheRowThatTakesItsPlace) {
  struct Case {
    uint32_t deleted;
    size_t selectedCells;  // the layouts have 1 .. 4 cells
  } cases[] = {{3, 3}, {0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    save(4);
    panel_->setEditing(true, false);
    panel_->selectLayoutAt(c.deleted);
    selected_.clear();
    panel_->deleteLayout();
    finishAnimations();
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(selectedCells(), c.selectedCells);
    EXPECT_EQ(selected_, std::vector<size_t>{c.selectedCells});
  }
}

TEST_F(GridLayoutPanelTest, WhatHappensDuringTheDeletionsFadeChangesWhatItRemoves) {
  // Delete pressed twice within the fade, on the last row and on the first: one layout goes.
  for (uint32_t deleted : {3u, 0u}) {
    SCOPED_TRACE(deleted);
    save(4);
    panel_->setEditing(true, false);
    panel_->selectLayoutAt(deleted);
    panel_->deleteLayout();
    clock.advanceFrames(2, 0.1f);
    panel_->deleteLayout();
    finishAnimations();
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(selectedCells(), deleted == 3 ? 3u : 2u);
  }
  // Another layout picked while the fade runs: the faded one goes, the picked one stays selected.
  save(4);
  panel_->setEditing(true, false);
  panel_->selectLayoutAt(1);
  panel_->deleteLayout();
  clock.advanceFrames(2, 0.1f);
  panel_->selectLayoutAt(3);
  finishAnimations();
  ASSERT_EQ(rows(), 3u);
  EXPECT_EQ(selectedCells(), 4u);
  EXPECT_EQ(layoutSizes(), (std::vector<size_t>{1, 3, 4}));
  // A row added before the faded one while it fades (the wall's layout shown as pending) does
  // not make another row go.
  save(4);
  panel_->setEditing(true, false);
  panel_->selectLayoutAt(2);
  panel_->deleteLayout();
  clock.advanceFrames(2, 0.1f);
  wall(6);
  GridLayout six;
  for (int32_t i = 0; i < 6; ++i) six.push_back({i, 0, i, 0});
  panel_->showLayout(six);
  six.destroy();
  finishAnimations();
  EXPECT_EQ(layoutSizes(), (std::vector<size_t>{1, 2, 4, 6}));
  EXPECT_EQ(selectedCells(), 6u);
}

TEST_F(GridLayoutPanelTest, StoringSkipsThePendingLayoutAndRoundTripsThroughTheSettingsFile) {
  save(2);
  panel_->setEditing(true, false);
  wall(4);
  GridLayout cells;
  grid_->getLayout(cells);
  panel_->showLayout(cells);
  ASSERT_NE(panel_->pendingSchematic(), nullptr);
  panel_->storeLayouts(*settings_);
  ASSERT_TRUE(settings_->save());
  UserSettings reread((folder_ + "/user.settings").c_str());
  ASSERT_TRUE(reread.load());
  ASSERT_EQ(UserSettings::gridLayoutCount(reread.gridLayouts()), 2u);
  EXPECT_EQ(UserSettings::gridLayoutAt(reread.gridLayouts(), 1).count, 2u);
  EXPECT_EQ(UserSettings::gridLayoutAt(reread.gridLayouts(), 1).cells[1].left, 1);
  cells.destroy();
}

TEST_F(GridLayoutPanelTest, EditingMovesTheSelectorAndTakesTheEditRowOut) {
  save(2);
  panel_->setEditing(false, false);
  EXPECT_EQ(panel_->selector()->getPosition()->x, 800.0f - 54.0f);
  EXPECT_EQ(panel_->addButton()->getAlpha(), 0.0f);
  EXPECT_GE(panel_->selector()->indexOfItem(panel_->editButton().get()), 0);
  panel_->setEditing(true, true);
  finishAnimations();
  EXPECT_EQ(panel_->selector()->getPosition()->x, 800.0f - 90.0f);
  EXPECT_EQ(panel_->addButton()->getAlpha(), 1.0f);
  EXPECT_EQ(panel_->selector()->indexOfItem(panel_->editButton().get()), -1);
  EXPECT_TRUE(panel_->isEditing());
}

}  // namespace

namespace {

// Layouts that a damaged or foreign settings file holds (cells past the ends of the coordinates,
// overlapping or inverted cells, more rows or columns than a wall has) are no rows of the list:
// the panel offers, selects and hands on only the layouts a wall can take.
TEST_F(GridLayoutPanelTest, LayoutsThatNoWallCanTakeAreLeftOut) {
  std::vector<SavedGridLayout> layouts;
  SavedGridLayout extreme;
  extreme.count = 2;
  extreme.cells[0] = {INT32_MIN, 0, INT32_MAX, 0};
  extreme.cells[1] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  layouts.push_back(extreme);
  SavedGridLayout overlapping;
  overlapping.count = 2;
  overlapping.cells[0] = {0, 0, 1, 1};
  overlapping.cells[1] = {1, 1, 2, 2};
  layouts.push_back(overlapping);
  SavedGridLayout inverted;
  inverted.count = 1;
  inverted.cells[0] = {3, 0, 1, 0};
  layouts.push_back(inverted);
  SavedGridLayout wide;
  wide.count = 1;
  wide.cells[0] = {0, 0, 1000, 0};
  layouts.push_back(wide);
  layouts.push_back(row(2));
  settings_->setGridLayouts(layouts.data(), static_cast<uint32_t>(layouts.size()));
  ASSERT_TRUE(settings_->save());
  UserSettings reread((folder_ + "/user.settings").c_str());
  ASSERT_TRUE(reread.load());
  ASSERT_EQ(UserSettings::gridLayoutCount(reread.gridLayouts()), 5u);
  panel_->loadLayouts(reread);
  EXPECT_EQ(layoutSizes(), (std::vector<size_t>{2}));
  EXPECT_EQ(selectedCells(), 2u);
  EXPECT_EQ(selected_, (std::vector<size_t>{2}));
}

}  // namespace
