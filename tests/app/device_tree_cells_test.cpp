// The device tree's cells as the controller fills them, and the panels and badge they hold.
#include <algorithm>
#include <cmath>

#include "app/devicetree/badge_view.h"
#include "app/devicetree/category_tree_cell.h"
#include "app/devicetree/device_cell_info_panel.h"
#include "app/devicetree/device_tree_cell.h"
#include "app/devicetree/group_tree_cell.h"
#include "app/devicetree/info_tree_cell.h"
#include "app/devicetree/node_cell_info_panel.h"
#include "app/devicetree/tree_cell_style.h"
#include "device_tree_fixture.h"
#include "kit/recording_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/status_button.h"

namespace {

// Expected colours are held as fractions of 255 and compared through near(), so they need not
// match the cells' colours bit for bit.
constexpr UIColor kRed{226 / 255.0f, 0.0f, 21 / 255.0f, 1.0f};

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The tolerance is smaller than one step of an 8-bit channel (1/255 is about 0.0039), so colours a
// single step apart still count as different while rounding in the float arithmetic does not.
bool near(const UIColor& a, const UIColor& b) {
  return std::fabs(a.r - b.r) < 1e-3f && std::fabs(a.g - b.g) < 1e-3f && std::fabs(a.b - b.b) < 1e-3f &&
         std::fabs(a.a - b.a) < 1e-3f;
}

std::u16string glyph(uint32_t value) { return iconGlyph(static_cast<EIcon>(value)); }

// Each test builds its tree with site() or by hand, changes an item's fields directly and then
// calls filled(), which reloads the row so that the cell shows those fields. The helpers look rows
// up anew because expanding or collapsing a group shifts the ones below it.
class DeviceTreeCellsTest : public DeviceTreeTest {
 protected:
  // Cameras > Lobby > Camera 1 (10.0.0.6), and Gate outside any group (no address).
  void site() {
    group(1, 0);
    group(2, 1, u"Lobby");
    camera(2, 1, u"Camera 1", "10.0.0.6");
    camera(1, 4, u"Gate");
    start();
    // toggleExpansion() flips the state, so it runs only when Lobby is still closed. Camera 1 has
    // a row only while its group is open, and filled() needs that row.
    if (!node(groupItem(2))->isExpanded()) controller_->toggleExpansion(node(groupItem(2)));
    settle();
  }
  // The cell the table shows for the item, filled again.
  template <typename Cell>
  Cell* filled(tree::Data* item) {
    const int32_t row = rowOf(item);
    EXPECT_GE(row, 0);
    // Writing to an item does not by itself refill its cell, so the row is reloaded and settled
    // first. The cell is fetched only afterwards, so the pointer belongs to the row as it stands
    // after the reload.
    table_->reloadRow(static_cast<uint64_t>(row), false);
    settle();
    auto* cell = dynamic_cast<Cell*>(table_->getVisibleCell(static_cast<uint64_t>(row)));
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void. A cell of another type therefore comes back as null, and the caller decides whether to
    // stop.
    EXPECT_NE(cell, nullptr);
    return cell;
  }
  // Only the fields are written and no observer is told. A device's own cell picks them up through
  // filled(), but a group learns of the problem only after notifyObservers().
  void setStatus(tree::DeviceData* d, const char16_t* text, uint32_t kind, uint32_t severity) {
    d->status_.text_ = text;
    d->status_.kind = kind;
    d->status_.severity = severity;
  }
  float contentX(UITableViewCell* cell) { return cell->getContentView()->getPosition()->x; }
};

TEST_F(DeviceTreeCellsTest, DeviceRowsShowTheirStatus) {
  site();
  tree::DeviceData* d = deviceItem(1);
  d->videoReachable = 1;
  // Severity picks the glyph: 53 for 0, 9 for 1, 45 for 2 and 3, and none for 4, with red for 3
  // alone. The icon is dimmed to half only for severity 0 on a closed row. The button needs both
  // an open row and a status text: "Connecting..." shows it when open, while the empty text of the
  // second case does not.
  struct Case {
    const char16_t* text;
    uint32_t kind, severity;
    bool open;
    std::u16string glyph;
    UIColor colour;
    float alpha;
    bool button;
  } cases[] = {
      {u"", 6, 0, false, glyph(53), palette(35), 0.5f, false},
      {u"", 6, 0, true, glyph(53), palette(35), 1.0f, false},
      {u"Connecting...", 5, 0, true, glyph(53), palette(35), 1.0f, true},
      {u"Limited reachability", 4, 1, false, glyph(9), palette(35), 1.0f, false},
      {u"Limited reachability", 4, 1, true, glyph(9), palette(35), 1.0f, true},
      {u"Device has been replaced", 3, 2, true, glyph(45), palette(35), 1.0f, true},
      {u"Not reachable", 0, 3, false, glyph(45), kRed, 1.0f, false},
      {u"Authentication failed", 1, 3, true, glyph(45), kRed, 1.0f, true},
      {u"Odd", 0, 4, true, u"", palette(35), 1.0f, true},
  };
  for (const Case& c : cases) {
    setStatus(d, c.text, c.kind, c.severity);
    // The cases share one device, so the panel is changed only where the previous case left it in
    // the other state. This goes straight to the node and skips the controller's closing sequence;
    // filled() then brings the cell up to date.
    if (node(d)->isInfoExpanded() != c.open) node(d)->setInfoExpanded(c.open);
    auto* cell = filled<DeviceTreeCell>(d);
    ASSERT_NE(cell, nullptr);
    UILabel* icon = cell->getStatusIcon()->getLabel().get();
    EXPECT_EQ(icon->getText(), c.glyph) << c.severity;
    EXPECT_TRUE(near(*icon->getTextColor(), c.colour)) << c.severity;
    EXPECT_FLOAT_EQ(cell->getStatusIcon()->getAlpha(), c.alpha) << c.severity << c.open;
    EXPECT_EQ(!cell->getStatusButton()->isHidden(), c.button) << c.severity << c.open;
    EXPECT_EQ(cell->getStatusLine()->isHidden(), !c.open) << c.severity;
    EXPECT_EQ(cell->getPreviewImage()->isHidden(), !c.open) << c.severity;
    EXPECT_EQ(cell->getNameLabel()->getText(), u"Camera 1");
  }
  // While editing the icon is out of sight, and comes back at its own opacity.
  setStatus(d, u"", 6, 0);
  // A closed row with severity 0 is the case whose own opacity is 0.5. Ending the editing mode
  // must bring back that value and not simply 1.0, which is why this state is set up first.
  node(d)->setInfoExpanded(false);
  controller_->setEditing(true, false);
  auto* cell = filled<DeviceTreeCell>(d);
  EXPECT_FLOAT_EQ(cell->getStatusIcon()->getAlpha(), 0.0f);
  controller_->setEditing(false, false);
  // The same cell is read again without filled(), so leaving the editing mode has to restore the
  // opacity without the test asking for a reload.
  settle();
  EXPECT_FLOAT_EQ(cell->getStatusIcon()->getAlpha(), 0.5f);
}

TEST_F(DeviceTreeCellsTest, TheStatusLineNamesTheAddressAndTheStream) {
  site();
  tree::DeviceData* d = deviceItem(1);
  node(d)->setInfoExpanded(true);
  char url[256];
  ASSERT_TRUE(d->device->getUrl(url, sizeof url, false));
  // The range constructor widens each char to one char16_t, which is enough for the ASCII text of
  // an address.
  const std::u16string address(url, url + std::strlen(url));
  // Stream 0 is written as "Auto" and another number as itself, so 2 gives the address followed by
  // " Stream: 2".
  d->entry.stream = 0;
  EXPECT_EQ(filled<DeviceTreeCell>(d)->getStatusLine()->getText(), address + u" Stream: Auto");
  d->entry.stream = 2;
  EXPECT_EQ(filled<DeviceTreeCell>(d)->getStatusLine()->getText(), address + u" Stream: 2");
  // Gate has no address. Its line must then be wholly empty, without a lone stream part.
  tree::DeviceData* gate = deviceItem(4);
  node(gate)->setInfoExpanded(true);
  EXPECT_EQ(filled<DeviceTreeCell>(gate)->getStatusLine()->getText(), u"");
}

TEST_F(DeviceTreeCellsTest, AClosingRowKeepsItsPreviewUntilTheReloadIsDone) {
  site();
  tree::DeviceData* d = deviceItem(1);
  d->videoReachable = 1;
  setStatus(d, u"Connecting...", 5, 0);
  const uint64_t row = static_cast<uint64_t>(rowOf(d));
  // The controller's toggle is used here, not the node's setter, because the test is about the
  // steps the controller takes between the two row heights, 40 closed and 175 open.
  controller_->toggleInfoPanel(row);
  settle();
  auto* cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(row));
  ASSERT_NE(cell, nullptr);
  EXPECT_FLOAT_EQ(table_->getCellState(row).height, 175.0f);
  EXPECT_FALSE(cell->getStatusButton()->isHidden());
  // No settle() follows, so the next checks see the row while it is still closing. The parts may
  // be hidden only once the reload is over; hiding them at the toggle would leave a tall empty row
  // during the shrinking.
  controller_->toggleInfoPanel(row);
  cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(row));
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->getStatusButton()->isHidden());  // the row shrinks with its parts
  EXPECT_FALSE(cell->getStatusLine()->isHidden());
  settle();
  // The cell is looked up again because the reload that ends the closing may have put another one
  // in the row.
  cell = dynamic_cast<DeviceTreeCell*>(table_->getVisibleCell(row));
  EXPECT_FLOAT_EQ(table_->getCellState(row).height, 40.0f);
  EXPECT_TRUE(cell->getStatusButton()->isHidden());
  EXPECT_TRUE(cell->getStatusLine()->isHidden());
  EXPECT_TRUE(cell->getPreviewImage()->isHidden());
  EXPECT_TRUE(cell->getPlaceholderLabel()->isHidden());
}

