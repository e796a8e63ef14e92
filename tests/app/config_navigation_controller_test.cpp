/*
 * Drives the pane's navigation controller under the fixture's view manager and checks its chrome,
 * its page stack and the page it picks for a tree item. A test builds the pane with makePane,
 * changes the stack, and calls settle() before it reads the outcome, because transitions run over
 * time. Recording pages write their begin, commit and cancel calls into one log owned by the
 * fixture, so a test clears it just before the step it measures. What the pane asks of the tree
 * goes to a separate log in the result delegate.
 */
#include "app/devicetree/configuration/config_navigation_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_group_properties_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/configuration/config_start_controller_empty.h"
#include "app/devicetree/configuration/config_start_controller_remote.h"
#include "app/devicetree/configuration/ui_simple_arrow_view.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/tree_data.h"
#include "video/lobby/lobby_entries.h"
#include "config_pane_fixture.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/text_box.h"

namespace {

using configtest::Log;
using configtest::RecordingPage;

// UIStyle::color is given the local c as storage, so the colour is copied out through the returned
// pointer before c goes out of scope.
UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

struct ConfigNavigation : configtest::ConfigPaneFixture {};

TEST_F(ConfigNavigation, ConstructionShowsTheEmptyPageUnderTheChrome) {
  makePane();
  // No start call has run yet, so this is the initial kind; the device site has to be chosen
  // explicitly.
  EXPECT_EQ(pane->siteKind(), ConfigNavigationController::SK_RemoteSite);
  EXPECT_NE(dynamic_cast<ConfigStartControllerEmpty*>(pane->getTopViewController().get()), nullptr);
  EXPECT_EQ(pane->currentPage(), dynamic_cast<IConfigPage*>(pane->getTopViewController().get()));
  ASSERT_NE(pane->context().data, nullptr);
  EXPECT_EQ(pane->context().resultDelegate, &results);
  // The numbers fit the 500 x 600 view set by makePane. The left 15 are the arrow's strip (x 5 +
  // width 10), 160 is the lower edge of the description panel and 60 the footer's height. The
  // footer therefore starts at 600 - 60 = 540 and is 500 - 15 = 485 wide.
  EXPECT_EQ(pane->getContentInsets(), (UIRect{15, 160, 0, 60}));
  EXPECT_EQ(pane->arrow()->getPosition()->x, 5);
  EXPECT_EQ(*pane->arrow()->getSize(), (UISize{10, 15}));
  EXPECT_EQ(*pane->footer()->getPosition(), (UIPoint{15, 540}));
  EXPECT_EQ(*pane->footer()->getSize(), (UISize{485, 60}));
  EXPECT_EQ(pane->footer()->getBackgroundColor(), palette(16));
  EXPECT_EQ(pane->closeButton()->getTitle(), u"Close");
  // Button positions are relative to the footer, so the right edge is measured against its width
  // of 485 with a margin of 10, not against the pane's 500.
  const float closeRight = pane->closeButton()->getPosition()->x + pane->closeButton()->getSize()->width;
  EXPECT_FLOAT_EQ(closeRight, 485 - 10);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  EXPECT_EQ(*pane->descriptionPanel()->getPosition(), (UIPoint{15, 60}));
  EXPECT_EQ(pane->descriptionPanel()->getBackgroundColor(), palette(34));
  EXPECT_TRUE(pane->descriptionText()->isHidden());   // the empty page has no description
  EXPECT_EQ(pane->captionLabel()->getText(), u"Configuration");
  EXPECT_FALSE(pane->rootPageIcon()->isHidden());
  EXPECT_NEAR(pane->watermark()->getTextColor()->a, 20.0f / 255.0f, 1e-6);

  int closed = 0;
  pane->closeHandler = [&] { ++closed; };
  pane->closeButton()->onClick(pane->closeButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(closed, 1);
}

// Each transition of the stack as the pages see it: begin when a page becomes the top, commit when
// it is covered or all go, cancel when it is left backwards or replaced.
TEST_F(ConfigNavigation, TransitionsBeginCommitAndCancelThePages) {
  // The run member is a plain function pointer, so the lambdas can't capture; the pane and the
  // spare page reach them as arguments. In the table only the single pop counts as going back:
  // popping to the root also begins "a" again, but without "back". Popping all logs nothing for
  // "a", which was already committed when "b" covered it.
  struct Case {
    const char* name;
    void (*run)(ConfigNavigationController&, const std::shared_ptr<RecordingPage>& c);
    Log expected;
    bool wentBack;
  } cases[] = {
      {"push", [](ConfigNavigationController& p, const std::shared_ptr<RecordingPage>& c) { p.pushViewController(c, NTA_FromRight, nullptr); },
       {"b:commit", "c:begin"}, false},
      {"pop", [](ConfigNavigationController& p, const std::shared_ptr<RecordingPage>&) { p.popViewController(NTA_FromLeft, nullptr); },
       {"b:cancel", "a:begin back loaded"}, true},
      {"replace", [](ConfigNavigationController& p, const std::shared_ptr<RecordingPage>& c) { p.replaceTopViewController(c, NTA_None, nullptr); },
       {"b:cancel", "c:begin"}, false},
      {"pop to root", [](ConfigNavigationController& p, const std::shared_ptr<RecordingPage>&) { p.popToRootViewController(NTA_None); },
       {"b:cancel", "a:begin loaded"}, false},
      {"pop all", [](ConfigNavigationController& p, const std::shared_ptr<RecordingPage>&) { p.popAllViewControllers(NTA_None); },
       {"b:commit"}, false},
  };
  // Each row starts from a new pane with "a" at the root and "b" on top, so no row depends on the
  // stack left by the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makePane();
    log.clear();
    auto a = page("a");
    auto b = page("b");
    pane->replaceTopViewController(a, NTA_None, nullptr);
    settle();
    pane->pushViewController(b, NTA_FromRight, nullptr);
    settle();
    // A page begins at the start of the transition, before its view is loaded.
    EXPECT_EQ(log, (Log{"a:begin", "a:commit", "b:begin"}));
    // Drops the setup's entries, so that the comparison below sees just the transition under test.
    log.clear();
    c.run(*pane, page("c"));
    settle();
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(pane->wentBack(), c.wentBack);
    log.clear();
    // The next makePane overwrites both pane and paneView, and the fixture's destructor removes
    // just the last view. Without this line the views of earlier rows would stay in the content
    // layer.
    paneView->removeFromParent(true);
  }
}

TEST_F(ConfigNavigation, ActionButtonFollowsThePageAndPerformRunsIt) {
  makePane();
  auto a = page("a");
  pane->replaceTopViewController(a, NTA_None, nullptr);
  settle();
  // An empty title hides it, so does refresh(false) for a page that has an action.
  a->hasAction = true;
  // The page's fields are plain data that the pane does not watch, so a change to them shows up
  // only after a refresh.
  pane->refreshActionButton(true);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  a->actionTitle = u"Add";
  pane->refreshActionButton(true);
  ASSERT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(pane->actionButton()->getTitle(), u"Add");
  EXPECT_EQ(*pane->actionButton()->getSize(), (UISize{80, 32}));   // 2 x 20 + "Add" is below 80
  // The action button stands left of the close button with a gap of 10, so its right edge is
  // checked, which must hold for whatever width the close button has.
  const float right = pane->actionButton()->getPosition()->x + 80;
  EXPECT_FLOAT_EQ(right, pane->closeButton()->getPosition()->x - 10);
  a->actionTitle = u"A much longer action title";
  pane->refreshActionButton(true);
  EXPECT_GT(pane->actionButton()->getSize()->width, 80);
  pane->actionButton()->onClick(pane->actionButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(a->actions, 1);
  pane->refreshActionButton(false);
  EXPECT_TRUE(pane->actionButton()->isHidden());

  // The button was hidden just before, yet the action still runs: performing it depends on what
  // the page offers and not on the button being visible. The call also brings the button back.
  EXPECT_TRUE(pane->performPageAction());
  EXPECT_EQ(a->actions, 2);
  EXPECT_FALSE(pane->actionButton()->isHidden());
  a->hasAction = false;
  // No refresh came between, so the false result shows that the page is asked for its action at
  // the moment of the call. An empty action counts as none.
  EXPECT_FALSE(pane->performPageAction());
  EXPECT_EQ(a->actions, 2);
  // Without a page nothing runs.
  pane->popAllViewControllers(NTA_None);
  settle();
  EXPECT_EQ(pane->currentPage(), nullptr);
  EXPECT_FALSE(pane->performPageAction());
}

TEST_F(ConfigNavigation, DescriptionFollowsTheTopPage) {
  makePane();
  auto a = page("a");
  a->description = u"First";
  auto b = page("b");
  pane->replaceTopViewController(a, NTA_None, nullptr);
  settle();
  EXPECT_FALSE(pane->descriptionText()->isHidden());
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(), u"First");
  // "b" has an empty description, for which RecordingPage returns null, and the pane then hides
  // the text instead of keeping "First".
  pane->pushViewController(b, NTA_FromRight, nullptr);
  settle();
  EXPECT_TRUE(pane->descriptionText()->isHidden());
  EXPECT_TRUE(pane->rootPageIcon()->isHidden());   // the back button stands there now
  const std::shared_ptr<UIButton>& back = pane->getNavigationBar()->getBackButton();
  EXPECT_FALSE(back->isHidden());
  EXPECT_TRUE(back->isEnabled());   // disabled only while the push runs
  // Text that changes while its page is already on top has to be announced with
  // refreshDescription; a transition does this by itself, as the pop below shows.
  b->description = u"Second";
  pane->refreshDescription();
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(), u"Second");
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(), u"First");
  EXPECT_FALSE(pane->rootPageIcon()->isHidden());
}

