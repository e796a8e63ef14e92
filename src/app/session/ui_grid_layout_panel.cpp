/*
 * Runs the bar that picks, adds, saves and deletes wall layouts. The drop-down's rows are the
 * working store: loadLayouts fills them from the settings and storeLayouts writes the saved ones
 * back. A user's pick arrives through onSelectionChanged and notifies the listener, while a pick
 * by code goes through selectSchematic and does not. The wall's own layout, when it equals no row,
 * is held in a single pending row that goes away once a saved row is picked. setEditing switches
 * between the idle bar with its Edit row and the editing buttons.
 */
#include "app/session/ui_grid_layout_panel.h"

#include <algorithm>
#include <cstring>

#include "app/help_text.h"
#include "app/session/grid_layout_schematic_view.h"
#include "app/user_settings.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/dropdown_list.h"
#include "ui/grid.h"
#include "ui/icon_button.h"

namespace app {

namespace {

constexpr EIcon kSaveIcon = static_cast<EIcon>(16);
constexpr EIcon kDeleteIcon = static_cast<EIcon>(17);
constexpr EIcon kAddIcon = static_cast<EIcon>(72);
constexpr uint32_t kAddText = 49;
constexpr uint32_t kEditText = 61;
constexpr uint32_t kSaveText = 70;
constexpr uint32_t kAddHelp = 165;
constexpr uint32_t kAddTitle = 166;
constexpr uint32_t kDeleteTitle = 167;
constexpr uint32_t kSelectTitle = 168;
constexpr uint32_t kSaveHelp = 169;
constexpr uint32_t kSaveTitle = 170;
constexpr uint32_t kAnimationOptions = 10;
constexpr uint32_t kFlashOptions = 10 | UIAnimation::AO_AutoReverse;
constexpr int32_t kAddedColor = 4;
constexpr int32_t kFlashColor = 23;
constexpr float kFlyoutSeconds = 1.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Measures the button's content as it is now, so the style has to be applied before the call.
float fittedWidth(UIButton* button) {
  UIRect bounds;
  button->getContentBounds(&bounds);
  return bounds.right - bounds.left;
}

void readLayout(const SavedGridLayout& saved, GridLayout* out) {
  out->clear();
  // The count comes from the stored record and is capped before it is used to index the cells.
  const uint32_t count = std::min(saved.count, SavedGridLayout::MAX_CELLS);
  for (uint32_t i = 0; i < count; ++i) {
    const GridCell& c = saved.cells[i];
    out->push_back({c.left, c.top, c.right, c.bottom});
  }
}

}  // namespace

UIGridLayoutPanel::UIGridLayoutPanel(UIGrid* grid, const UIPoint& origin, const UISize& size)
    : UIView(origin, size), grid_(grid) {
  setDebugName("gridlayoutpanel#UIGridLayoutPanel");
  const float w = size.width;
  const float h = size.height;

  saveButton_ = std::make_shared<UIIconButton>(kSaveIcon, text(kSaveText), UIPoint{0.0f, 0.0f}, UISize{h, h},
                                               UIIconButton::IP_Left);
  saveButton_->setToolTipProvider(helpText(kSaveTitle, kSaveHelp));
  saveButton_->setTitleOffset({10.0f, 0.0f});
  UIStyle::styleButton(saveButton_.get(), 0, 1);
  const float saveWidth = fittedWidth(saveButton_.get());
  saveButton_->setSize({saveWidth, h});
  // Laid out from the right edge. With w 1000, a save width of 80 and an add width of 70, Save
  // spans 828 to 908 and Add 750 to 820, so the gap between them is kAddRight - kSaveRight = 8
  // whatever the text widths are.
  saveButton_->setPosition({w - saveWidth - kSaveRight, 0.0f});
  saveButton_->setAutoresizingMask(13);
  saveButton_->onClick = [this](UIButton*, const UIEvent&) { saveLayout(); };

  addButton_ = std::make_shared<UIIconButton>(kAddIcon, text(kAddText), UIPoint{0.0f, 0.0f}, UISize{h, h},
                                              UIIconButton::IP_Left);
  addButton_->setToolTipProvider(helpText(kAddTitle, kAddHelp));
  addButton_->setTitleOffset({7.0f, 0.0f});
  UIStyle::styleButton(addButton_.get(), 0, 1);
  const float addWidth = fittedWidth(addButton_.get());
  addButton_->setSize({addWidth, h});
  addButton_->setPosition({w - saveWidth - addWidth - kAddRight, 0.0f});
  addButton_->setAutoresizingMask(13);
  addButton_->onClick = [this](UIButton*, const UIEvent&) { addLayout(); };

  layoutSelector_ = std::make_shared<UIDropDownList>(UIPoint{w - kSelectorRight, kSelectorTop}, UISize{kSelectorWidth, h});
  layoutSelector_->setToolTipProvider(helpText(0, kSelectTitle));
  layoutSelector_->setTitle(u"", 0.0f);
  layoutSelector_->setAutoresizingMask(14);
  layoutSelector_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    onSelectionChanged(item);
  };
  layoutSelector_->flyoutClosedCallback_ = [this](UIDropDownList*) { onListClosed(); };
  if (const std::shared_ptr<UIButton>& button = layoutSelector_->getButton()) {
    button->setTitleVerticalAlignment(2);
    button->setAutoresizingMask(8);
    button->setTitleOffset({-6.0f, -5.0f});
    button->setSize({kSelectorButtonWidth, h});
    UIStyle::styleButton(button.get(), 0, 8);
  }