TEST_F(DeviceTreeCellsTest, AGroupsBadgeTurnsRedOnlyWhileCollapsed) {
  site();
  tree::GroupData* lobby = groupItem(2);
  setStatus(deviceItem(1), u"Limited reachability", 4, 1);
  // setStatus() leaves observers untold, so without this call Lobby would not have the problem in
  // its list and the badge would have nothing to count.
  deviceItem(1)->notifyObservers();  // the group lists the problem
  // site() leaves Lobby open, so this toggle collapses it and the one further down opens it again.
  // The problem stays in place throughout, which shows that the badge's colour depends on the
  // expansion too and not just on the count.
  controller_->toggleExpansion(node(lobby));
  settle();
  auto* cell = filled<GroupTreeCell>(lobby);
  EXPECT_TRUE(near(cell->getBadge()->getColor(), kRed));
  EXPECT_EQ(cell->getBadge()->getLabel()->getText(), u"1");
  EXPECT_FLOAT_EQ(cell->getArrow()->getLabel()->getRotation().z, -std::numbers::pi_v<float> / 2.0f);
  controller_->toggleExpansion(node(lobby));
  settle();
  cell = filled<GroupTreeCell>(lobby);
  EXPECT_TRUE(near(cell->getBadge()->getColor(), palette(20)));
  EXPECT_FLOAT_EQ(cell->getArrow()->getLabel()->getRotation().z, 0.0f);
}

