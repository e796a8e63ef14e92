/*
 * Shows two layout panels working on one grid, one in editing mode and one not, with the editing
 * panel's list laid open beside the grid. Both panels load the same saved layouts from the scene's
 * own settings object. The constructor's order matters: settings and grid must be ready before
 * makePanel() uses them, and the grid must have its panes before its layout is read.
 */
#include "grid_layouts_scene.h"

#include "app/session/grid_layout_schematic_view.h"
#include "app/session/ui_grid_layout_panel.h"
#include "app/user_settings.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/dropdown_list.h"
#include "ui/flyout.h"
#include "ui/grid.h"
#include "ui/label.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// count serves as the next free index and ends as the number of cells. The list must fit the fixed
// room in cells, as nothing is checked here.
SavedGridLayout layoutOf(std::initializer_list<GridCell> cells) {
  SavedGridLayout layout;
  for (const GridCell& cell : cells) layout.cells[layout.count++] = cell;
  return layout;
}

class GridLayoutsScene : public UIView {
 public:
  GridLayoutsScene() : UIView({0, 0}, {1024, 600}), settings_("/nonexistent/user.settings") {
    setBackgroundColor(palette(18));
    // The last two numbers of a cell are its far corner, inclusive: {0, 0, 1, 1} covers 2 x 2, and
    // with the five single cells after it fills a 3 x 3 grid.
    const SavedGridLayout saved[] = {
        layoutOf({{0, 0, 0, 0}}),
        layoutOf({{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}),
        layoutOf({{0, 0, 1, 1}, {2, 0, 2, 0}, {2, 1, 2, 1}, {0, 2, 0, 2}, {1, 2, 1, 2}, {2, 2, 2, 2}}),
        layoutOf({{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}}),
    };
    settings_.setGridLayouts(saved, 4);

    // The wall being edited: five panes that match no saved layout.
    grid_ = std::make_shared<UIGrid>(UIPoint{20, 110}, UISize{600, 460});
    grid_->setBackgroundColor(palette(20));
    // The first pane spans two cells, so five panes fill all six cells of a 3 x 2 grid.
    const UIGridCellRect blocks[] = {{0, 0, 1, 0}, {2, 0, 2, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}};
    for (const UIGridCellRect& block : blocks) {
      auto pane = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
      pane->setBackgroundColor(palette(31));
      grid_->addItem(pane, block);
    }
    addSubview(grid_);

    editing_ = makePanel({0, 50}, u"Editing");
    editing_->setEditing(true, false);
    GridLayout current;
    grid_->getLayout(current);
    editing_->showLayout(current);
    // The layout filled by getLayout() is released by hand, and only after showLayout() has used
    // it.
    current.destroy();
    normal_ = makePanel({0, 0}, u"Not editing");
    normal_->setEditing(false, false);
    normal_->selectLayoutAt(1);

    // The editing bar's list as it opens: the flyout of its rows beside the wall.
    std::shared_ptr<UIFlyout> flyout = editing_->selector()->getFlyout();
    flyout->setPosition({700, 110});
    // Makes the flyout a child of the scene, so it is drawn as part of the picture.
    addSubview(flyout);
    flyout->setHidden(false);
    flyout->setNeedsRelayout();
    // Laid out directly, so the rows are in place as soon as the constructor ends.
    flyout->layoutSubviews({});
  }
  // Empties both callbacks while the grid and settings still exist, so neither panel can call out
  // through them during the teardown that follows.
  ~GridLayoutsScene() override {
    editing_->onLayoutSelected = {};
    normal_->onLayoutSelected = {};
  }

 private:
  std::shared_ptr<app::UIGridLayoutPanel> makePanel(UIPoint at, const char16_t* title) {
    auto label = std::make_shared<UILabel>(UIPoint{660, at.y}, UISize{200, 44}, title);
    label->setTextColor(palette(20));
    addSubview(label);
    // The panel gets a plain pointer to the grid, which the scene keeps alive through grid_.
    auto panel = std::make_shared<app::UIGridLayoutPanel>(grid_.get(), at, UISize{640, 44});
    panel->setBackgroundColor(palette(19));
    panel->loadLayouts(settings_);
    addSubview(panel);
    return panel;
  }

  UserSettings settings_;
  std::shared_ptr<UIGrid> grid_;
  std::shared_ptr<app::UIGridLayoutPanel> editing_;
  std::shared_ptr<app::UIGridLayoutPanel> normal_;
};

}  // namespace

std::shared_ptr<UIView> makeGridLayoutsScene() { return std::make_shared<GridLayoutsScene>(); }
