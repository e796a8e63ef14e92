/*
 * Tests the help overlay, which gathers help items from a view tree, shows a marker for each and
 * opens an item's text in a document when its marker is tapped. Views supply the items through
 * tool tip providers; collectHelpItems() walks the tree and turns them into entries, each with a
 * cell that holds its marker, so entry and cell indices run in parallel. Some tests drive the pane
 * directly, others send presses through a view manager. Layout has to precede collection, because
 * anchors are placed by the views' frames.
 */
#include "ui/help_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "overlay_scene.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/documentview.h"
#include "ui/help_layout_pane.h"

namespace {

using Pane = UIHelpLayoutPane;

struct Help {
  const char16_t* text;
  const char16_t* title;
  UIPoint anchor;
};

struct HelpOverlay : uitest::OverlayScene {
  std::shared_ptr<UIHelpOverlay> overlay = std::make_shared<UIHelpOverlay>();
  std::vector<std::vector<Help>> helps;  // kept for the providers' texts

  // Builds a view whose provider fills in at most count items and returns how many it wrote.
  // Anchors are relative to the view: {10, 10} on a view at {100, 100} is collected as {110, 110}.
  // Without a parent the view goes into the content layer.
  std::shared_ptr<UIView> helpful(UIPoint at, std::vector<Help> items, std::shared_ptr<UIView> parent = nullptr,
                                  UISize size = {60, 40}) {
    auto view = std::make_shared<UIView>(at, size);
    // The provider runs later, during collection, so it owns its list; the texts inside are still
    // borrowed pointers.
    const std::vector<Help> copy = items;
    view->setToolTipProvider([copy](UIHelpItem* out, uint32_t count) -> uint32_t {
      uint32_t n = 0;
      for (; n < count && n < copy.size(); ++n) out[n] = {copy[n].text, copy[n].title, 0, copy[n].anchor};
      return n;
    });
    (parent ? parent : manager.contentLayer)->addSubview(view);
    return view;
  }
  // Acts as a toggle: a call while the overlay is up closes it. The first layout gives the views
  // the frames that collection reads, the second lays out the pane the overlay has just added.
  void show(bool openFirst = false) {
    layout();
    overlay->show(manager.contentLayer, {0, 0, 800, 600}, openFirst);
    layout();
  }
  Pane& pane() { return *overlay->getPane(); }
  // Hands both events straight to the pane without hit testing, so no subview is picked as their
  // target.
  void tap(UIPoint at) {
    UIInputEvent down = pointer(UET_PointerDown, at.x, at.y);
    pane().onPointerDown(&down);
    UIInputEvent up = pointer(UET_PointerUp, at.x, at.y);
    pane().onPointerUp(&up);
  }
  UIPoint markerCentre(uint32_t i) {
    const UIRect& r = pane().getCell(i).marker;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

// Named arrays, because the same help is recognised by the addresses of its text and title, not by
// their characters.
const char16_t kText[] = u"Shared text";
const char16_t kTitle[] = u"Shared";

TEST_F(HelpOverlay, SameHelpOnTwoViewsKeepsTheUpperLeftAnchor) {
  struct Case {
    UIPoint second;
    UIPoint anchor;
  } cases[] = {
      {{300, 200}, {110, 110}},  // right of and below: the first stays
      {{300, 50}, {310, 60}},    // above: the later one replaces it
      {{50, 200}, {60, 210}},    // left of it: replaced
  };
  show();
  for (const Case& c : cases) {
    manager.contentLayer->removeAllSubviews(true);
    helpful({100, 100}, {{kText, kTitle, {10, 10}}});
    auto second = helpful(c.second, {{kText, kTitle, {10, 10}}});
    helpful({400, 400}, {{u"other", nullptr, {5, 5}}});
    layout();
    pane().collectHelpItems(manager.contentLayer, false);
    ASSERT_EQ(pane().getEntryCount(), 2u);
    // A later duplicate wins here when either coordinate is smaller: {310, 60} is higher than
    // {110, 110}, and {60, 210} is further left though lower.
    EXPECT_EQ(pane().getEntry(0).anchor, c.anchor) << c.second.x << "," << c.second.y;
    EXPECT_EQ(pane().getEntry(0).key, reinterpret_cast<uintptr_t>(kText) ^ reinterpret_cast<uintptr_t>(kTitle));
    EXPECT_EQ(pane().getCellCount(), 2u);
  }
}

TEST_F(HelpOverlay, CollectionSkipsHiddenViewsAndOutsideAnchorsAndStopsAbove124) {
  show();
  pane().close();
  auto hidden = helpful({10, 10}, {{u"hidden", nullptr, {1, 1}}});
  hidden->setHidden(true);
  helpful({0, 0}, {{u"under a hidden parent", nullptr, {1, 1}}}, hidden);
  // This anchor lands at {810, 610}, outside the 800 x 600 pane. The next view's lands at {800,
  // 600}, and the edge itself still counts as inside.
  helpful({780, 580}, {{u"outside", nullptr, {30, 30}}});
  helpful({780, 580}, {{u"on the edge", nullptr, {20, 20}}});
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getEntryCount(), 1u);
  EXPECT_EQ(std::u16string(pane().getEntry(0).text), u"on the edge");

  // Static and of fixed size, as the providers keep pointers from c_str(): in a growing vector
  // short strings could move and leave those pointers dangling.
  static std::u16string texts[200];
  manager.contentLayer->removeAllSubviews(true);
  // Fifty views offer four items each. The limit is tested between views, not between items, so
  // the count ends on a multiple of 4.
  for (int v = 0; v < 50; ++v) {
    std::vector<Help> items;
    for (int k = 0; k < 4; ++k) {
      texts[v * 4 + k] = u"help " + std::u16string(1, static_cast<char16_t>(u'A' + v)) +
                         std::u16string(1, static_cast<char16_t>(u'0' + k));
      items.push_back({texts[v * 4 + k].c_str(), nullptr, {static_cast<float>(k * 10), 0}});
    }
    helpful({static_cast<float>(v % 10) * 70, static_cast<float>(v / 10) * 100}, items);
  }
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  // 31 views give 124 entries; the 32nd is still asked, then the walk stops.
  EXPECT_EQ(pane().getEntryCount(), 128u);
  EXPECT_EQ(pane().getCellCount(), 128u);
}

TEST_F(HelpOverlay, MarkerPlacementOnSmallSets) {
  show();
  // Panels, not controls: the markers go where the cells put them.
  const UISize panel{300, 300};
  // One anchor near the centre: the marker moves 40 towards the cell's far side, level with it.
  manager.contentLayer->removeAllSubviews(true);
  // The anchor is {390 + 10, 280 + 20} = {400, 300}, the exact centre, so the marker may go left
  // to 360 or right to 440; fabs accepts both.
  helpful({390, 280}, {{u"centre", nullptr, {10, 20}}}, nullptr, panel);
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getCellCount(), 1u);
  EXPECT_EQ(std::fabs(markerCentre(0).x - 400), 40.0f);
  EXPECT_EQ(markerCentre(0).y, 300.0f);
  EXPECT_EQ(pane().getCell(0).marker.right - pane().getCell(0).marker.left, 40.0f);

