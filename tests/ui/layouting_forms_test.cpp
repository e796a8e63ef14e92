/*
 * Checks where form rows and columns put their items, how a form chains keyboard focus, and how
 * collapsible columns open, close and fade. The layout tests build Row and Column panels by hand,
 * call layout and read positions back. The form tests go through UIFormLayouter, which needs begin
 * first, a matching endColumn for an opened column, and end last; the death tests pin down what
 * happens when that order is broken. Fades run on the fixture's clock, which a test has to advance
 * before it reads the final alpha or hidden state.
 */
#include "ui/utils/layouting_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "overlay_scene.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/toggle_button_group.h"
#include "ui/utils/form_style.h"

namespace {

using Row = UIFormLayouter::UIRowPanel;
using Column = UIFormLayouter::UIColumnPanel;
// Zero insets let expected coordinates follow from item sizes and the spacing of 10 alone.
constexpr float kNoInsets[4] = {0, 0, 0, 0};

struct Forms : uitest::OverlayScene {
  std::shared_ptr<Row> row(float width) {
    return std::make_shared<Row>(UIPoint{}, UISize{width, 30}, kNoInsets, 10.0f);
  }
  static std::shared_ptr<UIView> item(float width, float height = 30) {
    return std::make_shared<UIView>(UIPoint{}, UISize{width, height});
  }
  // The new width has to be set before layout runs, since the placement is worked out from the
  // row's current size.
  static void relayout(const std::shared_ptr<Row>& r, float width) {
    r->setSize({width, 30});
    r->layout(false);
  }
};

TEST_F(Forms, TheLabelColumnAndTheLabelAbove) {
  struct Case {
    float width;
    float itemWidth;
    UIPoint item;
  } cases[] = {
      {560, 337, {223, 0}},  // column 213 (trunc(560 x 0.382)), items from 213 + 10 with 337
      {400, 337, {0, 30}},   // column 152: the fixed 213 exceeds 162, the label (20 high) goes above
      {540, 300, {216, 0}},  // column 206: 213 is not above 216, and 300 fits in 324
      {540, 337, {0, 30}},   // ... but 337 does not
  };
  for (const Case& c : cases) {
    // The row starts at 560 in each case, so the label column is fixed at 213 before relayout
    // changes the width. The cases then test that stored 213 against the narrower row.
    auto r = row(560);
    r->setLabel(u"Name", 0, 0.382f);
    EXPECT_EQ(r->getLabelColumnWidth(), 213.0f);
    auto v = item(c.itemWidth);
    r->addItem(v, -1, *v->getSize(), 0);
    relayout(r, c.width);
    EXPECT_EQ(*v->getPosition(), c.item) << c.width << " " << c.itemWidth;
    // The item keeps its own width in both placements: too little room moves it below the label
    // instead of shrinking it.
    EXPECT_EQ(v->getSize()->width, c.itemWidth);
  }
}

TEST_F(Forms, LinesAndTheirPlacement) {
  // Three items of 100 in 250: two on the first line, the third 10 below the first line's 30.
  auto wrapped = row(250);
  std::shared_ptr<UIView> items[3] = {item(100), item(100), item(100)};
  // Two items need 100 + 10 + 100 = 210 and fit in 250; a third would need 320, so it starts a new
  // line.
  for (auto& v : items) wrapped->addItem(v, -1, *v->getSize(), 0);
  wrapped->layout(false);
  EXPECT_EQ(*items[0]->getPosition(), (UIPoint{0, 0}));
  EXPECT_EQ(*items[1]->getPosition(), (UIPoint{110, 0}));
  EXPECT_EQ(*items[2]->getPosition(), (UIPoint{0, 40}));
  UIRect bounds;
  wrapped->getContentBounds(&bounds);
  // Two lines of 30 with 10 between them: 30 + 10 + 30 = 70.
  EXPECT_EQ(bounds.height(), 70.0f);

  // No label, default alignment 2: one item of 100 in 300 is centred.
  auto centred = row(300);
  centred->setAlignment(2);
  auto single = item(100);
  centred->addItem(single, -1, *single->getSize(), 0);
  centred->layout(false);
  // The free 200 is split evenly: (300 - 100) / 2 = 100.
  EXPECT_EQ(single->getPosition()->x, 100.0f);
  // Alignment 3 puts it at the end of its slot.
  auto trailing = row(300);
  auto last = item(100);
  trailing->addItem(last, -1, *last->getSize(), 3);
  trailing->layout(false);
  EXPECT_EQ(last->getPosition()->x, 200.0f);

  // A toggle of natural width 44 given the remaining 200 fills it while there is no extra
  // width, and keeps 44 at the leading end once the row is wider.
  auto toggleRow = row(200);
  auto toggle = item(44);
  // Unlike the -1 used for the other items, the second argument here is a real width, so the
  // toggle has both a given width of 200 and a natural width of 44.
  toggleRow->addItem(toggle, 200, *toggle->getSize(), 0);
  toggleRow->layout(false);
  EXPECT_EQ(toggle->getSize()->width, 200.0f);
  relayout(toggleRow, 300);
  EXPECT_EQ(toggle->getSize()->width, 44.0f);
  EXPECT_EQ(toggle->getPosition()->x, 0.0f);
}

TEST_F(Forms, HiddenItemsMakeARowZeroHighButItKeepsItsSpacing) {
  // Entries 1 and 3 are the vertical insets, which enter the heights checked below; the horizontal
  // ones stay zero.
  const float insets[4] = {0, 5, 0, 5};
  auto column = std::make_shared<Column>(UIPoint{}, UISize{300, 30}, insets, 10.0f, nullptr);
  auto first = std::make_shared<Row>(UIPoint{}, UISize{300, 30}, kNoInsets, 10.0f);
  auto second = std::make_shared<Row>(UIPoint{}, UISize{300, 30}, kNoInsets, 10.0f);
  first->setAutoresizingMask(7);
  second->setAutoresizingMask(7);
  auto a = item(100), b = item(100);
  first->addItem(a, -1, *a->getSize(), 0);
  second->addItem(b, -1, *b->getSize(), 0);
  column->addSubview(first);
  column->addSubview(second);
  column->layout(false);
  // Top inset 5, the first row's 30 and the spacing of 10 give 45. The column's height adds the
  // second row and the bottom inset: 45 + 30 + 5 = 80.
  EXPECT_EQ(second->getPosition()->y, 45.0f);
  EXPECT_EQ(column->getSize()->height, 80.0f);
  a->setHidden(true);
  column->layout(false);
  EXPECT_EQ(first->getSize()->height, 0.0f);
  // The first row now adds 0, but the spacing after it remains: 5 + 0 + 10 = 15, and the column
  // ends at 15 + 30 + 5 = 50.
  EXPECT_EQ(second->getPosition()->y, 15.0f);
  EXPECT_EQ(column->getSize()->height, 50.0f);
}

TEST_F(Forms, AFormOfWidth600AndTheFocusChain) {
  UIFormLayouter form;
  const float insets[4] = {20, 10, 20, 10};
  std::shared_ptr<UIScrollView> scroll = form.begin({0, 0}, {600, 400}, insets, 0.382f, 0);
  // The horizontal insets are already taken off: 600 - 20 - 20 = 560.
  EXPECT_EQ(form.getColumnParameter(), 560.0f);
  FormRowInfo info;
  auto field = form.addTextField(u"Name", 0, info, 0, 0);
  form.addPlainText(u"Just a text", false);
  auto toggle = form.addToggle(u"Enabled", 0, info);
  const char16_t* options[] = {u"Low", u"Medium", u"High"};
  auto list = form.addDropDownList(u"Quality", 0, info, options, 3, 1);
  auto column = form.beginCollapsibleColumn(u"More", info, false);
  auto inner = form.addTextField(u"Inner", 0, info, 0, 0);
  form.endColumn();
  form.end();
  UIView* fieldRow = field->getParentView();
  EXPECT_EQ(fieldRow->getSize()->width, 560.0f);
  EXPECT_EQ(fieldRow->getPosition()->x, 20.0f);
  // The nested column spans the full 600 while the row inside it is 560 wide, so the insets are
  // applied to rows and are not taken off a second time by nesting.
  EXPECT_EQ(column->getSize()->width, 600.0f);
  EXPECT_EQ(inner->getParentView()->getSize()->width, 560.0f);
  EXPECT_EQ(list->getSelectedIndex(), 1);
  // The focus chain follows the order of adding; the plain text is not in it.
  std::shared_ptr<UIView> next;
  field->getNextFirstResponder(&next);
  EXPECT_EQ(next, toggle);
  toggle->getNextFirstResponder(&next);
  EXPECT_EQ(next, list);
  list->getNextFirstResponder(&next);
  // The column's header is made inside beginCollapsibleColumn and never returned, so the focus
  // chain is the way to reach it here.
  ASSERT_NE(dynamic_cast<UIToggleButton*>(next.get()), nullptr);  // the column's header
  std::shared_ptr<UIView> afterHeader;
  next->getNextFirstResponder(&afterHeader);
  EXPECT_EQ(afterHeader, inner);
  // The scroll view's content follows the root column's height.
  EXPECT_GT(scroll->getContentSize().height, 30.0f * 5);
}

TEST_F(Forms, ButtonsAndOptionGroups) {
  UIFormLayouter form;
  form.begin({0, 0}, {400, 300}, kNoInsets, 0.382f, 0);
  FormRowInfo info;
  UIToggleButtonGroup group;
  const char16_t* options[] = {u"One", u"Two", u"Three"};
  form.addOptionGroup(nullptr, 0, info, options, 3, &group);
  auto titled = form.addButton(u"Export", 0, info, u"Start");
  auto plain = form.addButton(u"Start", 0, info, nullptr);
  form.end();
  // Climbs from the button to its row and on to the column, whose first subview is the option
  // group's row because that was added first. The static_cast depends on this order of adding.
  auto* groupRow = static_cast<Row*>(titled->getParentView()->getParentView()->getSubviews()[0].view.get());
  ASSERT_GE(groupRow->getSubviews().size(), 3u);
  for (const UISubviewEntry& e : groupRow->getSubviews()) {
    // The row can hold views other than the options, so only toggles with tags up to 2 are
    // measured.
    if (e.view->getTag() <= 2 && dynamic_cast<UIToggleButton*>(e.view.get())) {
      // Three options share what two gaps of 10 leave of 400: 380 / 3, about 126.67, hence the
      // float comparison.
      EXPECT_FLOAT_EQ(e.view->getSize()->width, (400.0f - 20.0f) / 3.0f);
    }
  }
  // With a separate button text the title becomes the row's label; with nullptr there is no label.
  EXPECT_TRUE(static_cast<Row*>(titled->getParentView())->hasLabel());
  EXPECT_FALSE(static_cast<Row*>(plain->getParentView())->hasLabel());
}

// The toggle in the row just above a collapsible column: its header.
std::shared_ptr<UIToggleButton> headerOf(const UIView& column) {
  // Starts at 1 because a header sits in the line before its column. The result is null when the
  // column is the first line or the line above holds no toggle, so callers have to check it where
  // that can happen.
  const auto& lines = column.getParentView()->getSubviews();
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].view.get() != &column) continue;
    for (const auto& item : lines[i - 1].view->getSubviews()) {
      if (auto toggle = std::dynamic_pointer_cast<UIToggleButton>(item.view)) return toggle;
    }
  }
  return nullptr;
}