TEST_F(DeviceTreeCellsTest, ALongGroupNameStopsShortOfTheBadgeAndTheArrow) {
  group(1, 0);
  group(2, 1, u"A group whose name is far too long for the sidebar's rows");
  camera(2, 1, u"Camera 1");
  start();
  for (bool editing : {false, true}) {
    controller_->setSiteContentLocked(0);
    controller_->setEditing(editing, false);
    settle();
    auto* cell = filled<GroupTreeCell>(groupItem(2));
    layout();
    const float content = cell->getContentView()->getSize()->width;
    // With a content width of 300 the name ends at 210, the badge starts at 220 and the arrow at
    // 253. In editing these become 180, 190 and 223: all three move left by 30, and the badge
    // stays 33 before the arrow.
    const float limit = content - (editing ? 120.0f : 90.0f);
    UILabel* name = cell->getNameLabel();
    EXPECT_FLOAT_EQ(name->getSize()->width, limit) << editing;
    EXPECT_FLOAT_EQ(cell->getBadge()->getPosition()->x, limit + 10.0f) << editing;
    EXPECT_FLOAT_EQ(cell->getArrow()->getPosition()->x, content - (editing ? 77.0f : 47.0f)) << editing;
    EXPECT_FLOAT_EQ(cell->getBadge()->getAlpha(), editing ? 0.6f : 1.0f);
  }
}