  // One anchor far from its cell's middle: pulled 50 from it towards the middle.
  manager.contentLayer->removeAllSubviews(true);
  helpful({0, 0}, {{u"corner", nullptr, {40, 10}}}, nullptr, panel);
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  const UIPoint c = markerCentre(0);
  EXPECT_NEAR(std::hypot(c.x - 40, c.y - 10), 50.0f, 0.01f);

  // Two coinciding anchors share a cell; three collinear ones get three markers inside the pane.
  manager.contentLayer->removeAllSubviews(true);
  // Different texts at one point stay two entries, unlike one help offered by two views.
  helpful({100, 100}, {{u"first", nullptr, {0, 0}}, {u"second", nullptr, {0, 0}}}, nullptr, panel);
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getCellCount(), 2u);
  EXPECT_EQ(pane().getCell(0).marker, pane().getCell(1).marker);

  manager.contentLayer->removeAllSubviews(true);
  // The empty anchor is the view's own corner, giving {100, 300}, {400, 300} and {700, 300}. A
  // different literal per position keeps the three from merging into one help.
  for (float x : {100.0f, 400.0f, 700.0f}) helpful({x, 300}, {{x == 100 ? u"a" : x == 400 ? u"b" : u"c", nullptr, {}}}, nullptr, panel);
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getCellCount(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // Each anchor lies near its strip's middle: the marker moves 40 from there to the far side.
    const UIPoint m = markerCentre(i);
    const Pane::Cell& cell = pane().getCell(i);
    const UIPoint& a = cell.anchor;
    // The cell stores coordinate sums and their count, so its middle is their average.
    const UIPoint middle{cell.sumX / cell.count, cell.sumY / cell.count};
    EXPECT_NEAR(std::fabs(m.y - middle.y), 40.0f, 2.0f);
    EXPECT_LT(std::hypot(m.x - a.x, m.y - a.y), 50.0f);
    // The middle strip's marker lies within 8 of its anchor across: a straight leader line.
    if (a.x == 400.0f) {
      EXPECT_EQ(m.x, 400.0f);
    }
  }