  // Not among the subviews added below: setEditing puts this button into the list as a row and
  // takes it out again.
  editLayoutBtn_ = std::make_shared<UIButton>(text(kEditText), UIPoint{0.0f, 0.0f}, UISize{kEditWidth, h}, 0);
  const float insets[4] = {5.0f, 5.0f, 5.0f, 5.0f};
  editLayoutBtn_->setFrameInsets(false, insets);
  UIStyle::styleButton(editLayoutBtn_.get(), 0, 1);
  editLayoutBtn_->onClick = [this](UIButton*, const UIEvent&) {
    // The click only records the request. onListClosed passes it on once the list reports that its
    // flyout has closed, so editing does not start with the list still open.
    editRequested_ = true;
    layoutSelector_->chooseFromItemView();
  };

  deleteButton_ = std::make_shared<UIButton>(iconGlyph(kDeleteIcon), UIPoint{w - kDeleteRight, 0.0f},
                                             UISize{kDeleteWidth, h}, 0);
  deleteButton_->setToolTipProvider(helpText(0, kDeleteTitle));
  UIStyle::styleButton(deleteButton_.get(), 0, 8);
  deleteButton_->setAutoresizingMask(14);
  deleteButton_->onClick = [this](UIButton*, const UIEvent&) { deleteLayout(); };

  addSubview(saveButton_);
  addSubview(addButton_);
  addSubview(layoutSelector_);
  addSubview(deleteButton_);
}

UIGridLayoutPanel::~UIGridLayoutPanel() {
  // setEditing starts its animation under this panel and captures raw pointers to the list and
  // buttons, so it is stopped before they can go.
  UIAnimation::manager()->stopAnimationsOf(this);
  // The accessors hand out shared pointers, so the controls may outlive the panel. Their callbacks
  // hold a bare this and are emptied for that reason.
  layoutSelector_->selectionChangedCallback_ = {};
  layoutSelector_->flyoutClosedCallback_ = {};
  saveButton_->onClick = {};
  addButton_->onClick = {};
  deleteButton_->onClick = {};
  editLayoutBtn_->onClick = {};
}

// The list gives a raw pointer, and shared_from_this turns it back into shared ownership. Callers
// that loop over the rows have to skip null results, since the Edit row counts as a row too.
std::shared_ptr<GridLayoutSchematicView> UIGridLayoutPanel::schematicAt(uint32_t index) const {
  UIView* item = layoutSelector_->getItem(index);
  if (!item || item == editLayoutBtn_.get()) return nullptr;
  return std::dynamic_pointer_cast<GridLayoutSchematicView>(item->shared_from_this());
}

// Compares against each saved row in turn and returns the first match. addLayout and saveLayout
// normalise the wall's cells before they ask, and use the answer to avoid storing a layout twice.
std::shared_ptr<GridLayoutSchematicView> UIGridLayoutPanel::findSaved(const GridLayout& cells) const {
  for (uint32_t i = 0; i < layoutSelector_->getItemCount(); ++i) {
    std::shared_ptr<GridLayoutSchematicView> schematic = schematicAt(i);
    if (schematic && !schematic->isUnsaved() && sameCells(schematic->cells(), cells)) return schematic;
  }
  return nullptr;
}

