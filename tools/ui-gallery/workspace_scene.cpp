/*
 * Builds a screen of real widgets and then drives it into one fixed state with made-up pointer
 * events. The views are made and nested first, then laid out and settled, and settled once more
 * after the wall is switched to editing. Only then are frames read, because the press points are
 * worked out from where the cells, panes and knob have come to rest. The events go straight to the
 * widgets' handlers and no release follows, so the grab, the pending swap and the lifted knob are
 * still there when the root is returned.
 */
#include "workspace_scene.h"

#include <cfloat>
#include <cstdint>
#include <string>

#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/collapsible_view.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/date_picker.h"
#include "ui/grid.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/popover_style.h"
#include "ui/slider.h"
#include "ui/spin_box.h"
#include "ui/split_view.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// The scene's root: steps the animations once per frame and keeps the popover alive.
class WorkspaceRoot : public UIView {
 public:
  WorkspaceRoot() : UIView({0, 0}, {1024, 600}) {}
  // The manager is shared, so this ends every animation, not just the scene's. It runs before the
  // popover and the child views are destroyed, while their targets still exist.
  ~WorkspaceRoot() override { UIAnimation::manager()->cancelAll(); }
  // Lays out and lets the animations end, so that scripted presses land on settled cells.
  void settle() {
    // Two rounds, so that a layout change brought about by the first round's animations is played
    // to its end too. Each round advances by 3 x 1.0, 6.0 in all.
    for (int i = 0; i < 2; ++i) {
      updateLayout(true);
      for (int k = 0; k < 3; ++k) UIAnimation::manager()->advance(1.0f);
    }
    updateLayout(false);
  }

  std::shared_ptr<UIPopoverController> popover;
};

std::shared_ptr<UIView> pane(int32_t colour, const char16_t* title) {
  auto view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{320, 180});
  view->setBackgroundColor(palette(colour));
  auto label = std::make_shared<UILabel>(UIPoint{8, 8}, UISize{200, 24}, title);
  label->setTextColor(palette(35));
  view->addSubview(label);
  return view;
}

UIInputEvent pointer(uint32_t type, const UIPoint& window, uint32_t kind) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = kind;
  UITouchPoint& t = e.pointer.touches[0];
  t.id = 1;
  t.counter = 1;
  t.x = static_cast<int16_t>(window.x);
  t.y = static_cast<int16_t>(window.y);
  return e;
}

// The centre of an item's view in window coordinates.
UIPoint itemCentre(const UIGrid& grid, size_t index) {
  UIRect r;
  // The item refers to its view weakly, so the index must name an item whose view is alive, and
  // the grid must have been laid out for the frame to mean anything.
  grid.getItems()[index].view.lock()->getWindowFrame(&r);
  return {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f};
}

std::shared_ptr<UILabel> caption(const char16_t* text, UIPoint at) {
  auto label = std::make_shared<UILabel>(at, UISize{280, 20}, text);
  label->setTextColor(palette(36));
  return label;
}

}  // namespace

