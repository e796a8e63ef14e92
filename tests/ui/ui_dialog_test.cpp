/*
 * Tests a modal dialog: the layout of its bar, header, content area and button row, and how keys,
 * clicks and callbacks lead to a dismissal. A small subclass feeds views into the dialog's load
 * hooks and records what it is given, so a test sets header and accessory views before the view is
 * first loaded. Fixture tests run on a fake manager that keeps a list of modal requests, from
 * which shows and dismissals are read. Tests that depend on the fade or on key dispatch through
 * the focus use a harness and advance its clock. Expected frames are left, top, right, bottom and
 * follow from fixed fake text widths.
 */
#include "ui/core/dialog/ui_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/logging_controller.h"
#include "kit/manual_clock.h"
#include "kit/view_manager_harness.h"
#include "ui/button.h"
#include "ui/core/dialog/ui_dialog_style.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace {

using Log = std::vector<std::string>;

// UIStyle::color hands back a pointer, which is dereferenced here, so the caller gets its own copy
// of the colour and nothing points at the local after the return.
UIColor p(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// A dialog with an optional header of a given height and two accessory views; counts the
// button-state updates.
class TestDialog : public UIDialog {
 public:
  // The option is switched on by passing the address of KEY and off by passing null; the base
  // constructor already uses this to choose the dialog's width.
  TestDialog(UISize size, uint32_t mask, uint32_t kind, bool option, uint32_t layout = 0)
      : UIDialog(size, mask, kind, option ? &KEY : nullptr, layout) {}
  // Called during loading with the space between bar and button row. A null header is a valid
  // answer and leaves the content view directly under the bar.
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override {
    seenContentSize = *contentSize;
    *out = header;
  }
  // Keeps only the raw address, to be compared with getContentView() later; it does not keep the
  // view alive.
  void buildContent(std::shared_ptr<UIView>& content) override { builtInto = content.get(); }
  void updateButtonStates() override { ++buttonUpdates; }
  uint32_t getAccessoryViewCount() override { return static_cast<uint32_t>(accessories.size()); }
  // An entry may be null, and it is handed on as it is, so the dialog has to cope with a gap in
  // the list.
  void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) override { *out = accessories[index]; }
  using UIDialog::setPopoverEntrance;

  // Static storage, so the address given to the base class stays valid for as long as a dialog
  // lives.
  static constexpr UIDialogOptionKey KEY{};
  std::shared_ptr<UIView> header;
  std::vector<std::shared_ptr<UIView>> accessories;
  // The size offered before the header takes its share: 400 x 186 for a 400 x 300 dialog, even
  // when a 60 high header then leaves 126 for the content.
  UISize seenContentSize;
  UIView* builtInto = nullptr;
  int buttonUpdates = 0;
};

struct DialogTest : ::testing::Test {
  // The contexts are linked by raw pointer before a dialog is built, because the dialog already
  // measures its option text in its constructor.
  DialogTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  }
  // Runs before the members are destroyed, so popovers held by the recorded requests, and the
  // views below the content layer, are released while the manager and its contexts still exist.
  ~DialogTest() override {
    manager.modalRequests.clear();
    manager.contentLayer->removeAllSubviews(true);
  }
  std::shared_ptr<TestDialog> make(UISize size, uint32_t mask, uint32_t kind = 1, bool option = false) {
    auto dialog = std::make_shared<TestDialog>(size, mask, kind, option);
    dialog->setTitle(u"Title");
    return dialog;
  }
  // The first getView() builds the view tree; the bar, row and button getters are read after it.
  static std::shared_ptr<UIView> load(UIViewController& controller) {
    std::shared_ptr<UIView> root;
    controller.getView(&root);
    return root;
  }
  // A request with a null controller stands for a dismissal, one with a popover for a show. The
  // comparison adds 1 or 0 to the count.
  size_t dismissals() const {
    size_t n = 0;
    for (const auto& request : manager.modalRequests) n += request.controller == nullptr;
    return n;
  }
  // Calls the root view's own filter directly, with no focus or view dispatch in between, so the
  // result shows the dialog's decision alone. The key stays 0 for events that carry none.
  static UIEventHandler::Result send(UIView& root, uint32_t type, uint32_t key = 0) {
    UIInputEvent form;
    form.type = type;
    form.key.keyCode = key;
    form.key.modifiers = 0;
    UIEvent e(form);
    return root.getEventHandler()->filterEvent(e);
  }

  // Members are destroyed in reverse order: the manager goes before the graphics context it points
  // to, and that before the text context. Keep this order when adding members.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
};