bool UIGridLayoutPanel::editRowListed() const { return layoutSelector_->indexOfItem(editLayoutBtn_.get()) >= 0; }

void UIGridLayoutPanel::loadLayouts(UserSettings& settings) {
  // The panel lets go of its own references before the list is emptied, so neither of them names a
  // row that is no longer listed.
  selectedGridLayoutSematic_.reset();
  pending_.reset();
  layoutSelector_->removeAllItems();
  const uint32_t n = std::min(UserSettings::gridLayoutCount(settings.gridLayouts()), kMaxLayouts);
  GridLayout cells;
  for (uint32_t i = 0; i < n; ++i) {
    readLayout(UserSettings::gridLayoutAt(settings.gridLayouts(), i), &cells);
    // The settings file is outside input: a layout no wall can take is no row.
    if (!isValidGridLayout(cells.data(), cells.size())) continue;
    auto schematic = std::make_shared<GridLayoutSchematicView>();
    schematic->setCells(cells);
    // storeLayouts asserts that each saved row has cells, so a schematic left without them is not
    // listed.
    if (schematic->cells().empty()) continue;
    layoutSelector_->insertItem(schematic, layoutSelector_->getItemCount());
    // The first accepted row becomes the selection. It has to be inserted before this, as
    // selectSchematic asserts that the list holds it.
    if (!selectedGridLayoutSematic_) selectSchematic(schematic);
  }
  cells.destroy();
  // selectSchematic does not notify, so the listener hears of the selection here, once, with the
  // list complete.
  if (selectedGridLayoutSematic_ && onLayoutSelected) onLayoutSelected(selectedGridLayoutSematic_->cells());
  updateButtons();
}

void UIGridLayoutPanel::storeLayouts(UserSettings& settings) {
  SavedGridLayout layouts[kMaxLayouts];
  uint32_t count = 0;
  for (uint32_t i = 0; i < layoutSelector_->getItemCount() && count < kMaxLayouts; ++i) {
    std::shared_ptr<GridLayoutSchematicView> schematic = schematicAt(i);
    // The Edit row and the pending row are passed over and use up no slot. Rows A, pending, B,
    // Edit are stored as A, B with a count of 2.
    if (!schematic || schematic->isUnsaved()) continue;
    const GridLayout& gridLayout = schematic->cells();
    FATAL_ASSERT_MSG(!gridLayout.empty(), "!gridLayout.empty()");
    SavedGridLayout& saved = layouts[count++];
    saved.count = static_cast<uint32_t>(std::min<size_t>(gridLayout.size(), kMaxCells));
    for (uint32_t c = 0; c < saved.count; ++c) {
      const UIGridCellRect& cell = gridLayout[c];
      saved.cells[c] = {cell.left, cell.top, cell.right, cell.bottom};
    }
  }
  settings.setGridLayouts(layouts, count);
}

const GridLayout* UIGridLayoutPanel::selectedLayout() const {
  // The pointer reaches into the selected schematic and lasts only as long as that schematic does;
  // a caller that needs the cells past a change of selection should copy them.
  return selectedGridLayoutSematic_ ? &selectedGridLayoutSematic_->cells() : nullptr;
}

void UIGridLayoutPanel::selectLayoutAt(uint32_t index) {
  std::shared_ptr<GridLayoutSchematicView> schematic = schematicAt(index);
  if (schematic) selectSchematic(schematic);
}

void UIGridLayoutPanel::selectSchematic(const std::shared_ptr<GridLayoutSchematicView>& schematic) {
  // Picking the current row again does nothing, not even a button refresh, which is why callers
  // that changed something else call updateButtons themselves.
  if (schematic == selectedGridLayoutSematic_) return;
  FATAL_ASSERT_MSG(layoutSelector_->indexOfItem(schematic.get()) != -1,
                   "layoutSelector_->getIndexOfItem(schematic.get()) != -1");
  selectedGridLayoutSematic_ = schematic;
  layoutSelector_->setSelectedItem(schematic, false);
  onLayoutPicked(schematic, false);
}

