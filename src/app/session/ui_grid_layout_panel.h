#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"
#include "ui/grid_layout.h"

class UIButton;
class UIDropDownList;
class UIGrid;
class UIIconButton;
class UserSettings;

namespace app {

class GridLayoutSchematicView;

// The workspace's bar for the wall's layouts: a drop-down list of up to eight saved layouts
// (and the wall's own, unsaved one marked "*"), with an Edit row, and in editing mode Add, Save
// and Delete. Main thread only; made with std::make_shared by the workspace view.
class UIGridLayoutPanel : public UIView {
 public:
  static constexpr uint32_t kMaxLayouts = 8;
  static constexpr uint32_t kMaxCells = 64;
  // Geometry: x offsets from the right edge and sizes.
  static constexpr float kSaveRight = 92.0f;
  static constexpr float kAddRight = 100.0f;
  static constexpr float kSelectorRight = 85.0f;
  static constexpr float kSelectorTop = 3.0f;
  static constexpr float kSelectorWidth = 50.0f;
  static constexpr float kSelectorButtonWidth = 55.0f;
  static constexpr float kEditingSelectorRight = 54.0f + 36.0f;
  static constexpr float kIdleSelectorRight = 54.0f;
  static constexpr float kEditWidth = 60.0f;
  static constexpr float kDeleteRight = 40.0f;
  static constexpr float kDeleteWidth = 40.0f;

  utils::Callback<void(const GridLayout& cells)> onLayoutSelected;
  utils::Callback<void()> onEditRequested;

  UIGridLayoutPanel(UIGrid* grid, const UIPoint& origin, const UISize& size);
  ~UIGridLayoutPanel() override;

  void loadLayouts(UserSettings& settings);
  void storeLayouts(UserSettings& settings);
  // The cells of the selected layout, or null.
  const GridLayout* selectedLayout() const;
  void selectFirstLayout() { selectLayoutAt(0); }
  void selectLayoutAt(uint32_t index);
  void selectSchematic(const std::shared_ptr<GridLayoutSchematicView>& schematic);
  // The wall's current layout: selects an equal saved one, else shows it as the pending one.
  void showLayout(const GridLayout& cells);
  void setEditing(bool editing, bool animated);

  void addLayout();
  void saveLayout();
  void deleteLayout();
  void onLayoutPicked(const std::shared_ptr<GridLayoutSchematicView>& schematic, bool notify);
  void updateButtons();

  bool isEditing() const { return isEditing_; }
  const std::shared_ptr<UIIconButton>& addButton() const { return addButton_; }
  const std::shared_ptr<UIIconButton>& saveButton() const { return saveButton_; }
  const std::shared_ptr<UIButton>& deleteButton() const { return deleteButton_; }
  const std::shared_ptr<UIButton>& editButton() const { return editLayoutBtn_; }
  const std::shared_ptr<UIDropDownList>& selector() const { return layoutSelector_; }
  const std::shared_ptr<GridLayoutSchematicView>& pendingSchematic() const { return pending_; }
  const std::shared_ptr<GridLayoutSchematicView>& selectedSchematic() const { return selectedGridLayoutSematic_; }
  // The schematic of list row i, or null for the Edit row and past the end.
  std::shared_ptr<GridLayoutSchematicView> schematicAt(uint32_t index) const;
  // The saved (not pending) schematic with these cells, or null.
  std::shared_ptr<GridLayoutSchematicView> findSaved(const GridLayout& cells) const;

 private:
  void onSelectionChanged(const std::shared_ptr<UIView>& item);
  void onListClosed();
  bool editRowListed() const;

  bool isEditing_ = false;
  bool editRequested_ = false;
  std::shared_ptr<UIIconButton> addButton_;
  std::shared_ptr<UIIconButton> saveButton_;
  std::shared_ptr<UIButton> deleteButton_;
  std::shared_ptr<UIButton> editLayoutBtn_;
  int32_t editSection_ = -1;
  std::shared_ptr<GridLayoutSchematicView> pending_;
  std::shared_ptr<GridLayoutSchematicView> selectedGridLayoutSematic_;
  std::shared_ptr<UIDropDownList> layoutSelector_;
  UIGrid* grid_;
};

}  // namespace app