TEST_F(DeviceTreeCellsTest, IndentationsFollowTheOffset) {
  site();
  tree::DeviceData* camera1 = deviceItem(1);
  tree::DeviceData* gate = deviceItem(4);
  const int32_t depthCamera = static_cast<int32_t>(node(camera1)->getDepth());
  const int32_t depthGate = static_cast<int32_t>(node(gate)->getDepth());
  const int32_t depthGroup = static_cast<int32_t>(node(groupItem(2))->getDepth());
  controller_->setIndentOffset(-1);
  // Only the entry is changed, after depthGate was read, so the expected value still starts from
  // the depth the node has in the tree. Belonging to no group takes one more level off the
  // indentation.
  gate->entry.groupId = 0;  // a device that belongs to no group
  EXPECT_FLOAT_EQ(contentX(filled<DeviceTreeCell>(gate)), (depthGate - 2) * 3.0f);
  // Each level is 3 wide and the offset is added to the depth: with an offset of -1, a depth of 3
  // gives (3 - 1) * 3 = 6. The category row stays at 0.
  EXPECT_FLOAT_EQ(contentX(filled<DeviceTreeCell>(camera1)), (depthCamera - 1) * 3.0f);
  EXPECT_FLOAT_EQ(contentX(filled<GroupTreeCell>(groupItem(2))), (depthGroup - 1) * 3.0f);
  auto* category = filled<CategoryTreeCell>(model_->cameras());
  EXPECT_FLOAT_EQ(contentX(category), 0.0f);
  EXPECT_EQ(category->getIconLabel()->getText(), glyph(58));
  EXPECT_EQ(filled<CategoryTreeCell>(model_->favorites())->getIconLabel()->getText(), glyph(61));
  // Deeper rows are lighter, their separators lighter still.
  auto* deep = filled<DeviceTreeCell>(camera1);
  const UIColor background = deep->getNormalColor();
  EXPECT_TRUE(near(background, treecell::rowColor(depthCamera)));
  // The sum of the three channels serves as a measure of lightness, so the check holds for the
  // order of the rows without fixing the exact shades.
  EXPECT_GT(background.r + background.g + background.b,
            category->getNormalColor().r + category->getNormalColor().g + category->getNormalColor().b);
  const auto& separator = deep->getOverlayView()->getSeparator();
  EXPECT_TRUE(near(separator.color, treecell::separatorColor(depthCamera)));
  // The separator's inset is the same product as the content's indentation, so the line begins
  // where the row's content does.
  EXPECT_FLOAT_EQ(separator.leftInset, (depthCamera - 1) * 3.0f);
}