// Kinds 0 and 1 share colours and icon and differ only in the watermark, so the table needs both
// rows.
TEST_F(DialogTest, KindTable) {
  struct Case {
    uint32_t kind;
    int32_t bar;
    int32_t header;
    EIcon icon;
    bool watermark;
  } cases[] = {
      {0, 8, 7, ICON_DialogError, false},   {1, 8, 7, ICON_DialogError, true},
      {2, 11, 10, ICON_DialogInfo, true},   {3, 14, 13, ICON_DialogInfo, true},
      {4, 8, 7, ICON_DialogQuestion, true}, {5, 8, 7, ICON_DialogWarning, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UIDialog::iconForKind(c.kind), c.icon) << c.kind;
    auto dialog = make({400, 300}, DDB_OK, c.kind);
    // The header frame and the watermark are inspected below, so each dialog gets a header;
    // without one there would be no frame to read a colour from.
    dialog->header = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 60});
    load(*dialog);
    EXPECT_EQ(dialog->getBarColor(), p(c.bar)) << c.kind;
    EXPECT_EQ(dialog->getIconLabel()->getText(), iconGlyph(c.icon)) << c.kind;
    EXPECT_EQ(dialog->getHeaderFrame()->getBackgroundColor(), p(c.header)) << c.kind;
    // An assertion that stops the test, since the label is dereferenced right after when a
    // watermark is expected.
    ASSERT_EQ(dialog->getWatermarkLabel() != nullptr, c.watermark) << c.kind;
    if (c.watermark) {
      EXPECT_EQ(dialog->getWatermarkLabel()->getText(), iconGlyph(c.icon));
    }
  }
  const UIDialogStyle& style = UIDialog::getStyle();
  // Both calls must return the same object: the style is shared, not built per call.
  EXPECT_EQ(&style, &UIDialog::getStyle());
  EXPECT_EQ(style.rowBorderEdges, 4);
  EXPECT_EQ(style.rowBorderColor, p(17));
  EXPECT_EQ(style.rowBorderWidth, 1.0f);
  EXPECT_EQ(style.rowHeight, 68.0f);
  EXPECT_EQ(style.minimumButtonWidth, 80.0f);
  EXPECT_EQ(style.buttonHeight, 32.0f);
}

TEST_F(DialogTest, LoadViewBuildsTheBarContentAndButtonRow) {
  auto dialog = make({400, 300}, DDB_Default);
  auto root = load(*dialog);
  EXPECT_EQ(*root->getSize(), (UISize{400, 300}));
  EXPECT_TRUE(root->getClipsToBounds());
  EXPECT_EQ(root->getBackgroundColor(), p(4));
  EXPECT_NE(root->getEventHandler(), nullptr);
  EXPECT_EQ(dialog->getBarHeight(), 46.0f);
  // The insets are the bar height at the top and the row height at the bottom, which leaves 300 -
  // 46 - 68 = 186 for the content.
  EXPECT_EQ(dialog->getContentInsets(), (UIRect{0, 46, 0, 68}));

  const auto& back = dialog->getBackButton();
  // The button fills the 46 high bar with a margin of 1 on each side: 46 - 2 = 44.
  EXPECT_EQ(*back->getPosition(), (UIPoint{1, 1}));
  EXPECT_EQ(*back->getSize(), (UISize{44, 44}));
  EXPECT_TRUE(back->isHidden());
  EXPECT_EQ(back->getTitle(), iconGlyph(ICON_DialogBack));
  EXPECT_EQ(back->getTitleStyle(UBS_Normal).color, UIStyle::WHITE);
  EXPECT_EQ(back->getTitleStyle(UBS_Normal).fontClass, 8u);
  EXPECT_EQ(back->getStateBackgroundColor(UBS_Pressed), p(8));
  EXPECT_EQ(*dialog->getIconLabel()->getSize(), (UISize{46, 46}));
  EXPECT_FALSE(dialog->getIconLabel()->isHidden());
  const auto& title = dialog->getTitleLabel();
  EXPECT_EQ(title->getText(), u"Title");
  EXPECT_EQ(*title->getPosition(), (UIPoint{40, 0}));
  // The title runs from x 40 to 395, which leaves 5 free at the right edge of the 400 wide dialog.
  EXPECT_EQ(*title->getSize(), (UISize{355, 46}));
  EXPECT_EQ(title->getFontClass(), 4u);
  EXPECT_EQ(*title->getTextColor(), UIStyle::WHITE);

  const auto& content = dialog->getContentView();
  EXPECT_EQ(*content->getPosition(), (UIPoint{0, 46}));
  EXPECT_EQ(*content->getSize(), (UISize{400, 186}));
  EXPECT_EQ(content->getBackgroundColor(), p(6));
  EXPECT_EQ(dialog->builtInto, content.get());
  EXPECT_EQ(dialog->getNavigationBar()->getStyle(), 0u);
  EXPECT_EQ(*dialog->getNavigationBar()->getSize(), (UISize{400, 46}));

  // The row is reached as the parent of a button. It sits at the bottom edge: 300 - 68 = 232.
  UIView* row = dialog->getButton(DDB_OK)->getParentView();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->getParentView(), root.get());
  EXPECT_EQ(*row->getPosition(), (UIPoint{0, 232}));
  EXPECT_EQ(*row->getSize(), (UISize{400, 68}));
  EXPECT_EQ(row->getAutoresizingMask(), 11);
  EXPECT_EQ(row->getBackgroundColor(), p(16));
  EXPECT_EQ(row->getBorderColor(), p(17));
  // Only the entry at index 1 has a width, so the row is drawn with a single border line and not a
  // full frame.
  const float top[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(row->getBorderWidths()[i], top[i]);
}