// A null item clears the remembered selection and goes no further. A schematic is passed on to
// onLayoutPicked with notification.
void UIGridLayoutPanel::onSelectionChanged(const std::shared_ptr<UIView>& item) {
  auto schematic = std::dynamic_pointer_cast<GridLayoutSchematicView>(item);
  // The Edit row is no layout.
  if (item && !schematic) return;
  selectedGridLayoutSematic_ = schematic;
  if (schematic) onLayoutPicked(schematic, true);
}

void UIGridLayoutPanel::onListClosed() {
  if (!editRequested_) return;
  // Lowered before the callback runs, so a list that closes again during the callback sends no
  // second request.
  editRequested_ = false;
  if (onEditRequested) onEditRequested();
}

void UIGridLayoutPanel::onLayoutPicked(const std::shared_ptr<GridLayoutSchematicView>& schematic, bool notify) {
  if (pending_ && schematic && !schematic->isUnsaved()) {
    // Moving out of pending_ empties the member before the row is removed, so nothing that runs
    // during the removal sees a pending row, while the local pointer keeps the schematic alive.
    std::shared_ptr<GridLayoutSchematicView> pending = std::move(pending_);
    layoutSelector_->removeItemView(pending);
  }
  updateButtons();
  if (notify && onLayoutSelected && schematic) {
    // The parameter is only a reference. This copy keeps the schematic, and the cells passed from
    // it, alive if the listener changes the selection or the list.
    std::shared_ptr<GridLayoutSchematicView> keep = schematic;
    onLayoutSelected(keep->cells());
  }
}

void UIGridLayoutPanel::showLayout(const GridLayout& cells) {
  GridLayout normalized;
  // The caller's layout is const, so a copy is normalised and compared.
  for (const UIGridCellRect& cell : cells) normalized.push_back(cell);
  normalizeCellRects(normalized);
  // A wall without cells is represented by one cell, so the row shown for it is not empty.
  if (normalized.empty()) normalized.push_back({0, 0, 0, 0});
  for (uint32_t i = 0; i < layoutSelector_->getItemCount(); ++i) {
    std::shared_ptr<GridLayoutSchematicView> schematic = schematicAt(i);
    // The pending row takes part in this search as well, so showing the same unsaved layout again
    // just selects it.
    if (schematic && sameCells(schematic->cells(), normalized)) {
      selectLayoutAt(i);
      // Needed for the case where the row was already selected and selectSchematic returned early.
      updateButtons();
      normalized.destroy();
      return;
    }
  }
  if (!pending_) {
    pending_ = std::make_shared<GridLayoutSchematicView>();
    pending_->setUnsaved(true);
    const uint32_t count = layoutSelector_->getItemCount();
    // Keeps the Edit row last. With two saved rows and Edit the count is 3, so the pending row
    // goes in at 2 and Edit moves to 3. Without an Edit row it is simply appended.
    const uint32_t at = !editRowListed() || count == 0 ? count : count - 1;
    layoutSelector_->insertItem(pending_, at);
  }
  std::shared_ptr<GridLayoutSchematicView> pending = pending_;
  // The schematic is marked unsaved, so onLayoutPicked leaves pending_ in place. A later call
  // reuses the same row with new cells.
  selectSchematic(pending);
  pending->setCells(normalized);
  normalized.destroy();
  updateButtons();
}