TEST_F(ConfigNavigation, ShowItemPropertiesBySiteKindAndItemType) {
  tree::Data category(tree::CT_Category);
  tree::Data favorite(tree::CT_Favorite);
  tree::Data info(tree::CT_Info);
  lby::LobbyGroupEntry entry{};
  entry.groupId = 2;
  // Declared before the group, which keeps a pointer to it, so that it is destroyed after the
  // group.
  configtest::NoDataHost host;
  tree::GroupData group(entry, &host);
  makePane();

  // Device site.
  pane->startDeviceSiteConfiguration(nullptr);
  settle();
  EXPECT_EQ(pane->siteKind(), ConfigNavigationController::SK_DeviceSite);
  EXPECT_NE(dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get()), nullptr);
  // One controller on the stack means that the start page replaced the empty page instead of being
  // pushed over it.
  EXPECT_EQ(pane->getPendingCount(), 1u);
  pane->showItemProperties(&group, 0, true);
  settle();
  EXPECT_NE(dynamic_cast<ConfigGroupPropertiesController*>(pane->getTopViewController().get()), nullptr);
  EXPECT_EQ(pane->context().targetData, &group);
  pane->showItemProperties(&category, 0, true);
  settle();
  EXPECT_NE(dynamic_cast<ConfigStartControllerDevices*>(pane->getTopViewController().get()), nullptr);
  EXPECT_EQ(pane->context().targetData, nullptr);
  // Favorites and infos have no page on a device site, so the pane is emptied. The category chosen
  // at the end of each round puts a page back; otherwise the second item would find the stack
  // empty already and prove nothing.
  for (tree::Data* item : {&favorite, &info}) {
    pane->showItemProperties(item, 0, true);
    settle();
    EXPECT_EQ(pane->getPendingCount(), 0u) << item->dataType;
    EXPECT_EQ(pane->currentPage(), nullptr);
    pane->showItemProperties(&category, 0, true);
    settle();
  }

  // Remote site: groups and categories show the remote start page, favorites change nothing.
  pane->startRemoteSiteConfiguration(1, 3, u"https://gateway.example/", nullptr);
  settle();
  EXPECT_EQ(pane->siteKind(), ConfigNavigationController::SK_RemoteSite);
  auto* remote = dynamic_cast<ConfigStartControllerRemote*>(pane->getTopViewController().get());
  ASSERT_NE(remote, nullptr);
  pane->showItemProperties(&favorite, 0, true);
  settle();
  // Comparing addresses shows that the very same page stayed, not merely one of the same type.
  EXPECT_EQ(pane->getTopViewController().get(), remote);
  pane->showItemProperties(&group, 0, true);
  settle();
  // Looked up again because selecting the group may have put a new page in place of the old one.
  // The checks below show that the gateway's address and note, given once at the start, still
  // reach the page.
  remote = dynamic_cast<ConfigStartControllerRemote*>(pane->getTopViewController().get());
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->gatewayUrl(), u"https://gateway.example/");
  EXPECT_EQ(remote->note(), u"You will be redirected to the configuration Web pages of the gateway.");
}