// Places are taken from the right edge with gaps of 20. With both buttons, Cancel ends at 400 - 20
// = 380 and starts at 380 - 88 = 292; OK ends at 272 and starts at 192. A button that stands alone
// takes the outer place. Vertically, (68 - 32) / 2 = 18 centres them in the row.
TEST_F(DialogTest, ButtonsAreLaidOutFromTheRight) {
  struct Case {
    uint32_t mask;
    UIRect ok;      // none() when absent
    UIRect cancel;
  } cases[] = {
      // "Cancel" is 48 wide (+40 = 88), "OK" 16 (+40, raised to 80).
      {DDB_Default, {192, 18, 272, 50}, {292, 18, 380, 50}},
      {DDB_OK, {300, 18, 380, 50}, UIRect::none()},
      {DDB_Cancel, UIRect::none(), {292, 18, 380, 50}},
  };
  for (const Case& c : cases) {
    auto dialog = make({400, 300}, c.mask);
    load(*dialog);
    for (uint32_t which : {DDB_OK, DDB_Cancel}) {
      const UIRect want = which == DDB_OK ? c.ok : c.cancel;
      std::shared_ptr<UIButton> button = dialog->getButton(which);
      // An empty expected frame means the button must not exist, so a button outside the mask is
      // reported as null and not as a hidden view.
      ASSERT_EQ(button != nullptr, !want.isEmpty()) << c.mask;
      if (!button) continue;
      UIRect frame;
      button->getFrame(&frame);
      EXPECT_EQ(frame, want) << "mask " << c.mask << " button " << which;
      EXPECT_EQ(button->getAutoresizingMask(), 10);
      EXPECT_EQ(button->getStateBackgroundColor(UBS_Normal), which == DDB_OK ? p(1) : UIStyle::WHITE);
    }
  }
  auto both = make({400, 300}, DDB_Default);
  load(*both);
  std::shared_ptr<UIView> next;
  // The focus chain follows the reading order, OK to Cancel, although the layout starts with
  // Cancel.
  both->getButton(DDB_OK)->getNextFirstResponder(&next);
  EXPECT_EQ(next, both->getButton(DDB_Cancel));
  auto single = make({400, 300}, DDB_OK);
  load(*single);
  EXPECT_EQ(single->getButton(DDB_Cancel), nullptr);
}

// The default mask puts both buttons in the row, so it names no single one and asking for it ends
// the process. The suite name ends in DeathTest because GoogleTest runs such suites before the
// others. No view is loaded: the argument is checked first.
TEST(DialogDeathTest, GetButtonOfTheDefaultIsFatal) {
  uitest::FakeViewManager manager;
  TestDialog dialog({400, 300}, DDB_Default, 1, false);
  EXPECT_DEATH(dialog.getButton(DDB_Default), "button != DDB_Default");
}

// With two buttons the dialog grows by the whole label, 20 * 5.5 = 110. With one button the 80 of
// the absent one is used up first: 17 * 5.5 = 93.5, rounded up to 94, adds only 14.
TEST_F(DialogTest, OptionLabelWidensTheDialog) {
  // Class 2 is 11 high: 5.5 a character, the text's width rounded up to whole units.
  struct Case {
    uint32_t mask;
    const char16_t* label;
    float width;
  } cases[] = {
      {DDB_Default, u"Remember my decision", 400 + 20 * 5.5f},
      {DDB_OK, u"Do not show again", 400 + 94 - 80},
      {DDB_Cancel, u"Do not show again", 400 + 94 - 80},
  };
  for (const Case& c : cases) {
    auto dialog = make({400, 300}, c.mask, 1, true);
    // Read before the view is loaded: the width is settled in the constructor, and loading lays
    // out the row with it.
    EXPECT_FLOAT_EQ(dialog->getSize().width, c.width) << c.mask;
    load(*dialog);
    const auto& toggle = dialog->getOptionToggle();
    const auto& label = dialog->getOptionLabel();
    EXPECT_EQ(label->getText(), c.label);
    EXPECT_EQ(label->getFontClass(), 2u);
    EXPECT_EQ(*toggle->getPosition(), (UIPoint{20, 18}));
    EXPECT_EQ(*toggle->getSize(), (UISize{30, 32}));
    EXPECT_EQ(*label->getPosition(), (UIPoint{50, 18}));
    // Turns the dialog width back into the label width: 510 - 400 = 110 with both buttons, 414 -
    // 400 + 80 = 94 with one.
    EXPECT_FLOAT_EQ(label->getSize()->width, c.width - 400 + (c.mask == DDB_Default ? 0 : 80));
    EXPECT_EQ(toggle->getParentView(), dialog->getButton(c.mask == DDB_Cancel ? DDB_Cancel : DDB_OK)->getParentView());
  }
  auto plain = make({400, 300}, DDB_Default);
  EXPECT_EQ(plain->getSize().width, 400.0f);
  EXPECT_EQ(plain->getOptionToggle(), nullptr);
}

TEST_F(DialogTest, ButtonsOutsideTheMaskAreRefusedUnlessForced) {
  auto dialog = make({400, 300}, DDB_OK);
  auto root = load(*dialog);
  dialog->show(nullptr);
  int cancelled = 0;
  dialog->setCancelCallback([&](UIDialog*, AnyData*) { ++cancelled; });
  // The last argument forces a button that is not in the mask. Without it Cancel is refused here,
  // and no callback or dismissal follows.
  EXPECT_FALSE(dialog->onButtonPressed(DDB_Cancel, nullptr, false));
  // Forcing does not help a value that is neither OK nor Cancel.
  EXPECT_FALSE(dialog->onButtonPressed(7, nullptr, true));
  EXPECT_EQ(dismissals(), 0u);
  // Escape forces Cancel.
  const UIEventHandler::Result escape = send(*root, UET_UnhandledKeyDown, UIK_Escape);
  EXPECT_TRUE(escape.handled);
  EXPECT_EQ(escape.flags, 1u);
  // Cancel runs its callback and then closes by itself; this callback does not call dismiss, yet
  // one dismissal is recorded.
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(dismissals(), 1u);
  // Keys a view took, and other keys, are left alone.
  EXPECT_FALSE(send(*root, UET_KeyDown, UIK_Escape).handled);
  EXPECT_FALSE(send(*root, UET_UnhandledKeyDown, UIK_Tab).handled);
}