void UIGridLayoutPanel::setEditing(bool editing, bool animated) {
  isEditing_ = editing;
  updateButtons();
  const float w = getSize()->width;
  // With w 500 the selector sits at 446 when idle and at 410 when editing; the 36 between them
  // makes room for the delete button.
  const float x = w - kIdleSelectorRight - (editing ? kEditingSelectorRight - kIdleSelectorRight : 0.0f);
  const float y = layoutSelector_->getPosition()->y;
  const float alpha = editing ? 1.0f : 0.0f;
  UIDropDownList* selector = layoutSelector_.get();
  UIView* buttons[3] = {addButton_.get(), saveButton_.get(), deleteButton_.get()};
  const float duration = animated ? 2.0f * UIStyle::metric025() : 0.0f;
  UIAnimation::animate(
      UIAnimation::manager(), duration,
      [=](UIAnimationController* controller) {
        const auto move = [&] { selector->setPosition({x, y}); };
        const auto fade = [&] {
          for (UIView* button : buttons) button->setAlpha(alpha);
        };
        // The two changes are staggered. On entering, the selector starts to move at once and the
        // buttons start to fade in halfway; on leaving, the buttons fade first and the selector
        // starts at the halfway point.
        if (controller) controller->setBeginFraction(editing ? 0.0f : 0.5f);
        move();
        if (controller) controller->setBeginFraction(editing ? 0.5f : 0.0f);
        fade();
      },
      {}, UIEasing::cubicInOut, kAnimationOptions | UIAnimation::AO_Controller, this);
  // The list's rows change at once, never as part of an enclosing animation.
  UIAnimationController* enclosing = UIAnimation::manager()->currentController();
  if (enclosing) enclosing->setPaused(true);
  if (!editing) {
    // The check makes repeated calls harmless: a second switch to idle adds neither another
    // section nor another Edit row.
    if (!editRowListed()) {
      editSection_ = static_cast<int32_t>(layoutSelector_->addSection());
      layoutSelector_->insertItem(editLayoutBtn_, layoutSelector_->getItemCount());
    }
    GridLayout current;
    // Read after the Edit row is in, because showLayout looks for that row to place the pending
    // one above it.
    if (grid_) grid_->getLayout(current);
    normalizeCellRects(current);
    showLayout(current);
    current.destroy();
  } else if (editRowListed()) {
    if (editSection_ >= 0) layoutSelector_->removeSection(static_cast<uint32_t>(editSection_));
    editSection_ = -1;
    // addLayout appends new rows at the end and asserts that the Edit button has no parent, so the
    // row has to be gone while editing.
    layoutSelector_->removeItemView(editLayoutBtn_);
  }
  if (enclosing) enclosing->setPaused(false);
}

void UIGridLayoutPanel::addLayout() {
  GridLayout cells;
  if (grid_) grid_->getLayout(cells);
  if (cells.empty()) return;
  normalizeCellRects(cells);
  // An equal saved row is reused instead of adding a duplicate, and this works even when the list
  // is full.
  std::shared_ptr<GridLayoutSchematicView> target = findSaved(cells);
  if (!target) {
    // The count includes the pending row, so seven saved layouts and a pending one already make
    // eight and nothing is added.
    if (layoutSelector_->getItemCount() >= kMaxLayouts) {
      cells.destroy();
      return;
    }
    if (pending_) {
      // The pending row becomes a saved one where it stands. pending_ has to be empty before
      // selectSchematic runs, or onLayoutPicked would remove the very row being saved.
      target = std::move(pending_);
      target->setUnsaved(false);
    } else {
      FATAL_ASSERT_MSG(editLayoutBtn_->getParentView() == nullptr && isEditing_,
                       "editLayoutBtn_->getParentView() == NULL && isEditing_");
      target = std::make_shared<GridLayoutSchematicView>();
      layoutSelector_->insertItem(target, layoutSelector_->getItemCount());
    }
    target->setCells(cells);
    // Sets the starting colour for the animation below. A reused row starts from the colour it
    // already has.
    target->setColor(palette(kAddedColor));
  }
  cells.destroy();
  selectSchematic(target);
  layoutSelector_->openFlyout();
  GridLayoutSchematicView* schematic = target.get();
  // The animation belongs to the schematic and not to the panel, so it may still be running when
  // the panel is gone. The list is therefore held weakly, and it is only acted on when the
  // animation has finished.
  std::weak_ptr<UIDropDownList> list = layoutSelector_;
  UIAnimation::animate(
      UIAnimation::manager(), kFlyoutSeconds, [schematic](UIAnimationController*) { schematic->setColor(palette(1)); },
      [list](uint32_t result, UIAnimationController*) {
        std::shared_ptr<UIDropDownList> selector = list.lock();
        if (result == EAS_Finished && selector) selector->chooseFromItemView();
      },
      UIEasing::cubicInOut, kAnimationOptions, schematic);
  updateButtons();
}