  // A control's marker moves off it along one axis, 4 clear, the leader line still straight; a
  // marker never hangs over the pane's edge.
  manager.contentLayer->removeAllSubviews(true);
  // The default 60 x 40 view spans 370 to 430 across and 280 to 320 down. With a gap of 4, a
  // marker 40 wide ends at 366 or starts at 434, and a top of 280 keeps its centre level with the
  // anchor at 300.
  helpful({370, 280}, {{u"button", nullptr, {30, 20}}});
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getCellCount(), 1u);
  const UIRect& clear = pane().getCell(0).marker;
  EXPECT_TRUE(clear.right == 366.0f || clear.left == 434.0f) << clear.left << ", " << clear.top;
  EXPECT_EQ(clear.top, 280.0f);

  manager.contentLayer->removeAllSubviews(true);
  helpful({0, 0}, {{u"corner", nullptr, {}}}, nullptr, panel);
  helpful({300, 0}, {{u"edge", nullptr, {}}}, nullptr, panel);
  layout();
  pane().collectHelpItems(manager.contentLayer, false);
  ASSERT_EQ(pane().getCellCount(), 2u);
  const UIRect& inside = pane().getCell(0).marker;
  // A marker 40 wide needs its centre at 20 or more to stay inside, and this one ends up exactly
  // against the edge.
  EXPECT_EQ(inside.left, 0.0f);
}

TEST_F(HelpOverlay, WithoutHelpTheMessageOpensAndATapCloses) {
  // No view offers help, so the pane makes one entry of its own and opens it at once; hasItems()
  // stays false because that entry was not collected.
  show();
  EXPECT_TRUE(overlay->isShown());
  EXPECT_FALSE(pane().hasItems());
  EXPECT_TRUE(pane().wasOpenedDirectly());
  ASSERT_EQ(pane().getEntryCount(), 1u);
  EXPECT_EQ(std::u16string(pane().getEntry(0).title), u"No help on this page");
  EXPECT_EQ(pane().getDocument()->getParentView(), &pane());
  ASSERT_EQ(pane().getDocument()->nodeCount(), 2u);
  EXPECT_EQ(pane().getDocument()->describeNode(1).text,
            u"This dialog has no additional help information in this state.");
  tap({700, 500});
  EXPECT_FALSE(overlay->isShown());
  EXPECT_FALSE(manager.hasModal());
}