TEST_F(DialogTest, EnterNeedsAnOkButtonAndTheCancelEventCloses) {
  auto dialog = make({400, 300}, DDB_Cancel);
  auto root = load(*dialog);
  dialog->show(nullptr);
  // Enter, unlike Escape, is not forced: with no OK button the event stays unhandled, so a dialog
  // with only Cancel cannot be confirmed from the keyboard.
  EXPECT_FALSE(send(*root, UET_UnhandledKeyDown, UIK_Enter).handled);
  EXPECT_EQ(dismissals(), 0u);
  const UIEventHandler::Result cancel = send(*root, UET_DialogCancel);
  EXPECT_TRUE(cancel.handled);
  EXPECT_EQ(cancel.flags, 3u);
  EXPECT_EQ(dismissals(), 1u);
}

// A confirm callback takes over the decision to close: OK counts as handled, but the dialog stays
// up until the callback calls dismiss. This lets a form reject its input. Cancel has no such veto.
TEST_F(DialogTest, ConfirmCallbackKeepsTheDialogOpen) {
  auto dialog = make({400, 300}, DDB_Default);
  auto root = load(*dialog);
  dialog->show(nullptr);
  int confirmed = 0;
  bool accept = false;
  dialog->setConfirmCallback([&](UIDialog* d, AnyData*) {
    ++confirmed;
    if (accept) d->dismiss({});
  });
  EXPECT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
  EXPECT_TRUE(send(*root, UET_UnhandledKeyDown, UIK_Enter).handled);
  EXPECT_EQ(confirmed, 2);
  EXPECT_EQ(dismissals(), 0u);
  accept = true;
  // The third press goes through the button's own click handler, which must end in the same path
  // as onButtonPressed and the Enter key.
  std::shared_ptr<UIButton> ok = dialog->getButton(DDB_OK);
  ok->onClick(ok.get(), UIEvent(UIInputEvent()));
  EXPECT_EQ(confirmed, 3);
  EXPECT_EQ(dismissals(), 1u);
  // Without a confirm callback OK closes at once.
  auto plain = make({400, 300}, DDB_Default);
  load(*plain);
  plain->show(nullptr);
  EXPECT_TRUE(plain->onButtonPressed(DDB_OK, nullptr, false));
  EXPECT_EQ(dismissals(), 2u);
}

// An action may replace the dialog's callbacks (an owner that goes clears them) and still reads
// what it captured afterwards: the running action is not the one destroyed.
TEST_F(DialogTest, AnActionThatClearsTheCallbacksKeepsItsCaptures) {
  for (const uint32_t button : {uint32_t(DDB_OK), uint32_t(DDB_Cancel)}) {
    auto dialog = make({400, 300}, DDB_Default);
    load(*dialog);
    dialog->show(nullptr);
    std::string seen;
    auto name = std::make_shared<std::string>("removal question");
    const auto action = [name, &seen](UIDialog* d, AnyData*) {
      // Both slots are emptied before the captured name is read. With either button, one of these
      // calls replaces the very function that is running, so the dialog must call it through
      // something other than the slot.
      d->setConfirmCallback({});
      d->setCancelCallback({});
      seen = *name;
    };
    dialog->setConfirmCallback(action);
    dialog->setCancelCallback(action);
    name.reset();
    EXPECT_TRUE(dialog->onButtonPressed(button, nullptr, false));
    EXPECT_EQ(seen, "removal question") << button;
  }
}

// The option callback gets the button pressed, 1 for OK and 2 for Cancel, and runs before that
// button's own callback, so an owner can store the choice first. With the toggle off it is
// skipped. The dialog is not shown here: pressing a button works without a popover.
TEST_F(DialogTest, OptionCallbackComesFirstAndOnlyWithTheToggleOn) {
  struct Case {
    bool checked;
    uint32_t button;
    Log expected;
  } cases[] = {
      {true, DDB_OK, {"option 1", "confirm"}},
      {true, DDB_Cancel, {"option 2", "cancel"}},
      {false, DDB_OK, {"confirm"}},
      {false, DDB_Cancel, {"cancel"}},
  };
  for (const Case& c : cases) {
    auto dialog = make({400, 300}, DDB_Default, 1, true);
    load(*dialog);
    Log log;
    dialog->setOptionCallback([&](UIDialog*, uint32_t button) { log.push_back("option " + std::to_string(button)); });
    dialog->setConfirmCallback([&](UIDialog*, AnyData*) { log.push_back("confirm"); });
    dialog->setCancelCallback([&](UIDialog*, AnyData*) { log.push_back("cancel"); });
    dialog->getOptionToggle()->setChecked(c.checked, false);
    dialog->onButtonPressed(c.button, nullptr, false);
    EXPECT_EQ(log, c.expected) << c.checked << " " << c.button;
  }
}