TEST_F(DeviceTreeCellsTest, TheStatusStripTakesTheStateColourAtSeventyPercent) {
  site();
  auto* cell = filled<DeviceTreeCell>(deviceItem(1));
  // This is a copy, so scaling its alpha changes the expected value and leaves the cell's own
  // colour alone.
  UIColor normal = cell->getNormalColor();
  normal.a *= 0.7f;
  EXPECT_TRUE(near(cell->getStatusStrip()->getBackgroundColor(), normal));
  cell->setSelectionState(UITableViewCell::SS_Highlighted, false);
  UIColor highlighted = UITableViewCell::kHighlightedColor;
  highlighted.a *= 0.7f;
  EXPECT_TRUE(near(cell->getStatusStrip()->getBackgroundColor(), highlighted));
  cell->setSelectionState(UITableViewCell::SS_Selected, false);
  UIColor selected = palette(21);
  selected.a *= 0.7f;
  EXPECT_TRUE(near(cell->getStatusStrip()->getBackgroundColor(), selected));
  cell->setSelectionState(UITableViewCell::SS_Normal, false);
  // Coming back to the normal state leaves the strip fully clear, unlike right after a fill, when
  // it carries the row's colour at 70 percent.
  EXPECT_TRUE(near(cell->getStatusStrip()->getBackgroundColor(), UIColor{0, 0, 0, 0}));
}

TEST_F(DeviceTreeCellsTest, TheCategoryHintFadesInOverAFifthOfASecondAndNeverWhileEditing) {
  site();
  auto* cell = filled<CategoryTreeCell>(model_->cameras());
  UILabel* hint = cell->getHintLabel();
  const int16_t y = static_cast<int16_t>(table_->getCellState(static_cast<uint64_t>(rowOf(model_->cameras()))).top + 20);
  harness_->send(uitest::hover(100, y));
  // Half of the fifth of a second has passed, so the shown alpha must lie strictly between the
  // ends. The bounds of 0.05 and 0.95 leave room for an easing that is not linear.
  harness_->clock.advance(0.1f);
  EXPECT_GT(hint->getAlpha(), 0.0f);  // the target is set at once; the fade runs on the clock
  const float midway = hint->getCurrentAlpha();
  EXPECT_GT(midway, 0.05f);
  EXPECT_LT(midway, 0.95f);
  // The total is now 0.25 seconds, a little more than the fade takes, so the end value can be
  // compared exactly.
  harness_->clock.advance(0.15f);
  EXPECT_FLOAT_EQ(hint->getCurrentAlpha(), 1.0f);
  harness_->send(uitest::hover(100, 700));  // out of the row
  harness_->clock.advance(0.25f);
  EXPECT_FLOAT_EQ(hint->getCurrentAlpha(), 0.0f);

  controller_->setSiteContentLocked(0);
  controller_->setEditing(true, false);
  settle();
  harness_->send(uitest::hover(100, y));
  // The wait is longer than a whole fade, so a hint that had started to appear would be visible by
  // now.
  harness_->clock.advance(0.25f);
  EXPECT_FLOAT_EQ(hint->getCurrentAlpha(), 0.0f);
  EXPECT_TRUE(cell->getArrow()->isHidden());
}

TEST_F(DeviceTreeCellsTest, TheInformationRowTakesNoInput) {
  site();
  const uint64_t row = static_cast<uint64_t>(rowOf(model_->info()));
  auto* cell = filled<InfoTreeCell>(model_->info());
  EXPECT_EQ(cell->getTextLabel()->getText(), std::u16string(model_->info()->text));
  const int16_t y = static_cast<int16_t>(table_->getCellState(row).top + 30);
  // A press and a release at one point make up a click. Both the table's selection and the model's
  // selected item are checked afterwards, since either could change without the other.
  harness_->send(uitest::press(60, y));
  harness_->send(uitest::release(60, y));
  settle();
  EXPECT_FALSE(anySelected());
  EXPECT_EQ(model_->selectedItem(), nullptr);
  EXPECT_FALSE(controller_->canEditRow(row));
}

// Notes the points of every polygon made.
class PolygonCapture : public uitest::RecordingDrawContext {
 public:
  using RecordingDrawContext::RecordingDrawContext;
  // The points are copied because the caller owns the array. The call then goes on to the base
  // class, so its counts of fills and live geometries stay right.
  UINativeGeometry* createPolygonGeometry(const UIPoint* points, uint32_t count, float width) override {
    polygons.emplace_back(points, points + count);
    return RecordingDrawContext::createPolygonGeometry(points, count, width);
  }
  std::vector<std::vector<UIPoint>> polygons;
};