TEST_F(HelpOverlay, OpeningAMarkerAndClosingIt) {
  helpful({100, 100}, {{u"[rev]:(3)\n# Heading\nBody", u"Formatted", {10, 10}}});
  helpful({500, 400}, {{u"Plain text", u"Plain", {10, 10}}});
  show();
  clock.advanceFrames(2, 0.2f);
  EXPECT_EQ(pane().getMarkerOpacity(), 1.0f);
  ASSERT_EQ(pane().getCellCount(), 2u);
  tap(markerCentre(0));
  EXPECT_EQ(pane().getSelected(), 0);
  EXPECT_EQ(pane().getDocument()->getParentView(), &pane());
  EXPECT_EQ(pane().getDocument()->getRevision(), 3);
  clock.advanceFrames(2, 0.2f);
  EXPECT_EQ(pane().getMarkerOpacity(), 0.0f);
  // A tap anywhere closes the open text, not the overlay.
  tap({5, 5});
  // The selection is dropped at once, but the document leaves the pane after its fade, hence the
  // frames and the layout before the next checks.
  EXPECT_EQ(pane().getSelected(), -1);
  clock.advanceFrames(3, 0.2f);
  layout();
  EXPECT_EQ(pane().getDocument()->getParentView(), nullptr);
  EXPECT_EQ(pane().getMarkerOpacity(), 1.0f);
  EXPECT_TRUE(overlay->isShown());

  tap(markerCentre(1));
  // Text without marks of its own still gets a heading node, then the text as the second node. In
  // the 800 wide pane a document 400 wide starts at (800 - 400) / 2 = 200.
  ASSERT_EQ(pane().getDocument()->nodeCount(), 2u);
  EXPECT_EQ(pane().getDocument()->describeNode(0).kind, static_cast<uint32_t>(UIDocumentView::NK_Heading));
  EXPECT_EQ(pane().getDocument()->describeNode(1).text, u"Plain text");
  // The document is at most 400 wide, centred.
  EXPECT_EQ(pane().getDocument()->getSize()->width, 400.0f);
  EXPECT_EQ(pane().getDocument()->getPosition()->x, 200.0f);
  tap({5, 5});
  clock.advanceFrames(3, 0.2f);
  tap({5, 5});  // nothing open: the overlay closes
  EXPECT_FALSE(overlay->isShown());
}

TEST_F(HelpOverlay, F1TwiceAndAResizeCloseTheOverlay) {
  helpful({100, 100}, {{u"text", u"title", {10, 10}}});
  show();
  EXPECT_TRUE(overlay->isShown());
  show();
  EXPECT_FALSE(overlay->isShown());
  EXPECT_FALSE(manager.hasModal());
  show();
  ASSERT_TRUE(overlay->isShown());
  resizeWindow({700, 600});
  EXPECT_FALSE(overlay->isShown());
  // The scale event closes it as well.
  resizeWindow({800, 600});
  show();
  ASSERT_TRUE(overlay->isShown());
  const UIInputEvent scale = event(UET_ScaleChanged);
  pane().onEvent(&scale);
  EXPECT_FALSE(overlay->isShown());
}

TEST_F(HelpOverlay, OpenFirstShowsTheRootsOwnItemAndATapCloses) {
  static const char16_t own[] = u"The whole screen";
  helpful({100, 100}, {{u"child", nullptr, {10, 10}}});
  manager.contentLayer->setToolTipProvider([](UIHelpItem* out, uint32_t count) -> uint32_t {
    if (count < 1) return 0;
    out[0] = {own, nullptr, 0, {400, 300}};
    return 1;
  });
  // With openFirst the screen's own item is shown at once; the child's help must not take its
  // place.
  show(true);
  EXPECT_TRUE(pane().wasOpenedDirectly());
  EXPECT_EQ(pane().getDocument()->getParentView(), &pane());
  EXPECT_EQ(pane().getDocument()->describeNode(0).text, own);
  // A text that was opened directly takes the overlay down with it, so the tap does not select the
  // marker under it.
  tap(markerCentre(0));  // even on a marker
  EXPECT_FALSE(overlay->isShown());
  manager.contentLayer->setToolTipProvider({});
}

TEST_F(HelpOverlay, TheImprintButton) {
  overlay->setHelpText(u"Imprint text");
  show();
  ASSERT_NE(pane().getImprintButton(), nullptr);
  EXPECT_EQ(pane().getImprintButton()->getParentView(), &pane());
  const UIRect frame{0, 0, 800, 600};
  const UISize& b = *pane().getImprintButton()->getSize();
  EXPECT_GE(b.width, 100.0f);
  EXPECT_EQ(*pane().getImprintButton()->getPosition(), (UIPoint{frame.right - b.width - 10, frame.bottom - b.height - 10}));
  // Hidden first, as show() on a visible overlay would close it and leave the new text untested.
  overlay->hide();
  overlay->setHelpText(nullptr);
  show();
  // The button object stays available, but without an imprint text it is detached from the pane.
  EXPECT_EQ(pane().getImprintButton()->getParentView(), nullptr);
}