TEST_F(DialogTest, ShowHandsThePopoverItsStyle) {
  auto dialog = make({400, 300}, DDB_Default, 1, false);
  dialog->setPopoverEntrance(1);
  // The second dialog differs in its layout argument and keeps the default entrance, so the checks
  // below show that each value reaches its own popover.
  auto layout2 = std::make_shared<TestDialog>(UISize{500, 450}, DDB_OK, 1, false, 2);
  dialog->show(nullptr);
  layout2->show(nullptr);
  EXPECT_EQ(dialog->buttonUpdates, 1);
  ASSERT_EQ(manager.resigned.size(), 2u);
  EXPECT_EQ(manager.resigned[0], nullptr);  // whatever responds now
  std::shared_ptr<UIPopoverController> popover = dialog->getPopover();
  ASSERT_TRUE(popover);
  ASSERT_EQ(manager.modalRequests.size(), 2u);
  EXPECT_EQ(manager.modalRequests[0].controller, popover);
  const UIPopoverStyle& style = popover->getStyle();
  EXPECT_EQ(style.preferredSize, (UISize{400, 300}));
  // Preferred and minimum size are equal, so the popover may not shrink the dialog below its
  // designed size.
  EXPECT_EQ(style.minimumSize, (UISize{400, 300}));
  EXPECT_EQ(style.backgroundColor, UIStyle::CLEAR);
  EXPECT_EQ(style.permittedArrowDirections, UIPopoverStyle::AD_NoArrow);
  EXPECT_EQ(style.shadowInset, 4.0f);
  EXPECT_EQ(style.shadowRadius, 7.0f);
  EXPECT_EQ(style.modal, 1);
  EXPECT_EQ(style.transition, 1);
  EXPECT_EQ(style.layoutMode, 0);
  EXPECT_EQ(layout2->getPopover()->getStyle().layoutMode, 2);
  EXPECT_EQ(layout2->getPopover()->getStyle().transition, 0);

  // Once closed and let go, the popover is gone for the dialog too.
  layout2->dismiss({});
  dialog->dismiss({});
  // The recorded requests and the local pointer still own the popover. Both must go before
  // getPopover() can return null, which shows that the dialog does not own it.
  manager.modalRequests.clear();
  popover.reset();
  EXPECT_EQ(dialog->getPopover(), nullptr);
  int completed = 0;
  // With no popover there is nothing to close: the completion is dropped, not run at once. The
  // request list was emptied above, so a new dismissal would show up in the count.
  dialog->dismiss([&] { ++completed; });
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(dismissals(), 0u);
}

TEST_F(DialogTest, ShownDialogAppearsInsideItsPopover) {
  // The layer has to be in place before show(), so that the popover has somewhere to put its view
  // and the dialog really appears.
  manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  manager.contentLayer->addSubview(manager.modalLayer);
  auto dialog = make({400, 300}, DDB_Default);
  std::weak_ptr<UIDialog> watch = dialog;
  dialog->show(nullptr);
  std::shared_ptr<UIView> root = load(*dialog);
  bool inPopover = false;
  // Walks up the parents to the top and remembers whether the modal layer was among them.
  for (UIView* v = root->getParentView(); v; v = v->getParentView()) inPopover |= v == manager.modalLayer.get();
  EXPECT_TRUE(inPopover);
  EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_EQ(manager.getFirstResponder(), dialog->getButton(DDB_OK).get());
  // Cancel closes it; the popover held the dialog, and both go once the owner lets go.
  dialog->onButtonPressed(DDB_Cancel, nullptr, false);
  EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidDisappear);
  // The recorded request keeps the popover and with it the dialog, so it goes first. The weak
  // pointer then proves that dialog, view and popover do not hold each other in a cycle.
  manager.modalRequests.clear();
  root.reset();
  dialog.reset();
  EXPECT_TRUE(watch.expired());
}

// On the real view manager: the popover fades out over 0.3 s, and only then is it closed.
TEST(DialogOnTheViewManager, DismissRunsTheCompletionOnceClosed) {
  uitest::ViewManagerHarness h;
  auto dialog = std::make_shared<TestDialog>(UISize{400, 300}, DDB_Default, 1, false);
  dialog->show(nullptr);
  h.settle();
  ASSERT_TRUE(h.manager->hasModal());
  int completed = 0;
  dialog->dismiss([&] { ++completed; });
  EXPECT_EQ(completed, 0);
  // The manager stops counting the popover as modal as soon as the dismissal starts, while the
  // completion still waits for the end of the fade: nothing at 0.2 s, one call after settling.
  EXPECT_FALSE(h.manager->hasModal());
  h.clock.advance(0.2f);
  EXPECT_EQ(completed, 0);
  h.settle();
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidDisappear);
  // Shown and closed again without a completion, the first one does not run twice.
  dialog->show(nullptr);
  h.settle();
  dialog->dismiss({});
  h.settle();
  EXPECT_EQ(completed, 1);
}

// A dialog that logs its appearance calls.
class AppearanceDialog : public TestDialog {
 public:
  // The log is not owned and must outlive the dialog; the test declares the harness that holds it
  // first, so it is destroyed last.
  explicit AppearanceDialog(Log* log) : TestDialog(UISize{400, 300}, DDB_Default, 1, false), log_(log) {}
  void viewWillAppear(UIViewController* other, AnyData* data) override {
    // The base class runs first in each override, so an entry is written only once the dialog's
    // own handling is done.
    TestDialog::viewWillAppear(other, data);
    log_->push_back("will appear");
  }
  void viewDidAppear() override {
    TestDialog::viewDidAppear();
    log_->push_back("did appear");
  }
  void viewWillDisappear(UIViewController* other) override {
    TestDialog::viewWillDisappear(other);
    log_->push_back("will disappear");
  }
  void viewDidDisappear() override {
    TestDialog::viewDidDisappear();
    log_->push_back("did disappear");
  }