TEST(BadgeView, ThePillIsCentredAtMostThirtyBySixteen) {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  // The pill is a box of at most 30 by 16 centred in the view, with every edge but the right one
  // moved on by 1. For 40 by 40, (40 - 30) / 2 = 5 gives left 6 and right 35, and (40 - 16) / 2 =
  // 12 gives top 13 and bottom 29. A 20 by 10 view is smaller than the limit, so its own size is
  // used. The radius is half the height: 8 and 5.
  struct Case {
    UISize size;
    UIRect pill;
    float radius;
  } cases[] = {{{40, 40}, {6, 13, 35, 29}, 8.0f}, {{20, 10}, {1, 1, 20, 11}, 5.0f}};
  for (const Case& c : cases) {
    BadgeView badge({0, 0}, c.size);
    float radius = 0;
    const UIRect pill = BadgeView::pillRect(c.size, &radius);
    EXPECT_FLOAT_EQ(pill.left, c.pill.left);
    EXPECT_FLOAT_EQ(pill.top, c.pill.top);
    EXPECT_FLOAT_EQ(pill.right, c.pill.right);
    EXPECT_FLOAT_EQ(pill.bottom, c.pill.bottom);
    EXPECT_FLOAT_EQ(radius, c.radius);
    // A new context for each case starts with no polygons and no recorded calls, so the counts of
    // one below refer to this badge alone.
    PolygonCapture draw(&text, &graphics);
    draw.beginFrame(100, 100, 1.0f);
    badge.setColor(kRed);
    badge.onDraw(&draw);
    ASSERT_EQ(draw.polygons.size(), 1u);
    // The outline is a list of points along rounded corners, so only its extremes are compared
    // with the pill. The start values lie far outside on the wrong side, which lets the first
    // point replace them all.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const UIPoint& p : draw.polygons[0]) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(minX, c.pill.left, 1e-3f);
    EXPECT_NEAR(maxX, c.pill.right, 1e-3f);
    EXPECT_NEAR(minY, c.pill.top, 1e-3f);
    EXPECT_NEAR(maxY, c.pill.bottom, 1e-3f);
    ASSERT_EQ(draw.count(uitest::RecordingDrawContext::Op_FillGeometry), 1u);
    EXPECT_TRUE(near(draw.callsOf(uitest::RecordingDrawContext::Op_FillGeometry)[0].paint.color, kRed));
    EXPECT_EQ(draw.liveCount(), 0u);  // the geometry is given back
  }
  BadgeView badge({0, 0}, {40, 40});
  EXPECT_TRUE(near(badge.getColor(), palette(20)));
  badge.setCount(0);
  EXPECT_EQ(badge.getLabel()->getText(), u"0");
  badge.setCount(1234);
  EXPECT_EQ(badge.getLabel()->getText(), u"1234");
  EXPECT_EQ(badge.getCacheMode(), 0x30001u);
}

TEST(NodeCellInfoPanel, TurnsAQuarterWhenCollapsedAboutAPivotAboveTheCentre) {
  NodeCellInfoPanel arrow({0, 0}, {40, 40});
  UILabel* label = arrow.getLabel().get();
  EXPECT_EQ(label->getText(), glyph(64));
  EXPECT_FLOAT_EQ(label->getAnchorPoint().y, 0.475f);
  EXPECT_EQ(label->getCacheMode(), 0x40000u);
  arrow.setExpanded(false);
  // The second call must change nothing: the angle is set to a quarter turn, not added to the
  // previous one, which would give a half turn here.
  arrow.setExpanded(false);
  EXPECT_FLOAT_EQ(label->getRotation().z, -std::numbers::pi_v<float> / 2.0f);
  arrow.setExpanded(true);
  EXPECT_FLOAT_EQ(label->getRotation().z, 0.0f);
}

}  // namespace