void UIGridLayoutPanel::saveLayout() {
  if (!selectedGridLayoutSematic_) return;
  // An unsaved selection has no stored row to overwrite, so saving it is the same as adding it.
  if (selectedGridLayoutSematic_->isUnsaved()) {
    addLayout();
    return;
  }
  GridLayout cells;
  if (grid_) grid_->getLayout(cells);
  if (cells.empty()) return;
  normalizeCellRects(cells);
  // Overwriting must not create a duplicate. With rows A and B, B selected and the wall set to A's
  // cells, A becomes selected and B keeps its own cells.
  if (std::shared_ptr<GridLayoutSchematicView> saved = findSaved(cells)) {
    selectSchematic(saved);
  } else {
    selectedGridLayoutSematic_->setCells(cells);
  }
  cells.destroy();
  layoutSelector_->openFlyout();
  // Taken after the branch above, which may have moved the selection to another row.
  GridLayoutSchematicView* schematic = selectedGridLayoutSematic_.get();
  std::weak_ptr<UIDropDownList> list = layoutSelector_;
  // Forward to the flash colour, then once back to the colour it had.
  UIAnimation::animate(
      UIAnimation::manager(), 2.0f * UIStyle::metric025(),
      [schematic](UIAnimationController*) { schematic->setColor(palette(kFlashColor)); },
      [list](uint32_t result, UIAnimationController*) {
        std::shared_ptr<UIDropDownList> selector = list.lock();
        if (result == EAS_Finished && selector) selector->chooseFromItemView();
      },
      UIEasing::quadInOut, kFlashOptions, schematic);
  updateButtons();
}

void UIGridLayoutPanel::deleteLayout() {
  if (!selectedGridLayoutSematic_) return;
  if (layoutSelector_->indexOfItem(selectedGridLayoutSematic_.get()) < 0) return;
  layoutSelector_->openFlyout();
  GridLayoutSchematicView* schematic = selectedGridLayoutSematic_.get();
  std::weak_ptr<GridLayoutSchematicView> faded = selectedGridLayoutSematic_;
  // Needs the panel to be owned by a shared pointer. The fade may outlast the panel, so the
  // handler locks this before using any member.
  std::weak_ptr<UIView> panel = shared_from_this();
  // The list may change while the row fades (another pick, a pending row, a second press): the
  // faded row is found again when the fade ends, and the selection moves only if it was on it.
  UIAnimation::animate(
      UIAnimation::manager(), kFlyoutSeconds, [schematic](UIAnimationController*) { schematic->setAlpha(0.0f); },
      [panel, faded](uint32_t, UIAnimationController*) {
        std::shared_ptr<UIView> keep = panel.lock();
        std::shared_ptr<GridLayoutSchematicView> gone = faded.lock();
        if (!keep || !gone) return;
        auto* self = static_cast<UIGridLayoutPanel*>(keep.get());
        self->layoutSelector_->chooseFromItemView();
        const int32_t i = self->layoutSelector_->indexOfItem(gone.get());
        if (i < 0) {
          self->updateButtons();
          return;
        }
        std::shared_ptr<UIView> v = self->layoutSelector_->removeItem(static_cast<uint32_t>(i));
        FATAL_ASSERT_MSG(v.get() == gone.get(), "v.get() == selectedGridLayoutSematic_.get()");
        if (self->selectedGridLayoutSematic_ == gone) {
          self->selectedGridLayoutSematic_.reset();
          const uint32_t count = self->layoutSelector_->getItemCount();
          if (count > 0) {
            // Selects the row that moved into the gap, or the new last one. Of A, B, C, deleting B
            // gives min(1, 1) = 1, which is C; deleting C gives min(2, 1) = 1, which is B.
            const uint32_t row = std::min<uint32_t>(static_cast<uint32_t>(i), count - 1);
            // This is null when that row is the Edit row, and the selection then stays empty.
            self->selectedGridLayoutSematic_ = self->schematicAt(row);
            if (self->selectedGridLayoutSematic_) {
              self->layoutSelector_->setSelectedItem(self->selectedGridLayoutSematic_, false);
              if (self->onLayoutSelected) self->onLayoutSelected(self->selectedGridLayoutSematic_->cells());
            }
          }
        }
        self->updateButtons();
      },
      UIEasing::cubicInOut, kAnimationOptions, schematic);
}

void UIGridLayoutPanel::updateButtons() {
  const uint32_t count = layoutSelector_->getItemCount();
  // The count covers all rows, the pending one included. Needing two keeps the last layout from
  // being deleted.
  deleteButton_->setEnabled(count >= 2 && !pending_);
  addButton_->setEnabled(count < kMaxLayouts);
  // Saving over a stored row adds nothing and so works with a full list. Saving a pending row goes
  // through addLayout, which refuses at kMaxLayouts.
  saveButton_->setEnabled(count < kMaxLayouts || !pending_);
}

}  // namespace app