std::shared_ptr<UIView> makeWorkspaceScene() {
  auto root = std::make_shared<WorkspaceRoot>();
  root->setBackgroundColor(palette(6));

  auto split = std::make_shared<UISplitView>(UIPoint{0, 0}, UISize{1024, 600});
  split->setSpacing(6);
  auto sidebar = std::make_shared<UIView>(UIPoint{0, 0}, UISize{300, 600});
  sidebar->setBackgroundColor(palette(4));
  auto grid = std::make_shared<UIGrid>(UIPoint{0, 0}, UISize{700, 600});
  auto events = std::make_shared<UIView>(UIPoint{0, 0}, UISize{240, 600});
  events->setBackgroundColor(palette(8));
  split->addSubview(sidebar, UISplitView::makeConstraint(300, 300, UISplitView::PA_Start, 0));
  split->addSubview(grid, UISplitView::makeConstraint(200, FLT_MAX, UISplitView::PA_Start, 1));
  // The lower bound of 0 is what allows the collapsed size requested below.
  split->addSubview(events, UISplitView::makeConstraint(0, 240, UISplitView::PA_End, 0));
  split->panes()[2].requestedSize = 0.0f;  // collapsed, as after dragging its splitter away
  root->addSubview(split);

  // The video wall: four panes, edited.
  grid->setPlacementDelegate([](UIGrid*, uint32_t, const UIGrid::Item*, UIGrid::Item*, uint32_t) { return true; });
  // Each cell rectangle names its first and last cell, both included: {0, 0, 1, 1} spans two by
  // two cells and {2, 0, 2, 0} just one.
  grid->setItemLayout({{pane(10, u"Entrance"), {0, 0, 1, 1}, 0},
                       {pane(11, u"Lobby"), {2, 0, 2, 0}, 0},
                       {pane(12, u"Car park"), {2, 1, 2, 1}, 0},
                       {pane(13, u"Loading bay"), {0, 2, 0, 2}, 0}});

  // The sidebar: value controls.
  sidebar->addSubview(caption(u"Frame rate, quality, zoom", {10, 8}));
  auto fps = std::make_shared<UISpinBox>(UIPoint{10, 30}, UISize{70, 75}, UISpinBox::SS_Compact, u"fps");
  fps->setValue(25);
  sidebar->addSubview(fps);
  auto quality = std::make_shared<UISpinBox>(UIPoint{100, 30}, UISize{35, 100}, UISpinBox::SS_Tall, u"%");
  quality->setValue(80);
  quality->setStep(5);
  sidebar->addSubview(quality);
  auto zoom = std::make_shared<UISpinBox>(UIPoint{155, 30}, UISize{35, 75}, UISpinBox::SS_Narrow, nullptr);
  zoom->setValue(3);
  sidebar->addSubview(zoom);
  auto edit = std::make_shared<UIButton>(u"Edit", UIPoint{205, 40}, UISize{80, 32}, 0);
  UIStyle::styleButton(edit.get(), 7, 1);
  UIGrid* wall = grid.get();
  // The handler keeps a plain pointer, not an owning one, so the button must not be clicked once
  // the wall is gone. Both live under the same split view.
  edit->onClick = [wall](UIButton*, const UIEvent&) { wall->setEditing(!wall->isEditing()); };
  sidebar->addSubview(edit);
  sidebar->addSubview(caption(u"Brightness", {10, 140}));
  auto brightness = std::make_shared<UISlider>(UIPoint{10, 215}, UISize{280, 44}, 1.0f);
  brightness->setShowLimits(true);
  brightness->setValueLabel(true, palette(21));
  brightness->setKnobLift(true);
  sidebar->addSubview(brightness);
  auto body = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{10, 10}, u"Contrast, saturation and sharpness follow the camera's profile.");
  body->setWordWrap(true);
  body->setTextColor(palette(35));
  auto section = std::make_shared<UICollapsibleView>(UIPoint{10, 270}, UISize{280, 110}, body);
  section->setTitleText(u"Image settings");
  section->setBorder(15, palette(18), 1.0f);
  section->setBackgroundColor(palette(21));
  sidebar->addSubview(section);
  sidebar->addSubview(caption(u"Swap two panes", {10, 390}));
  auto swapGrid = std::make_shared<UIGrid>(UIPoint{10, 412}, UISize{280, 170});
  swapGrid->setItemLayout({{pane(14, u"Gate"), {0, 0, 0, 0}, 0}, {pane(15, u"Yard"), {1, 0, 1, 0}, 0}});
  sidebar->addSubview(swapGrid);

  // The date picker in its popover, at a fixed frame over the wall.
  auto picker = std::make_shared<UIDatePicker>(UIPoint{0, 0}, UISize{350, 500});
  picker->setDateTime({2026, 12, 3, 16, 13, 5, 0, 0});
  picker->showMonth(12, 2026);
  root->popover = std::make_shared<UIPopoverController>();
  UIPopoverStyle style;
  // Left, top, right and bottom: 1000 - 650 = 350 wide and 550 - 50 = 500 high, the same as the
  // picker and the preferred size, so change them together.
  style.frameRect = {650, 50, 1000, 550};
  style.preferredSize = {350, 500};
  root->popover->setContentView(picker, &style);
  std::shared_ptr<UIView> panel;
  root->popover->getView(&panel);
  root->addSubview(panel);
  // The panel was added by hand, so the scene itself takes the controller through its appearance
  // states, in this order.
  root->popover->setAppearanceState(UIViewController::AS_WillAppear, nullptr, nullptr);
  root->popover->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);

  split->layoutSubviews({UILayoutChange::LC_Size, *split->getSize()});
  root->settle();
  grid->setEditing(true);
  root->settle();

  // Scripted state: the gizmo grabbed on the band of the wall's big pane, a swap about to happen in the small
  // grid, the slider's knob lifted by a touch.
  UIRect big;
  grid->cellRectToView(&big, {0, 0, 1, 1});
  UIPoint band;
  // A point 8 inside the right edge at half height: a pane from (0, 0) to (400, 300) gives (392,
  // 150). It is converted because the events carry window coordinates.
  grid->convertToWindow(&band, {big.right - 8.0f, (big.top + big.bottom) / 2.0f});
  const UIInputEvent press = pointer(UET_PointerDown, band, UIInputEvent::DK_Mouse);
  grid->onPointerDown(&press);
  // Unlike the wall, this grid is not in editing mode, so dragging one pane onto another means a
  // swap. Without a release at the second pane's centre the swap stays pending.
  const UIInputEvent swapPress = pointer(UET_PointerDown, itemCentre(*swapGrid, 0), UIInputEvent::DK_Mouse);
  swapGrid->onPointerDown(&swapPress);
  const UIInputEvent swapDrag = pointer(UET_PointerDrag, itemCentre(*swapGrid, 1), UIInputEvent::DK_Mouse);
  swapGrid->onPointerDrag(&swapDrag);
  // The value is set before the knob's rectangle is read, as the knob's place depends on it and
  // the press has to land there.
  brightness->setValue(7, false, false);
  const UIRect& knob = brightness->getKnobRect();
  UIPoint knobCentre;
  brightness->convertToWindow(&knobCentre, {(knob.left + knob.right) / 2.0f, (knob.top + knob.bottom) / 2.0f});
  const UIInputEvent lift = pointer(UET_PointerDown, knobCentre, UIInputEvent::DK_None);
  brightness->onPointerDown(&lift);
  return root;
}