TEST_F(Forms, ExpandingACollapsibleColumn) {
  UIFormLayouter form;
  const float insets[4] = {20, 10, 20, 10};
  form.begin({0, 0}, {600, 400}, insets, 0.382f, 0);
  FormRowInfo info;
  // The last argument is true for a column that starts closed, the opposite sense of setExpanded's
  // first argument.
  auto column = form.beginCollapsibleColumn(u"More", info, true);
  form.addTextField(u"Inner", 0, info, 0, 0);
  form.endColumn();
  form.addTextField(u"After", 0, info, 0, 0);
  form.end();
  EXPECT_TRUE(column->isHidden());
  // The header's box says whether the column is open, whichever way the column started.
  std::shared_ptr<UIToggleButton> header = headerOf(*column);
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(header->isChecked());
  EXPECT_EQ(header->getGlyph(true), iconGlyph(static_cast<EIcon>(0))[0]);
  EXPECT_EQ(header->getGlyph(false), iconGlyph(static_cast<EIcon>(1))[0]);
  int notified = 0;
  column->expandedChangedCallback = [&notified](Column*, bool) { ++notified; };
  column->setExpanded(false, true, true);  // already hidden: nothing, not even the callback
  EXPECT_EQ(notified, 0);
  column->setExpanded(true, true, true);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(column->isHidden());
  EXPECT_TRUE(header->isChecked());
  clock.advance(0.3f);
  EXPECT_EQ(column->getCurrentAlpha(), 1.0f);
  // With false as the third argument the callback stays silent, so the count remains at 1 although
  // the state changes.
  column->setExpanded(false, true, false);
  EXPECT_EQ(notified, 1);
  // The column becomes hidden only when its fade-out has ended, so the clock has to run before the
  // check.
  clock.advanceFrames(3, 0.2f);
  EXPECT_TRUE(column->isHidden());
}