 private:
  Log* log_;
};

// Shown again while it fades out, the dialog lives in its new popover: the old one's end does
// not tell it that it disappeared. Shown again while it is up, it stays up once: one OK closes
// it, and no empty modal panel is left to lock the window.
TEST(DialogOnTheViewManager, ShownAgainTheDialogIsUpOnce) {
  for (const bool fadingOut : {true, false}) {
    SCOPED_TRACE(fadingOut ? "during the fade-out" : "while shown");
    uitest::ViewManagerHarness h;
    auto dialog = std::make_shared<AppearanceDialog>(&h.log);
    dialog->show(nullptr);
    h.settle();
    h.log.clear();
    if (fadingOut) {
      dialog->dismiss({});
      // A third of the 0.3 s fade: the old popover is still alive when show() is called again.
      h.clock.advance(0.1f);
    }
    dialog->show(nullptr);
    h.settle();
    // During the fade, one full disappearance is followed by one appearance; a late end of the old
    // popover would add a second "did disappear". Shown while up, the dialog gets no appearance
    // call at all, hence the empty log.
    const Log expected = fadingOut ? Log{"will disappear", "did disappear", "will appear", "did appear"} : Log{};
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(dialog->getCurrentState(), UIViewController::AS_DidAppear);
    std::shared_ptr<UIView> view;
    dialog->getView(&view);
    EXPECT_TRUE(view->isVisibleInHierarchy(true));
    std::shared_ptr<UIPopoverController> popover = dialog->getPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(h.manager->isTopModal(popover.get()));
    // The view must hang in the popover the dialog now reports, not in the one that is fading out.
    EXPECT_EQ(view->getParentView(), popover->getBaseView());
    h.log.clear();
    EXPECT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
    h.settle();
    EXPECT_EQ(h.log, (Log{"will disappear", "did disappear"}));
    EXPECT_FALSE(h.manager->hasModal());
  }
}

// A shown dialog that only its presentation holds, closed at once by a callback of its own key
// (every modal dismissed without animation, as a launch hand-off does): the key's dispatch ends
// without the dialog.
TEST(DialogOnTheViewManager, ClosedAtOnceByItsOwnKeyTheDispatchEndsWithoutIt) {
  for (const uint32_t key : {UIK_Escape, UIK_Enter}) {
    uitest::ViewManagerHarness h;
    std::weak_ptr<UIDialog> gone;
    {
      auto dialog = std::make_shared<TestDialog>(UISize{400, 300}, DDB_Default, 1, false);
      const auto closeAll = [&h](UIDialog*, AnyData*) {
        // Dismisses modals until none is left to dismiss, all inside the key's own callback, so
        // the last owner lets go while the dispatch is still on the stack.
        while (h.manager->dismissModal(0)) {
        }
      };
      dialog->setCancelCallback(closeAll);
      dialog->setConfirmCallback(closeAll);
      dialog->show(nullptr);
      gone = dialog;
    }
    h.settle();
    ASSERT_TRUE(h.manager->hasModal());
    // No button has the focus: the key reaches the dialog's handler.
    std::shared_ptr<UIView> focused;
    h.manager->resignFirstResponder(focused);
    EXPECT_TRUE(h.key(key)) << key;
    EXPECT_TRUE(gone.expired()) << key;
    EXPECT_FALSE(h.manager->hasModal()) << key;
  }
}

// Two linked fields above the buttons, as the program's dialogs have them.
class FormDialog : public UIDialog {
 public:
  FormDialog() : UIDialog(UISize{400, 300}, DDB_Default, 1, nullptr, 0) {}
  // The fields exist only from the first load on, so a test reads them after show() has brought up
  // the view. They sit at y 20 and 70.
  void buildContent(std::shared_ptr<UIView>& content) override {
    for (int i = 0; i < 2; ++i) {
      fields[i] = std::make_shared<UITextField>(UIPoint{20.0f, 20.0f + 50.0f * i}, UISize{300, 30},
                                                UITextField::M_Plain, UITextField::B_Clear, UIRect{});
      content->addSubview(fields[i]);
    }
    std::shared_ptr<UIView> next = fields[1];
    // Only the first field gets a successor here. The second has none set, yet Tab goes on from it
    // to OK: linking the content to the button row is the dialog's part.
    fields[0]->setNextFirstResponder(next);
  }
  std::shared_ptr<UITextField> fields[2];
};

// Tab runs through the fields and on to the buttons, and round again; Return in a field presses
// the default button.
TEST(DialogOnTheViewManager, TabEndsOnTheButtonsAndReturnInAFieldPressesOk) {
  uitest::ViewManagerHarness h;
  auto dialog = std::make_shared<FormDialog>();
  int confirmed = 0;
  dialog->setConfirmCallback([&](UIDialog*, AnyData*) { ++confirmed; });
  dialog->show(nullptr);
  h.settle();
  h.focus(dialog->fields[0]);
  ASSERT_EQ(h.responder(), dialog->fields[0].get());
  // Four steps that end where they began, so the loop proves that the chain is closed and leaves
  // the focus in a field for the Enter below.
  const UIView* order[] = {dialog->fields[1].get(), dialog->getButton(DDB_OK).get(),
                           dialog->getButton(DDB_Cancel).get(), dialog->fields[0].get()};
  for (const UIView* expected : order) {
    EXPECT_TRUE(h.key(UIK_Tab));
    EXPECT_EQ(h.responder(), expected);
  }
  EXPECT_TRUE(h.key(UIK_Enter));
  EXPECT_EQ(confirmed, 1);
  // The confirm callback does not close the dialog, so the test does, and lets the fade finish
  // before the harness goes.
  dialog->dismiss({});
  h.settle();
}