TEST_F(ConfigNavigation, CloseCommitsTheTopPageAndClearsTheSelection) {
  makePane();
  auto a = page("a");
  pane->replaceTopViewController(a, NTA_None, nullptr);
  settle();
  // Removes "a:begin", so that the log shows closing alone.
  log.clear();
  pane->closeConfiguration();
  settle();
  EXPECT_EQ(log, (Log{"a:commit"}));
  EXPECT_EQ(results.log, (Log{"clear selection"}));
  EXPECT_EQ(pane->getPendingCount(), 0u);
}

// The arrow takes the colour beside it: the panel's above its lower edge (160), the page's below.
TEST_F(ConfigNavigation, ArrowPointsAtTheRowAndBlendsAtThePanelEdge) {
  makePane();
  const UIColor panel = palette(34);
  const UIColor page = palette(6);
  pane->setArrowPosition(-1);
  EXPECT_TRUE(pane->arrow()->isHidden());
  // The blend runs over the 5 units around the panel's edge at 160: t = (y - 157.5) / 5, held
  // between 0 and 1. So 157.5 gives 0, 160 gives 0.5 and 162.5 gives 1. In the last row 200
  // scrolled by -40 lands on 160, hence 0.5 again.
  struct Case {
    float y;
    float offset;
    float t;
  } cases[] = {{100, 0, 0}, {157.5f, 0, 0}, {160, 0, 0.5f}, {162.5f, 0, 1}, {300, 0, 1}, {200, -40, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // Set before the position, because the row's y is in content coordinates and the scroll offset
    // is added to it.
    pane->contentOffsetChanged({0, c.offset});
    pane->setArrowPosition(c.y);
    ASSERT_FALSE(pane->arrow()->isHidden());
    const float y = c.y + c.offset;
    // The given y is the arrow's middle, so half its height of 15 is taken off to get the top.
    EXPECT_FLOAT_EQ(pane->arrow()->getPosition()->y, y - 7.5f);
    EXPECT_FLOAT_EQ(pane->arrow()->getPosition()->x, 5);
    const UIColor& colour = pane->arrow()->getBackgroundColor();
    EXPECT_NEAR(colour.r, panel.r + c.t * (page.r - panel.r), 1e-5);
    EXPECT_NEAR(colour.g, panel.g + c.t * (page.g - panel.g), 1e-5);
    EXPECT_NEAR(colour.b, panel.b + c.t * (page.b - panel.b), 1e-5);
  }
  // A negative position must also hide an arrow that is already showing, not just one that was
  // never placed.
  pane->setArrowPosition(-1);
  EXPECT_TRUE(pane->arrow()->isHidden());
}

}  // namespace