// A column closed and opened again before its fade-out ended (its header clicked twice) ends open,
// as its header says; opened and closed again it ends closed.
TEST_F(Forms, ACollapsibleColumnToggledBackDuringItsFadeEndsWhereItWasSent) {
  for (const bool startOpen : {true, false}) {
    SCOPED_TRACE(startOpen ? "closed and opened again" : "opened and closed again");
    UIFormLayouter form;
    const float insets[4] = {20, 10, 20, 10};
    form.begin({0, 0}, {600, 400}, insets, 0.382f, 0);
    FormRowInfo info;
    auto column = form.beginCollapsibleColumn(u"More", info, !startOpen);
    form.addTextField(u"Inner", 0, info, 0, 0);
    form.endColumn();
    form.addTextField(u"After", 0, info, 0, 0);
    form.end();
    ASSERT_EQ(column->isHidden(), !startOpen);
    column->setExpanded(!startOpen, true, false);
    // Short enough that the first fade is still running when the second call reverses it.
    clock.advance(0.1f);
    column->setExpanded(startOpen, true, false);
    // Runs well past both fades. If the first fade's ending still took effect, it would hide a
    // column that was meant to end open, and this is where it would show.
    clock.advanceFrames(5, 0.2f);
    EXPECT_EQ(column->isHidden(), !startOpen);
    EXPECT_EQ(column->getCurrentAlpha(), startOpen ? 1.0f : 0.0f);
    EXPECT_EQ(headerOf(*column)->isChecked(), startOpen);
  }
}