// show() needs a shared pointer to the dialog itself, which an object on the stack cannot give.
// The exception comes before anything is requested, so no popover is left without a dialog.
TEST_F(DialogTest, ShowingADialogWithoutASharedOwnerFails) {
  TestDialog dialog({400, 300}, DDB_OK, 1, false);
  EXPECT_THROW(dialog.show(nullptr), std::bad_weak_ptr);
  EXPECT_TRUE(manager.modalRequests.empty());
}

// OK grows to the left from its fixed right edge: 272 - 184 = 88. "Go" needs only 16 + 40 = 56, is
// raised to the minimum of 80 and returns to 192.
TEST_F(DialogTest, LongOkTitleKeepsTheRightEdge) {
  auto dialog = make({400, 300}, DDB_Default);
  load(*dialog);
  dialog->setButtonTitle(DDB_OK, u"Apply the settings");  // 18 characters: 144 + 40
  UIRect frame;
  dialog->getButton(DDB_OK)->getFrame(&frame);
  EXPECT_EQ(frame, (UIRect{88, 18, 272, 50}));
  dialog->setButtonTitle(DDB_OK, u"Go");
  dialog->getButton(DDB_OK)->getFrame(&frame);
  EXPECT_EQ(frame, (UIRect{192, 18, 272, 50}));
  // Cancel only changes its title.
  dialog->setButtonTitle(DDB_Cancel, u"Close the dialog now");
  dialog->getButton(DDB_Cancel)->getFrame(&frame);
  EXPECT_EQ(frame, (UIRect{292, 18, 380, 50}));
  EXPECT_EQ(dialog->getButton(DDB_Cancel)->getTitle(), u"Close the dialog now");
}

TEST_F(DialogTest, HeaderAndWatermark) {
  auto dialog = make({400, 300}, DDB_Default, 3);
  // The odd position and width are there to be overridden: only the height of 60 counts, and the
  // dialog stretches the header over its full width.
  dialog->header = std::make_shared<UIView>(UIPoint{5, 5}, UISize{10, 60});
  auto root = load(*dialog);
  EXPECT_EQ(dialog->seenContentSize, (UISize{400, 186}));
  const auto& frame = dialog->getHeaderFrame();
  EXPECT_EQ(frame->getParentView(), root.get());
  EXPECT_EQ(*frame->getPosition(), (UIPoint{0, 46}));
  EXPECT_EQ(*frame->getSize(), (UISize{400, 60}));
  // Directly above the content view, below the bar's views and the button row.
  int32_t contentZ = -1;
  int32_t frameZ = -1;
  for (const UISubviewEntry& entry : root->getSubviews()) {
    if (entry.view == dialog->getContentView()) contentZ = entry.sort_index;
    if (entry.view == frame) frameZ = entry.sort_index;
  }
  EXPECT_EQ(frameZ, contentZ + 1);
  EXPECT_EQ(*dialog->header->getPosition(), (UIPoint{0, 0}));
  EXPECT_EQ(*dialog->header->getSize(), (UISize{400, 60}));
  EXPECT_EQ(dialog->header->getAutoresizingMask(), 15);
  // The header's height moves the content down and is taken from it: 46 + 60 = 106 and 186 - 60 =
  // 126, so the bottom edge stays at 232, where the row begins.
  EXPECT_EQ(*dialog->getContentView()->getPosition(), (UIPoint{0, 106}));
  EXPECT_EQ(*dialog->getContentView()->getSize(), (UISize{400, 126}));
  const auto& mark = dialog->getWatermarkLabel();
  // The mark starts at 60 - 183 = -123, above the header, and so ends exactly on its bottom edge.
  // It also reaches far past the right side.
  EXPECT_EQ(*mark->getPosition(), (UIPoint{400 - 46 - 60, 60 - 183}));
  EXPECT_EQ(*mark->getSize(), (UISize{500, 183}));
  EXPECT_EQ(mark->getFontClass(), 5u);
  EXPECT_EQ(*mark->getTextColor(), (UIColor{1, 1, 1, 30.0f / 255.0f}));
  EXPECT_EQ(mark->getAutoresizingMask(), 6);
  EXPECT_EQ(mark->getCacheMode(), 0x30001u);

  // A taller header keeps the content's bottom edge.
  dialog->setContentHeight(80);
  EXPECT_EQ(*frame->getSize(), (UISize{400, 80}));
  EXPECT_EQ(*dialog->header->getSize(), (UISize{400, 80}));
  // The mark grows by the same 20 as the header, from 183 to 203.
  EXPECT_EQ(*mark->getSize(), (UISize{500, 203}));
  EXPECT_EQ(*dialog->getContentView()->getPosition(), (UIPoint{0, 126}));
  EXPECT_EQ(*dialog->getContentView()->getSize(), (UISize{400, 106}));
}