// The imprint is a Markdown file, byte-order mark first: its marks make headings, not text.
TEST_F(HelpOverlay, TheImprintOpensAsADocument) {
  overlay->setHelpText(u"\uFEFF# Imprint\r\n\r\nMade by us.\r\n\r\n## Contact\r\n\r\nWrite to us.\r\n");
  show();
  ASSERT_NE(pane().getImprintButton(), nullptr);
  pane().getImprintButton()->onClick(pane().getImprintButton().get(), UIEvent(UIInputEvent()));
  const UIDocumentView& document = *pane().getDocument();
  std::vector<std::u16string> headings, paragraphs;
  for (size_t i = 0; i < document.nodeCount(); ++i) {
    const UIDocumentView::NodeInfo node = document.describeNode(i);
    if (node.kind == UIDocumentView::NK_Heading || node.kind == UIDocumentView::NK_Subheading) headings.push_back(node.text);
    // Empty paragraphs are skipped, so blank lines may leave nodes of their own without failing
    // the test.
    if (node.kind == UIDocumentView::NK_Paragraph && !node.text.empty()) paragraphs.push_back(node.text);
  }
  EXPECT_EQ(headings, (std::vector<std::u16string>{u"Imprint", u"Contact"}));
  EXPECT_EQ(paragraphs, (std::vector<std::u16string>{u"Made by us.", u"Write to us."}));
}

// F1 as the window hands it to the real view manager, where presenting and dismissing take
// their 0.3 s; the screen below logs the presses that reach it.
struct HelpOnTheViewManager : ::testing::Test {
  uitest::ViewManagerHarness h;
  // Covers the whole window, so a press that no overlay takes is logged here.
  std::shared_ptr<uitest::ProbeView> below = h.probe("below", {0, 0}, {800, 600});

  void f1() {
    std::shared_ptr<UIView> none;
    h.manager->showHelpOverlay(none);
  }
  void tap(int16_t x, int16_t y) {
    h.send(uitest::press(x, y));
    h.send(uitest::release(x, y));
  }
  // Clears the log so that this tap alone is judged. The tap has its usual effect: an overlay that
  // is up takes the press and may close.
  bool screenTakesAPress() {
    h.log.clear();
    tap(700, 550);  // clear of the overlay's message
    return !h.log.empty() && h.log.front() == "below:down";
  }
};

TEST_F(HelpOnTheViewManager, F1TwiceWhileItFadesInClosesIt) {
  f1();
  // 0.1 s lies inside the 0.3 s presentation, so the second F1 meets an overlay that is partly
  // shown.
  h.clock.advance(0.1f);
  f1();
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(screenTakesAPress());
}

TEST_F(HelpOnTheViewManager, F1WhileItFadesOutShowsItAgainAndATapClosesIt) {
  f1();
  h.settle();
  // Starts the dismissal; the next F1 comes 0.1 s into it and has to turn it round.
  f1();
  h.clock.advance(0.1f);
  f1();
  h.settle();
  ASSERT_TRUE(h.manager->hasModal());
  EXPECT_FALSE(screenTakesAPress());  // the tap closed the overlay
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(screenTakesAPress());
}

TEST_F(HelpOnTheViewManager, ItDimsTheScreenAndATapOnTheNoHelpTextClosesIt) {
  f1();
  h.settle();
  h.root->updateLayout(false);
  const std::vector<UISubviewEntry>& layer = h.manager->getModalLayer()->getSubviews();
  ASSERT_FALSE(layer.empty());
  // The dimming view lies at the back of the modal layer, as its first subview. Full view alpha
  // shows that its fade has ended.
  UIView* dimming = layer.front().view.get();
  EXPECT_EQ(dimming->getBackgroundColor(), (UIColor{0, 0, 0, 0.2f}));
  EXPECT_EQ(dimming->getCurrentAlpha(), 1.0f);

  // The message lies in the middle of the window.
  tap(400, 300);
  h.settle();
  EXPECT_FALSE(h.manager->hasModal());
  EXPECT_TRUE(screenTakesAPress());
}

}  // namespace