// EXPECT_DEATH runs its block in a child process, so no form state carries over and each block
// builds its own form. The expected texts are regular expressions matched against the failed
// assertion's output, which ties them to the wording of the asserted conditions.
TEST(FormsDeath, ProtocolAssertions) {
  uitest::FakeViewManager manager;
  FormRowInfo info;
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
      },
      "!view_");
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.end();
      },
      "view_");
  // A column left open at end still sits on the panel stack. The parentheses are escaped because
  // the text is a regular expression.
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.beginCollapsibleColumn(u"open", info, false);
        form.end();
      },
      "panelStack_.empty\\(\\)");
  // Rows do not nest: the second beginRow finds the first still open.
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.beginRow(u"a", 0, info, kNoInsets);
        form.beginRow(u"b", 0, info, kNoInsets);
      },
      "column.element == nullptr");
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.endRow();
      },
      "column.element");
  // A bare element needs an open row to go into.
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.addElement(std::make_shared<UIView>(UIPoint{}, UISize{10, 10}), -1, 0);
      },
      "column.element");
  EXPECT_DEATH(
      {
        UIFormLayouter form;
        form.begin({}, {400, 300}, kNoInsets, 0.4f, 0);
        form.addOptionGroup(u"none", 0, info, nullptr, 0, nullptr);
      },
      "num_options > 0");
}

}  // namespace

namespace {

TEST_F(Forms, ARowsHelpAndDescription) {
  static const char16_t kHelp[] = u"The recorder's name as the site shows it.";
  auto r = row(560);
  r->setLabel(u"Name", 0, 0.382f);
  FormRowInfo info;
  info.description = u"Shown in the device tree.";
  info.help.text = kHelp;
  r->setRowInfo(info, true);
  ASSERT_NE(r->getHelpButton(), nullptr);
  ASSERT_NE(r->getDescriptionLabel(), nullptr);
  EXPECT_EQ(r->getDescriptionLabel()->getFontClass(), 2u);
  EXPECT_EQ(*r->getDescriptionLabel()->getTextColor(), formStyle().secondaryTextColor);
  // 4.5 is the WCAG AA minimum contrast for text of normal size.
  EXPECT_GE(UIContrast::ratio(formStyle().secondaryTextColor, UIStyle::WHITE), 4.5f);
  // The row answers its help for the overlay and the tooltip.
  UIHelpItem help;
  // The provider gets room for one item and returns how many it filled in.
  ASSERT_EQ(r->getToolTipProvider()(&help, 1), 1u);
  EXPECT_EQ(help.text, kHelp);
  // The help button shows the overlay for the row.
  const UIInputEvent raw = pointer(UET_PointerUp, 5, 5);
  UIEvent click(raw);
  // The handler is called directly, so neither hit testing nor the button's position matters here.
  r->getHelpButton()->onClick(r->getHelpButton().get(), click);
  ASSERT_EQ(manager.helpRequests.size(), 1u);
  EXPECT_EQ(manager.helpRequests[0], r);
  // The description sits 20 in from the row, under the items.
  auto v = item(100);
  r->addItem(v, -1, *v->getSize(), 0);
  r->layout(false);
  EXPECT_EQ(r->getDescriptionLabel()->getPosition()->x, 20.0f);
  EXPECT_EQ(r->getDescriptionLabel()->getPosition()->y, 35.0f);  // below the 30 high line, 5 lower
  // Without help and description both go.
  r->setRowInfo({}, true);
  EXPECT_EQ(r->getHelpButton(), nullptr);
  EXPECT_EQ(r->getDescriptionLabel(), nullptr);
}

}  // namespace