// Accessory views run from the left with the buttons' margin and gap of 20. They keep their width
// and take the button height, 10 becoming 32. The null entry uses no space: the first ends at 70
// and the next starts at 90.
TEST_F(DialogTest, AccessoryViewsStartAtTheLeft) {
  auto dialog = make({400, 300}, DDB_Default);
  dialog->accessories = {std::make_shared<UIView>(UIPoint{0, 0}, UISize{50, 10}), nullptr,
                         std::make_shared<UIView>(UIPoint{0, 0}, UISize{30, 10})};
  load(*dialog);
  UIRect first;
  UIRect second;
  dialog->accessories[0]->getFrame(&first);
  dialog->accessories[2]->getFrame(&second);
  EXPECT_EQ(first, (UIRect{20, 18, 70, 50}));
  EXPECT_EQ(second, (UIRect{90, 18, 120, 50}));
  EXPECT_EQ(dialog->accessories[2]->getAutoresizingMask(), 9);
  EXPECT_EQ(dialog->accessories[2]->getParentView(), dialog->getButton(DDB_OK)->getParentView());
}

TEST_F(DialogTest, TwoPagesShowTheBackButtonInPlaceOfTheIcon) {
  auto dialog = make({400, 300}, DDB_Default);
  std::vector<std::string> log;
  auto first = std::make_shared<uitest::LoggingController>("first", &log);
  auto second = std::make_shared<uitest::LoggingController>("second", &log);
  first->setTitle(u"First page");
  second->setTitle(u"Second page");
  // Pushed before the dialog is presented, the first page is the bottom of the stack: it supplies
  // the title, and there is nothing to go back to.
  dialog->pushViewController(first, NTA_None, nullptr);
  dialog->presentInView(manager.contentLayer, nullptr);
  EXPECT_EQ(dialog->getTitleLabel()->getText(), u"First page");
  EXPECT_TRUE(dialog->getBackButton()->isHidden());
  dialog->pushViewController(second, NTA_FromRight, nullptr);
  // 30 frames of 0.016 s are 0.48 s, enough for the animated push to finish before the bar is
  // checked.
  clock.advanceFrames(30, 0.016f);
  EXPECT_EQ(dialog->getTitleLabel()->getText(), u"Second page");
  EXPECT_FALSE(dialog->getBackButton()->isHidden());
  EXPECT_TRUE(dialog->getIconLabel()->isHidden());
  const auto& back = dialog->getBackButton();
  back->onClick(back.get(), UIEvent(UIInputEvent()));
  clock.advanceFrames(30, 0.016f);
  EXPECT_EQ(dialog->getTopViewController(), first);
  EXPECT_TRUE(dialog->getBackButton()->isHidden());
  EXPECT_FALSE(dialog->getIconLabel()->isHidden());
  // A title set on the dialog itself replaces the page's title in the bar.
  dialog->setTitle(u"Own");
  EXPECT_EQ(dialog->getTitleLabel()->getText(), u"Own");
  dialog->dismissView();
}

// The dialog takes the focus only if nobody has it: OK when present, else Cancel. A view that
// already had the focus keeps it.
TEST_F(DialogTest, AppearingFocusesOkElseCancel) {
  struct Case {
    uint32_t mask;
    bool focusedBefore;
    uint32_t focused;  // 0: none of the buttons
  } cases[] = {
      {DDB_Default, false, DDB_OK}, {DDB_Cancel, false, DDB_Cancel}, {DDB_Default, true, 0},
  };
  for (const Case& c : cases) {
    auto other = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
    std::shared_ptr<UIView> none;
    if (c.focusedBefore) {
      manager.becomeFirstResponder(other);
    } else if (UIView* current = manager.getFirstResponder()) {
      std::shared_ptr<UIView> held = current->shared_from_this();
      manager.resignFirstResponder(held);
    }
    auto dialog = make({400, 300}, c.mask);
    dialog->presentInView(manager.contentLayer, nullptr);
    UIView* expected = c.focused ? dialog->getButton(c.focused).get() : other.get();
    EXPECT_EQ(manager.getFirstResponder(), expected) << c.mask;
    dialog->dismissView();
  }
}

TEST_F(DialogTest, TextBoxHeaderIsFittedToItsText) {
  // Lines of the box's text are 20 high at the fake metrics; a text that does not fit 50 gets the
  // box's insets of 20 above and below: 1 line measures 50, 3 lines 100, 5 lines 140.
  struct Case {
    int lines;
    // The measured height is held between 50 and 100: three lines give 3 * 20 + 40 = 100, and five
    // would give 140 but are cut to 100.
    float height;
  } cases[] = {{1, 50}, {3, 100}, {5, 100}};
  for (const Case& c : cases) {
    std::u16string message = u"line";
    for (int i = 1; i < c.lines; ++i) message += u"\nline";
    auto dialog = make({400, 300}, DDB_OK, 1);
    dialog->header = std::make_shared<UITextBox>(UIPoint{0, 0}, UISize{400, 30}, message.c_str());
    load(*dialog);
    // The fit is asked for after loading; the box starts at 30 high and must end at the height in
    // the table.
    dialog->relayoutContent();
    EXPECT_EQ(dialog->getHeaderFrame()->getSize()->height, c.height) << c.lines;
    EXPECT_EQ(dialog->header->getSize()->height, c.height) << c.lines;
    EXPECT_EQ(dialog->getContentView()->getPosition()->y, 46 + c.height) << c.lines;
    // What the header takes, the content loses: at 100 the content starts at 146 and is 86 high,
    // so it still ends at 232.
    EXPECT_EQ(dialog->getContentView()->getSize()->height, 186 - c.height) << c.lines;
  }
}

}  // namespace