// A page of the root navigation with a header beside the bar's back button, both with help.
class HeaderPage : public UIViewController {
 public:
  // The base call has to come first, since the header is added to the view it puts in *out.
  void loadView(std::shared_ptr<UIView>* out) override {
    UIViewController::loadView(out);
    auto header = std::make_shared<UIView>(UIPoint{60, 0}, UISize{200, 60});
    header->setToolTipProvider([](UIHelpItem* items, uint32_t count) -> uint32_t {
      if (!count) return 0;
      items[0] = {u"The site in use", u"Current site", 0, {10, 14}};
      return 1;
    });
    (*out)->addSubview(header);
  }
};

TEST(HelpOnTheNavigation, NoMarkerCoversTheBackButtonAndItsMarkerOpensItsText) {
  uitest::ViewManagerHarness h;
  UINavigationController* navigation = h.manager->getRootNavigationController();
  ASSERT_NE(navigation, nullptr);
  navigation->pushViewController(std::make_shared<HeaderPage>(), NTA_None, nullptr);
  // With two pages on the stack there is one to go back to, which brings up the back button.
  navigation->pushViewController(std::make_shared<HeaderPage>(), NTA_None, nullptr);
  const std::shared_ptr<UIButton> back = navigation->getBarBackButton();
  ASSERT_FALSE(back->isHidden());
  static const char16_t kBack[] = u"Return to start page";
  back->setToolTipProvider([](UIHelpItem* items, uint32_t count) -> uint32_t {
    if (!count) return 0;
    // Text and title are the same array, so their addresses XOR to 0; an entry with that key still
    // has to be collected and opened.
    items[0] = {kBack, kBack, 0, {}};
    return 1;
  });
  h.settle();
  std::shared_ptr<UIView> none;
  h.manager->showHelpOverlay(none);
  h.settle();

  const Pane* shown = nullptr;
  for (const UISubviewEntry& entry : h.manager->getModalLayer()->getSubviews())
    if (auto* p = dynamic_cast<const Pane*>(entry.view.get())) shown = p;
  ASSERT_NE(shown, nullptr);
  const Pane& pane = *shown;
  UIRect button;
  // Markers are in the pane's coordinates and this frame is in the window's, so comparing them
  // relies on the pane starting at the window's corner.
  back->getWindowFrame(&button);
  ASSERT_EQ(pane.getEntryCount(), 2u);
  int32_t backMarker = -1;
  for (uint32_t i = 0; i < pane.getCellCount(); ++i) {
    const UIRect& m = pane.getCell(i).marker;
    // Two rectangles overlap when each begins before the other ends, on both axes; edges that
    // merely touch do not count.
    EXPECT_FALSE(m.left < button.right && button.left < m.right && m.top < button.bottom && button.top < m.bottom)
        << "marker " << i << " at (" << m.left << ", " << m.top << ") covers the back button";
    EXPECT_GE(m.left, 0.0f);
    EXPECT_GE(m.top, 0.0f);
    // Compares addresses, which works because the entry keeps the provider's pointer.
    if (pane.getEntry(i).text == kBack) backMarker = static_cast<int32_t>(i);
  }
  ASSERT_GE(backMarker, 0);

  // A tap on the back button's marker opens its text; a tap beside it closes the text.
  const UIRect& m = pane.getCell(static_cast<uint32_t>(backMarker)).marker;
  // Presses take whole coordinates; dropping a fraction moves the point by less than 1, so it
  // stays inside the marker.
  const auto x = static_cast<int16_t>((m.left + m.right) / 2), y = static_cast<int16_t>((m.top + m.bottom) / 2);
  h.send(uitest::press(x, y));
  h.send(uitest::release(x, y));
  h.settle();
  EXPECT_EQ(pane.getSelected(), backMarker);
  EXPECT_EQ(pane.getDocument()->getParentView(), &pane);
}
